/*
 * Moves the general parameters between the current trace's models (documentation, device settings,
 * measurement parameters), a block in memory and the file. A save goes through Fill, GetSize and
 * Emit; a load goes through Read and then Store. GetSize, Emit and Read describe one layout and
 * have to change together. The user offset is worked out from the trace on saving, and the key
 * events block uses the same helper, so both count from one origin.
 */
#include "dravisk/tracefile/genparamsblock.h"

#include <cstring>
#include <string>

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/tracefilestate.h"

namespace {

// A language without a case of its own goes out as EN.
const char* LanguageCode(otdr_language language)
{
    switch (language) {
    case LANG_GERMAN: return "GE";
    case LANG_FRENCH: return "FR";
    case LANG_SPANISH: return "SP";
    case LANG_JAPANESE: return "JA";
    case LANG_CHINESE: return "CH";
    default: return "EN";
    }
}

// Taking the slot by array reference lets only full 50-byte slots compile, so the size passed on
// cannot differ from the array's.
void SetText(char (&slot)[CGenParamsBlock::kTextSlot], const std::string& text)
{
    CopyTerminatedString(slot, text.c_str(), CGenParamsBlock::kTextSlot);
}

// Counts the NUL, so an empty text still takes one byte and "AB" takes three.
uint32_t TextSize(const char* s)
{
    return static_cast<uint32_t>(std::strlen(s) + 1);
}

}  // namespace

uint32_t CurrentTraceRefractiveIndex()
{
    CMeasParameters params;
    return params.GetRefIndexesPointer(static_cast<int16_t>(params.GetCurrentTrace()))[0].refractiveIndex;
}

UserOffset UserOffset::OfFile(int32_t time, uint32_t r0)
{
    // One beyond any distance a trace can have is no offset of this fibre.
    const int64_t position = PositionFromTime(time, r0);
    UserOffset offset;
    // The limit is the 32-bit position field, about 2147 km in mm. Beyond it both fields stay 0.
    if (position < INT32_MIN || position > INT32_MAX)
        return offset;
    offset.time = time;
    offset.position = static_cast<int32_t>(position);
    return offset;
}

UserOffset UserOffset::OfCurrentTrace()
{
    UserOffset offset;
    if (FileTraceType != TRACE_TYPE_PLAIN_SOR)
        return offset;
    // The exits below leave this position set while time stays 0, so test time to learn whether an
    // offset applies.
    offset.position = CTraceHandle().GetHorizontalOffset(-1);
    const uint32_t r0 = CurrentTraceRefractiveIndex();
    const int64_t time = PropagationTime(offset.position, r0);
    if (time == 0 || time < INT32_MIN || time > INT32_MAX)
        return offset;
    CEventTable table;
    const EventDesc_st* events = table.GetFirstEvent(-1);
    const uint16_t n = events ? table.GetNumberOfEvents(-1) : 0;
    // An event exactly at the offset is allowed: with time 500, events at 500 and 900 are written
    // as 0 and 400, while one at 499 drops the offset for the whole trace.
    for (uint16_t i = 0; i < n; ++i)
        if (PropagationTime(events[i].position, r0) < time)
            return offset;
    offset.time = static_cast<int32_t>(time);
    return offset;
}

int16_t CGenParamsBlock::Fill()
{
    CDocumentary documentary;
    Document_st doc;
    // Read before anything is assigned, so a 104 leaves the block as it was.
    if (documentary.GetDocumentation(&doc, -1) != 0)
        return 104;
    CDeviceSettings device;
    std::memcpy(m_language, LanguageCode(device.GetLanguage()), 2);
    constexpr std::size_t kLine = sizeof doc.comments[0];
    SetText(m_cableId, OddLengthText(doc.comments[0], kLine));
    SetText(m_fiberId, OddLengthText(doc.comments[1], kLine));
    CMeasParameters params;
    m_nominalWavelength = params.GetWavelength(static_cast<int16_t>(params.GetCurrentTrace()));
    SetText(m_origLocation, OddLengthText(doc.comments[2], kLine));
    SetText(m_termLocation, OddLengthText(doc.comments[3], kLine));
    SetText(m_cableCode, " ");
    std::memcpy(m_buildCondition, "CC", 2);
    m_userOffset = UserOffset::OfCurrentTrace().time;
    SetText(m_operator, OddLengthText(doc.comments[4], kLine));
    SetText(m_comment, "QM K2650 OTDR");
    return 0;
}

uint32_t CGenParamsBlock::GetSize()
{
    // The 10 fixed bytes are language 2, wavelength 2, build condition 2 and user offset 4.
    return 10 + TextSize(m_cableId) + TextSize(m_fiberId) + TextSize(m_origLocation) + TextSize(m_termLocation) +
           TextSize(m_cableCode) + TextSize(m_operator) + TextSize(m_comment);
}

void CGenParamsBlock::Emit(BlockSink& out, int /*oldLayout*/)
{
    // Texts have no length field, only their NUL, so a field moved here but not in Read shifts
    // everything after it.
    out.Chars(m_language, 2);
    out.Text(m_cableId);
    out.Text(m_fiberId);
    out.U16(m_nominalWavelength);
    out.Text(m_origLocation);
    out.Text(m_termLocation);
    out.Text(m_cableCode);
    out.Chars(m_buildCondition, 2);
    out.I32(m_userOffset);
    out.Text(m_operator);
    out.Text(m_comment);
}

int16_t CGenParamsBlock::Read(FILE* f, unsigned short revision, uint32_t limit)
{
    BlockSource in(f, limit);
    return Read(in, revision);
}

int16_t CGenParamsBlock::Read(BlockSource& in, unsigned short revision)
{
    in.SkipId(Id());
    in.Chars(m_language, 2);
    in.Text(m_cableId, kTextSlot);
    in.Text(m_fiberId, kTextSlot);
    in.U16(m_nominalWavelength);
    in.Text(m_origLocation, kTextSlot);
    in.Text(m_termLocation, kTextSlot);
    in.Text(m_cableCode, kTextSlot);
    in.Chars(m_buildCondition, 2);
    if (revision == 100) {
        // Read through a signed 16-bit variable so that a negative offset keeps its sign when
        // widened.
        int16_t offset = 0;
        in.I16(offset);
        m_userOffset = offset;
    } else {
        // These four bytes have to be consumed even where the value is not kept, or the operator
        // text would start too early.
        in.I32(m_userOffset);
        if (revision != 101)
            m_userOffset = UserOffset::OfCurrentTrace().time;
    }
    in.Text(m_operator, kTextSlot);
    in.Text(m_comment, kTextSlot);
    return 0;
}

int16_t CGenParamsBlock::Store()
{
    // The documentation is read, changed and written back, so the fields not set here keep their
    // contents. Language, cable code, build condition and comment are not passed on. The
    // wavelength is set before the final write, so a 104 from that write leaves it changed.
    CDocumentary documentary;
    Document_st doc;
    if (documentary.GetDocumentation(&doc, -1) != 0)
        return 104;
    constexpr auto kLine = static_cast<unsigned short>(sizeof doc.comments[0]);
    constexpr auto kLabel = static_cast<unsigned short>(sizeof doc.labels[0]);
    CopyTerminatedString(doc.comments[0], m_cableId, kLine);
    CopyTerminatedString(doc.comments[1], m_fiberId, kLine);
    CMeasParameters params;
    params.SetWavelength(m_nominalWavelength, static_cast<int16_t>(params.GetCurrentTrace()));
    CopyTerminatedString(doc.comments[2], m_origLocation, kLine);
    CopyTerminatedString(doc.comments[3], m_termLocation, kLine);
    CopyTerminatedString(doc.comments[4], m_operator, kLine);
    // Same order as the comment lines above: label i names comments[i].
    const char* const labels[5] = {"Cable ID", "Fiber ID", "Orig. Location", "Term. Location", "Operator"};
    for (int i = 0; i < 5; ++i)
        CopyTerminatedString(doc.labels[i], labels[i], kLabel);
    if (documentary.SetDocumentation(&doc, -1) != 0)
        return 104;
    return 0;
}
