/*
 * Carries the instrument, module and software texts between the documentation record and seven
 * fixed text slots. Fill loads the slots for Emit to write, while Read fills them from a file for
 * Store to copy into the documentation. GetSize, Emit and Read must treat the same seven slots,
 * the last two in the same order.
 */
#include "dravisk/tracefile/supparamsblock.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/tracefile/tracefilestate.h"

namespace {

void SetText(char (&slot)[CSupParamsBlock::kTextSlot], const std::string& text)
{
    CopyTerminatedString(slot, text.c_str(), CSupParamsBlock::kTextSlot);
}

uint32_t TextSize(const char* s)
{
    // The NUL is counted too, so an empty text takes 1 byte and seven empty ones take 7.
    return static_cast<uint32_t>(std::strlen(s) + 1);
}

// The maker's own traces (types 0 to 2) name it and this instrument's firmware.
bool MakersTrace()
{
    return FileTraceType >= 0 && FileTraceType <= 2;
}

}  // namespace

int16_t CSupParamsBlock::Fill()
{
    CDocumentary documentary;
    Document_st doc;
    if (documentary.GetDocumentation(&doc, -1) != 0)
        return 104;
    // Store compares the supplier with this same literal to decide whether it can split the last
    // text, so the two must change together.
    SetText(m_supplier, MakersTrace() ? "Quellmark" : "UNKNOWN");
    SetText(m_mainframe, OddLengthText(doc.instrument, sizeof doc.instrument));
    SetText(m_mainframeSerial, OddLengthText(doc.serialNumber, sizeof doc.serialNumber));
    SetText(m_module, OddLengthText(doc.moduleType, sizeof doc.moduleType));
    SetText(m_moduleSerial, OddLengthText(doc.moduleNumber, sizeof doc.moduleNumber));
    char firmware[sizeof doc.firmwareRev] = {};
    // Another maker's trace keeps the firmware text it came with.
    if (MakersTrace())
        CHwData().GetFirmwareRev(firmware);
    else
        std::memcpy(firmware, doc.firmwareRev, sizeof firmware);
    SetText(m_softwareRevision, OddLengthText(firmware, sizeof firmware));
    // Store splits this text at its first line feed. Both fields are bounded by their width, as a
    // full one may lack a NUL.
    const std::string other = std::string(doc.dspSwRev, strnlen(doc.dspSwRev, sizeof doc.dspSwRev)) + "\n" +
                              std::string(doc.calibrationDate, strnlen(doc.calibrationDate, sizeof doc.calibrationDate));
    SetText(m_other, OddLengthText(other));
    return 0;
}

uint32_t CSupParamsBlock::GetSize()
{
    return TextSize(m_supplier) + TextSize(m_mainframe) + TextSize(m_mainframeSerial) + TextSize(m_module) +
           TextSize(m_moduleSerial) + TextSize(m_softwareRevision) + TextSize(m_other);
}

void CSupParamsBlock::Emit(BlockSink& out, int /*oldLayout*/)
{
    out.Text(m_supplier);
    out.Text(m_mainframe);
    out.Text(m_mainframeSerial);
    out.Text(m_module);
    out.Text(m_moduleSerial);
    out.Text(m_softwareRevision);
    out.Text(m_other);
}

int16_t CSupParamsBlock::Read(FILE* f, unsigned short revision, uint32_t limit)
{
    BlockSource in(f, limit);
    return Read(in, revision);
}

int16_t CSupParamsBlock::Read(BlockSource& in, unsigned short /*revision*/)
{
    in.SkipId(Id());
    for (char* slot : {m_supplier, m_mainframe, m_mainframeSerial, m_module, m_moduleSerial, m_softwareRevision, m_other})
        in.Text(slot, kTextSlot);
    return 0;
}

int16_t CSupParamsBlock::Store()
{
    CDocumentary documentary;
    Document_st doc;
    // Read first, so that fields this block does not carry, such as the comments, are written back
    // unchanged.
    if (documentary.GetDocumentation(&doc, -1) != 0)
        return 104;
    CopyTerminatedString(doc.instrument, m_mainframe, sizeof doc.instrument);
    CopyTerminatedString(doc.serialNumber, m_mainframeSerial, sizeof doc.serialNumber);
    CopyTerminatedString(doc.moduleType, m_module, sizeof doc.moduleType);
    CopyTerminatedString(doc.moduleNumber, m_moduleSerial, sizeof doc.moduleNumber);
    CopyTerminatedString(doc.firmwareRev, m_softwareRevision, sizeof doc.firmwareRev);
    double revision = 0.0;
    // Takes the leading number only, 3.1 from "3.1b"; a text that starts with none leaves the
    // global as it was.
    if (std::sscanf(m_softwareRevision, "%lf", &revision) == 1)
        WriterSoftwareRevision = revision;

    // "<DSP revision>\n<calibration date>" of the maker's own files.
    const char* feed = static_cast<const char*>(std::memchr(m_other, '\n', strnlen(m_other, kTextSlot)));
    // Without a line feed p becomes 50, which fails the test below, so feed is not null where it
    // is used. "1.23\nabc" gives p = 4, revision "1.23" and date "abc".
    const std::size_t p = feed ? static_cast<std::size_t>(feed - m_other) : kTextSlot;
    if (std::strcmp(m_supplier, "Quellmark") == 0 && p < 14) {
        char dsp[14] = {};
        std::memcpy(dsp, m_other, p);
        CopyTerminatedString(doc.dspSwRev, dsp, sizeof doc.dspSwRev);
        char date[12] = {};
        // Copies at most 11 characters into 12 zeroed bytes, which leaves the NUL in place.
        std::memcpy(date, feed + 1, strnlen(feed + 1, 11));
        CopyTerminatedString(doc.calibrationDate, date, sizeof doc.calibrationDate);
    } else {
        // Cleared so that values already in the slot are not taken for this file's.
        std::memset(doc.dspSwRev, 0, sizeof doc.dspSwRev);
        std::memset(doc.calibrationDate, 0, sizeof doc.calibrationDate);
    }
    if (documentary.SetDocumentation(&doc, -1) != 0)
        return 104;
    return 0;
}
