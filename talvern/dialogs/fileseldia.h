// The single-selection file dialogs: a close row over the folder's listing
// and an action on the chosen row (play a macro, choose the power-on
// setting, recall a measurement setting, delete or create a folder), and the
// two printer lists that are not folders (manufacturers, then the models of
// one manufacturer to install).
#pragma once

#include "talvern/dialogs/dirlistdia.h"
#include "talvern/phraseids.h"

#include <cstdint>
#include <string>

inline constexpr char kNoManufacturersRow[] = "No Manufacturers found!";
inline constexpr char kNoPrinterRow[] = "No printer found!";

class CFileSelDia : public CDirListDia {
public:
    static constexpr uint16_t kTemplateId = 182;

    CFileSelDia();
    // The base listing with the close row above it; the listing's selection
    // stays on its row.
    void ListDirectory(std::string path) override;
};

class CPrinterSetupDia : public CFileSelDia {
public:
    CPrinterSetupDia(const std::string& ignoredFolder, const std::string& ignoredPath);
    void FillManufacturers();
    // The models of the chosen manufacturer, or the box of the wizard's row.
    void OnFileChosen(const std::string& row) override;
};

class CPrinterInstallDia : public CFileSelDia {
public:
    CPrinterInstallDia(const std::string& ignoredFolder, const std::string& manufacturer);
    void FillModels();
    // "maker@model": installs the model and stores it as the external
    // printer; error 412 when it cannot be installed.
    void OnFileChosen(const std::string& row) override;

private:
    std::string m_Manufacturer;
};

class CPlayMacroDia : public CFileSelDia {
public:
    CPlayMacroDia(const std::string& categoryFolder, const std::string& path);
    void OnFileChosen(const std::string& fullPath) override;
};

class CPowerOnSettingDia : public CFileSelDia {
public:
    CPowerOnSettingDia(const std::string& categoryFolder, const std::string& path);
    void OnFileChosen(const std::string& fullPath) override;
};

class CRecallSettingDia : public CFileSelDia {
public:
    CRecallSettingDia(const std::string& categoryFolder, const std::string& path);
    void OnFileChosen(const std::string& fullPath) override;
};

class CDeleteDirDia : public CFileSelDia {
public:
    CDeleteDirDia(const std::string& categoryFolder, const std::string& path);
    void ListDirectory(std::string path) override;
    void ActivateSelection() override;
    // Asks before the folder (no trailing backslash) and its contents go.
    void OnFileChosen(const std::string& folder) override;
};

class CCreateDirDia : public CFileSelDia {
public:
    CCreateDirDia(const std::string& categoryFolder, const std::string& path);
    void ListDirectory(std::string path) override;
    void ActivateSelection() override;
    // The name input for a new folder in `folder` (ending in '\').
    void OnFileChosen(const std::string& folder) override;
};
