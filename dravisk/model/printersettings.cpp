/*
 * Keeps the print settings in one record of the memory shared by the processes, and lists the
 * printers and papers the machine offers. A setter changes the record under the printer mutex and
 * then sends the settings event, so whoever waits on it finds the new values. The paper and switch
 * getters read the record directly, without the mutex. The two list methods use neither record nor
 * mutex: they query the print system and fill the caller's arrays up to an end mark.
 */
#include "dravisk/model/printersettings.h"
#include "dravisk/model/mutexnames.h"

#include <cstring>
#include <string>

#include "platform/printers/printers.h"

namespace {

// Cuts a long name to fit: with size 64, a 70-character name leaves 63 bytes and the NUL. size
// must be at least 1, because size - 1 is unsigned and would wrap at 0.
void CopyName(char* out, const std::string& name, std::size_t size)
{
    const std::size_t n = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

}  // namespace

CPrinterSettings::CPrinterSettings(uint16_t n)
    : CDataObject(n),
      m_settings(GetPrinterSettingsAddr()),
      m_mutex(OpenRecordMutex(kPrinterMutex)),
      m_event(OpenGlobalEvent(EV_PRINTER_SETTINGS))
{
}

int16_t CPrinterSettings::Init()
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // Zeroing leaves an empty printer name, all eight switches off and paper code 0, which is
    // neither Letter (1) nor A4 (9).
    std::memset(m_settings, 0, sizeof *m_settings);
    SendEvent(EV_PRINTER_SETTINGS);
    return 0;
}

int16_t CPrinterSettings::SetPrinterSettings(const PrinterSettings_st* settings)
{
    return CopyRecordLocked(m_mutex, m_settings, settings, [this] { SendEvent(EV_PRINTER_SETTINGS); });
}

int16_t CPrinterSettings::GetPrinterSettings(PrinterSettings_st* settings)
{
    return CopyRecordLocked(m_mutex, settings, m_settings);
}

int16_t CPrinterSettings::SetPrinterName(const char* name)
{
    // Refused, not cut: 63 characters pass, 64 would leave no room for the NUL.
    if (!name || std::strlen(name) >= kPrinterNameSize)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // Clears the remains of a longer old name and also supplies the NUL, which the copy below
    // leaves out.
    std::memset(m_settings->printerName, 0, kPrinterNameSize);
    std::memcpy(m_settings->printerName, name, std::strlen(name));
    SendEvent(EV_PRINTER_SETTINGS);
    return 0;
}

int16_t CPrinterSettings::GetPrinterName(char* buffer)
{
    if (!buffer)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // The bound keeps the read inside the field even if a record stored whole has no NUL in its
    // name.
    const std::size_t n = strnlen(m_settings->printerName, kPrinterNameSize - 1);
    std::memcpy(buffer, m_settings->printerName, n);
    buffer[n] = '\0';
    return 0;
}

int16_t CPrinterSettings::SetPaperSize(uint16_t paper)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    m_settings->paperSize = paper;
    SendEvent(EV_PRINTER_SETTINGS);
    return 0;
}

uint16_t CPrinterSettings::GetPaperSize() const
{
    return m_settings->paperSize;
}

int16_t CPrinterSettings::SetSwitch(uint8_t PrinterSettings_st::*field, int on)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // Stores exactly 0 or 1. A plain conversion to uint8_t would turn an argument of 256 into 0,
    // switching off what was meant to be on.
    m_settings->*field = on ? 1 : 0;
    SendEvent(EV_PRINTER_SETTINGS);
    return 0;
}

int16_t CPrinterSettings::SetTracePrintMode(int on) { return SetSwitch(&PrinterSettings_st::printTrace, on); }
int16_t CPrinterSettings::SetEventPrintMode(int on) { return SetSwitch(&PrinterSettings_st::printEvents, on); }
int16_t CPrinterSettings::SetMarkerPrintMode(int on) { return SetSwitch(&PrinterSettings_st::printMarkers, on); }
int16_t CPrinterSettings::SetParamPrintMode(int on) { return SetSwitch(&PrinterSettings_st::printParams, on); }
int16_t CPrinterSettings::SetLogoPrintMode(int on) { return SetSwitch(&PrinterSettings_st::printLogo, on); }
int16_t CPrinterSettings::SetGrid(int on) { return SetSwitch(&PrinterSettings_st::printGrid, on); }
int16_t CPrinterSettings::SetFullTrace(int on) { return SetSwitch(&PrinterSettings_st::printFullTrace, on); }
int16_t CPrinterSettings::SetInternalLandscape(int on) { return SetSwitch(&PrinterSettings_st::internalLandscape, on); }

int CPrinterSettings::GetTracePrintMode() const { return m_settings->printTrace; }
int CPrinterSettings::GetEventPrintMode() const { return m_settings->printEvents; }
int CPrinterSettings::GetMarkerPrintMode() const { return m_settings->printMarkers; }
int CPrinterSettings::GetParamPrintMode() const { return m_settings->printParams; }
int CPrinterSettings::GetLogoPrintMode() const { return m_settings->printLogo; }
int CPrinterSettings::GetGrid() const { return m_settings->printGrid; }
int CPrinterSettings::GetFullTrace() const { return m_settings->printFullTrace; }
int CPrinterSettings::GetInternalLandscape() const { return m_settings->internalLandscape; }

int16_t CPrinterSettings::GetAvailablePrinters(char** list, uint16_t capacity)
{
    if (!list || capacity == 0)
        return 1;
    const auto names = printers::ListPrinters();
    if (!names) {
        list[0] = nullptr;
        return 1;
    }
    // The internal printer first, wherever the print system lists it.
    std::vector<const std::string*> order;
    // The pointers refer to strings inside names, which must stay alive and unchanged until the
    // copying below is done.
    for (const auto& name : *names) {
        if (name == kInternalPrinterName)
            order.insert(order.begin(), &name);
        else
            order.push_back(&name);
    }
    std::size_t filled = 0;
    for (const std::string* name : order) {
        // With capacity 4 and five printers, three names are copied, list[3] becomes null and the
        // result is 1.
        if (filled + 1 >= capacity)
            break;  // keep room for the end of the list
        CopyName(list[filled], *name, kPrinterNameSize);
        ++filled;
    }
    // Overwrites the caller's buffer pointer in this entry, so a caller that has to free the
    // buffer needs another copy of the pointer.
    list[filled] = nullptr;
    return filled == order.size() ? 0 : 1;
}

int16_t CPrinterSettings::GetAvailablePaperSizes(const char* printer, char** names, uint16_t* sizes,
                                                  uint16_t capacity)
{
    if (!printer || !names || !sizes || capacity == 0)
        return 1;
    const auto papers = printers::ListPapers(printer);
    if (!papers) {
        names[0] = nullptr;
        sizes[0] = kPaperListEnd;
        return 1;
    }
    std::size_t filled = 0;
    bool complete = true;
    for (const auto& paper : *papers) {
        // Skipped before the capacity check, so papers of other sizes never make the list count as
        // incomplete.
        if (paper.code != printers::kPaperLetter && paper.code != printers::kPaperA4)
            continue;
        // With capacity 2 and both papers offered, the first is stored and the second ends the
        // loop as incomplete; capacity 3 holds both.
        if (filled + 1 >= capacity) {
            complete = false;
            break;
        }
        CopyName(names[filled], paper.name, kPaperNameSize);
        sizes[filled] = paper.code;
        ++filled;
    }
    names[filled] = nullptr;
    sizes[filled] = kPaperListEnd;
    return complete ? 0 : 1;
}
