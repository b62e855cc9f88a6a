// The external printer, installed from the printer lists of the Windows INF
// folder ("C:\WIN95\INF\": "MSPRINT.INF", then "MSPRINT2.INF") into the
// instrument's spooler as "QM-TONERIX" on "LPT1:". The printer dialogs list
// the manufacturers and the models of one with the first two functions and
// install the chosen model with the third.
//
// The lists read the files as text, a line at a time in pieces of at most
// 126 characters; a piece that begins with a double quote names an entry (up
// to the next double quote), one that begins with "[" ends the section. The
// installation looks its model up through the private-profile functions.
#pragma once

#include "talvern/phraseids.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kInstalledPrinterName = "QM-TONERIX";
inline constexpr const char* kInstalledPrinterPort = "LPT1:";

// The instrument's Windows folder and its INF folder, with closing backslash.
std::string WindowsDirectory();
std::string InfFolder();

// The manufacturers of both files, the second file's after the first's,
// duplicates kept; empty when neither file can be read.
std::vector<std::string> ReadInfManufacturers();

// The models in the manufacturer's section of the first file that has one;
// empty when neither has.
std::vector<std::string> ReadInfModels(const std::string& manufacturer);

// 1 when the model was installed as "QM-TONERIX", replacing a printer of that
// name and deleting its driver; 0 when the model has no entry in either file,
// the old printer cannot be deleted or the spooler refuses the new one (the
// dialog reports 0 as error 412, kErrPrinterInstall). A model without an entry leaves an
// installed printer as it was.
int InstallPrinterFromInf(const std::string& manufacturer, const std::string& model);

// The row of the manufacturer list that on a PC opened the Control Panel's
// printer wizard (a row that holds this text).
inline constexpr const char* kAdvancedWizardRow = "Win95 Advanced Wizard";
bool IsAdvancedWizardRow(std::string_view row);

// The instrument has no Control Panel: choosing the wizard's row starts
// nothing, and this box (caption "Printer Setup", one OK button) says so.
QString AdvancedWizardText();
void ShowAdvancedWizardBox();
