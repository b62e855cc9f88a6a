// What the print process prints with: the printer, the paper and eight
// switches choosing what a printout holds. Also lists the machine's printers
// and the papers of one.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

inline constexpr const char* kInternalPrinterName = "TPX-5510";
// Printer and paper names, NUL included.
inline constexpr int kPrinterNameSize = 64;
inline constexpr int kPaperNameSize = 64;
// Code that ends a paper list.
inline constexpr uint16_t kPaperListEnd = 65535;

class CPrinterSettings : public CDataObject {
public:
    explicit CPrinterSettings(uint16_t n = 0);

    // Setters return 0, or 1 on a lock time-out or a bad argument; every
    // change sets "__PrnSettingsModified", also one that changes nothing.
    int16_t Init();
    int16_t SetPrinterSettings(const PrinterSettings_st* settings);
    int16_t GetPrinterSettings(PrinterSettings_st* settings);
    // At most 63 characters.
    int16_t SetPrinterName(const char* name);
    // buffer holds kPrinterNameSize bytes.
    int16_t GetPrinterName(char* buffer);
    int16_t SetPaperSize(uint16_t paper);
    uint16_t GetPaperSize() const;

    int16_t SetTracePrintMode(int on);
    int16_t SetEventPrintMode(int on);
    int16_t SetMarkerPrintMode(int on);
    int16_t SetParamPrintMode(int on);
    int16_t SetLogoPrintMode(int on);
    int16_t SetGrid(int on);
    int16_t SetFullTrace(int on);
    int16_t SetInternalLandscape(int on);
    int GetTracePrintMode() const;
    int GetEventPrintMode() const;
    int GetMarkerPrintMode() const;
    int GetParamPrintMode() const;
    int GetLogoPrintMode() const;
    int GetGrid() const;
    int GetFullTrace() const;
    int GetInternalLandscape() const;

    EventHandle GetPrinterEventHandle() const { return m_event; }

    // The machine's printers into list[0..capacity-1], each entry a buffer of
    // kPrinterNameSize bytes (a longer name is cut). The internal printer
    // comes first when it is installed, the others follow in the print
    // system's order; the entry after the last name is set to null. No print
    // system: an empty list. 1 when the print system failed, or when the list
    // could not hold every printer (it then holds the first capacity - 1).
    int16_t GetAvailablePrinters(char** list, uint16_t capacity);
    // The Letter and A4 papers of a printer, in the printer's order, into
    // names[i] (buffers of kPaperNameSize bytes) and sizes[i]; the entry after
    // the last one is a null name and kPaperListEnd. 1 when the printer
    // cannot be asked or the lists could not hold every paper.
    int16_t GetAvailablePaperSizes(const char* printer, char** names, uint16_t* sizes, uint16_t capacity);

private:
    int16_t SetSwitch(uint8_t PrinterSettings_st::*field, int on);

    PrinterSettings_st* m_settings;
    MutexHandle m_mutex;
    EventHandle m_event;
};
