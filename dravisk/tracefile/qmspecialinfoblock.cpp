/*
 * Copies the current trace's records between the data model, memory and the file. Fill collects
 * them into members, which Emit writes out in one fixed order. Loading runs the other way:
 * ReadBytes only keeps the raw bytes and the variant, Interpret decodes them over the current
 * trace's values, and Store puts the result into the model. Interpret and Store both branch on the
 * global FileTraceType, so it must be set before either runs, and the fixed parameters must
 * already be stored when Interpret starts. The trailer's marker links the steps: without it, Store
 * sets only a default view.
 */
#include "dravisk/tracefile/qmspecialinfoblock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/bellcore.h"
#include "dravisk/tracefile/tracefilestate.h"

namespace {

// The slot's special record, which only the trace file uses.
class SpecialRecord : public CDataObject {
public:
    SpecialRecord() : CDataObject(0) {}
    // Copies the record out whole, so a caller can change one field and leave the slot untouched
    // until Set.
    SpecialInfo_st Get() const
    {
        SpecialInfo_st out;
        std::memcpy(&out, GetSpecialInfoAddr(-1), sizeof out);
        return out;
    }
    void Set(const SpecialInfo_st& in) const { std::memcpy(GetSpecialInfoAddr(-1), &in, sizeof in); }
};

// The bytes of a block, taken record by record; a short block leaves the
// rest of a record as it was.
class Cursor {
public:
    // Keeps a reference, not a copy: the vector must outlive the cursor and stay unchanged, which
    // is why Interpret clears m_bytes only after its last Take.
    explicit Cursor(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    template <typename T>
    void Take(T& record)
    {
        // The position can lie past the end, since Take moves on by whole records; without the
        // test the unsigned subtraction would wrap to a huge count. With 60 bytes, a record of 24
        // is filled, the next of 52 gets 36 bytes and moves the position to 76, and later ones get
        // nothing.
        const std::size_t left = m_at < m_bytes.size() ? m_bytes.size() - m_at : 0;
        const std::size_t n = std::min(sizeof record, left);
        if (n)
            std::memcpy(static_cast<void*>(&record), m_bytes.data() + m_at, n);
        // Moves by the full size even when fewer bytes were copied, so later records never start
        // inside a cut one.
        m_at += sizeof record;
    }
    void Skip(std::size_t n) { m_at += n; }

private:
    const std::vector<uint8_t>& m_bytes;
    std::size_t m_at = 0;
};

// The search is bounded by the field's width, because a full field may have no NUL.
bool Contains(const char* field, std::size_t width, const char* text)
{
    const std::string s(field, strnlen(field, width));
    return s.find(text) != std::string::npos;
}

// The old reduced block's parameter head (42 bytes).
#pragma pack(push, 1)
struct MiniParameterHead {
    uint32_t startValue;
    uint32_t stopValue;
    uint16_t pulseWidth;
    uint16_t wavelength;
    // The number in each unused name is the field's byte offset: 12, 34 and 41.
    uint8_t unused12[8];
    uint32_t refractiveIndex;
    uint32_t scatterCoefficient;
    uint32_t sampleDistance;
    uint16_t averagingTime;
    uint8_t unused34[4];
    uint8_t autoMeasurement;
    uint8_t optimization;
    uint8_t masking;
    uint8_t unused41;
};
#pragma pack(pop)
// Without packing, alignment to 4 would pad the struct to 44 bytes, and Take, which advances by
// sizeof, would start the trailer 2 bytes late.
static_assert(sizeof(MiniParameterHead) == 42);

}  // namespace

CQMSpecialInfoBlock::CQMSpecialInfoBlock()
{
    // Marks the trailer as absent, so HasTrailer is false until Fill or Interpret sets the marker.
    m_trailer.marker = 0;
}

// Changes only the members, starting from the slot's display settings, so that settings not named
// here keep their values.
void CQMSpecialInfoBlock::DefaultView(const MeasParameters_st& params)
{
    Zooming_st whole{};
    // Computed in 64 bits, as the two limits differ in signedness. A trace from 0 to 40000000 gets
    // the centre 20000000.
    whole.centre = static_cast<int32_t>((int64_t{params.stopValue} - params.startValue) / 2);
    whole.verticalLevel = 25000;
    whole.horizontalStep = 0;
    whole.verticalStep = 1;
    CDisplayData().GetDisplaySettings(&m_display, -1);
    m_display.xScaleMode = XSCALE_FULL;
    m_display.fileType = FILE_TYPE_TRACE;
    m_display.zoom = whole;
    std::memset(&m_marker, 0, sizeof m_marker);
    for (Zooming_st& z : m_marker.zoom)
        z = whole;
}

// Everything is copied into members, so Emit needs no access to the model. The order matters in
// places: reduced records are refreshed before they are read, and the trailer is built from
// parameters and document already fetched.
int16_t CQMSpecialInfoBlock::Fill()
{
    CMarkerData markers;
    if (markers.GetDisplaySettings(&m_display, -1) != 0 || markers.GetMarker(&m_marker, -1) != 0)
        return 104;
    // The file keeps the markers of the analysis in use only.
    const analysis_mode mode = m_display.analysisMode;
    // Only the copy is cleared; the slot keeps its markers. ANALYSIS_NONE matches both tests and
    // clears both sets, and a mode named in neither keeps both.
    if (mode == ANALYSIS_NONE || mode == ANALYSIS_SPLICE)
        m_marker.reflex = ReflexMarker_st{};
    if (mode == ANALYSIS_NONE || mode == ANALYSIS_REFLEX)
        m_marker.splice = SpliceMarker_st{};

    CHwData hwData;
    CDocumentary documentary;
    if (hwData.GetHwData(&m_hw, -1) != 0 || documentary.GetDocumentation(&m_document, -1) != 0)
        return 104;
    // Another maker's trace is documented by its SR-4731 blocks, which this
    // block is not read in place of: its copy says what they say, texts of
    // odd length as written there, so that saving the trace loaded from the
    // file gives the same file.
    const bool plain = FileTraceType == TRACE_TYPE_PLAIN_SOR;
    if (plain) {
        auto asWritten = [](char* field, std::size_t width) {
            CopyTerminatedString(field, OddLengthText(field, width).c_str(), static_cast<unsigned short>(width));
        };
        for (auto& line : m_document.comments)
            asWritten(line, sizeof line);
        // CSupParamsBlock::Fill passes these same five fields through OddLengthText for such a
        // trace; the two lists must stay in step for both blocks to say the same.
        asWritten(m_document.instrument, sizeof m_document.instrument);
        asWritten(m_document.serialNumber, sizeof m_document.serialNumber);
        asWritten(m_document.moduleType, sizeof m_document.moduleType);
        asWritten(m_document.moduleNumber, sizeof m_document.moduleNumber);
        asWritten(m_document.firmwareRev, sizeof m_document.firmwareRev);
    }
    CTraceHandle trace;
    m_special = SpecialRecord().Get();
    // The offset comes from the trace handle and replaces the one in the special record; Store
    // hands it back the same way.
    m_special.horizontalOffset = trace.GetHorizontalOffset(-1);

    CMeasParameters params;
    if (params.GetParameters(&m_params, static_cast<int16_t>(params.GetCurrentTrace())) != 0)
        return 104;
    // Recomputes the slot's reduced records from the full ones first; fetched before this, the
    // copies below could be out of date.
    params.FillMiniParams(&m_params);
    hwData.FillMiniHw(&m_hw);
    params.GetMiniParameters(&m_miniParams);
    hwData.GetMiniHW(&m_miniHw);

    m_trailer = FileInfo_st{};
    // Limits are divided by a million to give kilometres: 40000000 becomes 40.0.
    m_trailer.startKm = m_params.startValue / 1000000.0;
    m_trailer.endKm = m_params.stopValue / 1000000.0;
    m_trailer.pulseWidth = m_params.pulseWidth;
    m_trailer.wavelength = m_params.wavelength;
    m_trailer.dateTime = documentary.GetTimeDate();
    char comment[sizeof m_document.comments[0]] = {};
    // Taken from the copy rewritten above, so trailer and document carry the same first comment.
    if (plain)
        std::memcpy(comment, m_document.comments[0], sizeof comment);
    else
        documentary.GetComment(comment, 0);
    std::memcpy(m_trailer.comment, comment, sizeof m_trailer.comment);
    m_trailer.marker = kFileInfoMarker;
    m_trailer.traceType = trace.GetTraceType();
    ScanTrace_st scan;
    CScanTrace().GetScanTrace(&scan, -1);
    m_refPower = scan.refPower;
    return 0;
}

// The order must match the revision 222 branch of Interpret, and the sizes must add up to kSize,
// which GetSize reports without measuring: 24 + 52 + 40 + 50 + 16 + 488 + 380 + 382 + 72 + 2 =
// 1506.
void CQMSpecialInfoBlock::Emit(BlockSink& out, int /*oldLayout*/)
{
    out.Bytes(&m_display, sizeof m_display);
    out.Bytes(&m_marker, sizeof m_marker);
    out.Bytes(&m_hw, sizeof m_hw);
    out.Bytes(&m_miniHw, sizeof m_miniHw);
    out.Bytes(&m_special, sizeof m_special);
    out.Bytes(&m_document, sizeof m_document);
    out.Bytes(&m_params, sizeof m_params);
    out.Bytes(&m_miniParams, sizeof m_miniParams);
    out.Bytes(&m_trailer, sizeof m_trailer);
    out.U16(m_refPower);
}

// Both steps at once, for a caller whose current trace already holds the parameters the records
// start from.
int16_t CQMSpecialInfoBlock::Read(FILE* f, unsigned short variant, uint32_t limit)
{
    ReadBytes(f, variant, limit);
    Interpret();
    return 0;
}

int16_t CQMSpecialInfoBlock::ReadBytes(FILE* f, unsigned short variant, uint32_t limit)
{
    BlockSource in(f, limit);
    return ReadBytes(in, variant);
}

int16_t CQMSpecialInfoBlock::ReadBytes(BlockSource& in, unsigned short variant)
{
    // Kept for Interpret, which may run much later and has no other way to know the form.
    m_variant = variant;
    // The older forms' own ids are not taken: they were written without.
    in.SkipId(Id());
    // Sized after the id is skipped, so the id does not count, and capped at kSize however much
    // the source still offers.
    m_bytes.assign(std::min<uint32_t>(in.Remaining(), kSize), 0);
    const uint32_t before = in.Remaining();
    in.Bytes(m_bytes.data(), m_bytes.size());
    // Cuts the buffer to what was really consumed; the zeros it was filled with would otherwise be
    // decoded as data.
    m_bytes.resize(before - in.Remaining());
    return 0;
}

// Members are first loaded from the current trace and then overlaid, so whatever a short block or
// an older form lacks keeps the trace's own value. It uses up the bytes: another ReadBytes must
// come before the next call.
void CQMSpecialInfoBlock::Interpret()
{
    CMeasParameters params;
    params.GetParameters(&m_params, static_cast<int16_t>(params.GetCurrentTrace()));
    CHwData().GetHwData(&m_hw, -1);
    // Reset before any Take, so forms without hardware data do not inherit these two from the
    // current trace.
    m_hw.stitchIndex = 0;
    m_hw.receiverBandwidth = 0;

    Cursor in(m_bytes);
    if (m_variant >= 100) {
        in.Take(m_display);
        in.Take(m_marker);
        in.Take(m_hw);
        in.Take(m_miniHw);
        in.Take(m_special);
        in.Take(m_document);
        if (m_variant == 222) {
            in.Take(m_params);
            in.Take(m_miniParams);
            in.Take(m_trailer);
            in.Take(m_refPower);
            // Firmware 2.0 wrote no bandwidth of its own: from range and optimisation.
            if (Contains(m_document.firmwareRev, sizeof m_document.firmwareRev, "2.0") && FileTraceType == 1) {
                const auto d = static_cast<uint32_t>(int64_t{m_params.stopValue} - m_params.startValue / 2);
                const uint8_t code = ReceiverBandwidthCode(m_params.optimization, RangeClass(d));
                m_hw.receiverBandwidth = code;
                // Codes 0, 2 and 3 have their own bandwidth; code 1 and all others give 2700.
                m_miniHw.receiverBandwidth = code == 0 ? 700 : code == 2 ? 5200 : code == 3 ? 12000 : 2700;
            }
        } else {
            m_miniHw.stitchIndex = 0;
            m_miniHw.receiverBandwidth = 0;
            // Cleared again, because taking m_hw above has overwritten the earlier zero.
            m_hw.stitchIndex = 0;
        }
        // Set even if the trailer was cut short or, before revision 222, not carried at all, so
        // that Store treats the records as present.
        m_trailer.marker = kFileInfoMarker;
    } else if (FileTraceType == 1 || FileTraceType == 2) {
        in.Take(m_display);
        in.Take(m_marker);
        in.Take(m_params);
        // Only variant 2 carries hardware data here, 568 bytes in all against 528; for variant 1
        // the current trace's stays.
        if (m_variant == 2)
            in.Take(m_hw);
        in.Take(m_trailer);
        // This form keeps the reference power where the trace type now is.
        m_refPower = m_trailer.traceType;
        m_trailer.traceType = static_cast<trace_type>(FileTraceType);
        m_trailer.marker = kFileInfoMarker;
    } else if (FileTraceType == 0) {
        // Neither display nor markers are carried in this form, which takes 180 bytes, or 668 with
        // the document.
        DefaultView(m_params);
        in.Take(m_miniHw);
        in.Take(m_special);
        if (m_variant == 1)
            in.Take(m_document);
        MiniParameterHead head{};
        // The head is filled with the current values first, so a block ending inside it changes
        // only the fields it reaches.
        head.startValue = static_cast<uint32_t>(m_params.startValue);
        head.stopValue = m_params.stopValue;
        head.pulseWidth = m_params.pulseWidth;
        head.wavelength = m_params.wavelength;
        head.refractiveIndex = m_params.sectors[0].refractiveIndex;
        head.scatterCoefficient = m_params.sectors[0].scatterCoefficient;
        head.sampleDistance = m_params.sectors[0].sampleDistance;
        head.averagingTime = m_params.averagingTime;
        head.autoMeasurement = m_params.autoMeasurement;
        head.optimization = m_params.optimization;
        head.masking = m_params.masking;
        in.Take(head);
        m_params.startValue = static_cast<int32_t>(head.startValue);
        m_params.stopValue = head.stopValue;
        m_params.pulseWidth = head.pulseWidth;
        m_params.wavelength = head.wavelength;
        m_params.averagingTime = head.averagingTime;
        m_params.autoMeasurement = static_cast<auto_measurement>(head.autoMeasurement);
        m_params.optimization = static_cast<meas_optimization>(head.optimization);
        m_params.masking = head.masking;
        RefIndex_st& s0 = m_params.sectors[0];
        s0.startIndex = 0;
        s0.startPosition = static_cast<int32_t>(head.startValue);
        s0.refractiveIndex = head.refractiveIndex;
        s0.scatterCoefficient = head.scatterCoefficient;
        s0.sampleDistance = head.sampleDistance;
        // Ends the sector list after sector 0, the only one this form describes.
        m_params.sectors[1].startIndex = kSectorEndMark;
        // This form carries no reduced parameters: averaged, as it measured.
        m_params.measState = m_miniParams.measMode < MEAS_MODE_REFRESH ? MEAS_STATE_AVERAGING : MEAS_STATE_REFRESH;

        const uint32_t depth = m_miniHw.filterDepth;
        m_hw.laserWavelength = static_cast<uint16_t>(m_miniHw.wavelength / 10);
        m_hw.averageCount = static_cast<uint16_t>(m_miniHw.averageCount);
        m_hw.clipLevel = m_miniHw.clipLevel;
        // Widened to 64 bits so the product cannot overflow, with 2 as the floor: depth 0 or 1
        // gives 2, depth 129 gives 256.
        m_hw.filter = static_cast<uint32_t>(std::max<uint64_t>(uint64_t{depth} * 256 / 129, 2));
        // The filters' noise gain, 1000 ln(sqrt(depth)) + 500; a depth of 0 filters nothing.
        const double gain = depth >= 1 ? std::trunc(1000.0 * std::log(std::sqrt(static_cast<double>(depth)))) : 0.0;
        // For a depth of 64, 1000 ln 8 is cut to 2079, so 2579 is subtracted; depths 0 and 1 both
        // subtract just 500.
        m_hw.noiseFloor = static_cast<uint16_t>(static_cast<int64_t>(m_miniHw.noiseFloor) - (static_cast<int64_t>(gain) + 500));
        m_hw.receiverBandwidth = m_miniHw.receiverBandwidth;
        m_hw.rlFrontConnector = m_miniHw.rlFrontConnector;
        m_hw.stitchIndex = 0;
        m_hw.dataSpacing = m_miniHw.dataSpacing;
        m_hw.scatterFactor = m_miniHw.scatterFactor;
        m_hw.fiberType = m_miniHw.fiberType;
        m_hw.lastEvent = m_miniHw.lastEvent;

        in.Take(m_trailer);
        // Must be read before the next line overwrites the field with the real trace type.
        m_refPower = m_trailer.traceType;
        m_trailer.traceType = TRACE_TYPE_MINI;
        m_trailer.marker = kFileInfoMarker;
    }
    m_bytes.clear();
}

// The view goes in first, as it is all a block without a trailer can supply. A step that fails
// returns 104 at once, and what was stored before it stays stored.
int16_t CQMSpecialInfoBlock::Store(int miniFromFile)
{
    CMeasParameters params;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    if (!HasTrailer()) {
        MeasParameters_st current{};
        params.GetParameters(&current, slot);
        DefaultView(current);
        m_refPower = 0;
    }

    CMarkerData markers;
    Display_st display;
    if (markers.GetDisplaySettings(&display, -1) != 0)
        return 104;
    // Only these four settings come from the file; the rest of the slot's display record is
    // written back as read.
    display.xScaleMode = m_display.xScaleMode;
    display.analysisMode = m_display.analysisMode;
    display.fileType = m_display.fileType;
    display.zoom = m_display.zoom;
    if (markers.SetDisplaySettings(&display, -1) != 0)
        return 104;
    if (markers.SetMarker(&m_marker, -1) != 0)
        return 104;
    const uint8_t kind = m_display.fileType;
    if (kind >= FILE_TYPE_TRACE && kind <= FILE_TYPE_RETURN_LOSS)
        markers.SetFileType(static_cast<file_type>(kind), -1);
    if (!HasTrailer())
        return 0;

    if (FileTraceType == 0) {
        // A reduced trace has a single sector, beginning at the start value, whichever form it was
        // read from.
        m_params.sectors[1].startIndex = kSectorEndMark;
        m_params.sectors[0].startIndex = 0;
        m_params.sectors[0].startPosition = m_params.startValue;
    }
    SpecialRecord().Set(m_special);
    if (params.SetParameters(&m_params, slot) != 0)
        return 104;
    params.UpDate();

    CHwData hwData;
    if (miniFromFile == 1) {
        params.SetMiniParameters(&m_miniParams);
        hwData.SetMiniHW(&m_miniHw);
    } else if (FileTraceType != 0) {
        params.FillMiniParams(&m_params);
        hwData.FillMiniHw(&m_hw);
    } else {
        // The old reduced form carries no reduced parameters: from the parameters.
        params.FillMiniParams(&m_params);
        // A zero here means no value was given, so 1500 and 150 step in; other values from the
        // file are kept.
        if (m_miniHw.fiberAttenuation == 0)
            m_miniHw.fiberAttenuation = 1500;
        if (m_miniHw.fiberRipple == 0)
            m_miniHw.fiberRipple = 150;
        hwData.SetMiniHW(&m_miniHw);
    }

    CScanTrace scan;
    ScanTrace_st record;
    scan.GetScanTrace(&record, -1);
    // The record is read, changed in this one field and written back, so the rest of it survives.
    record.refPower = m_refPower;
    scan.SetScanTrace(&record, -1);

    if (hwData.SetHwData(&m_hw, -1) != 0)
        return 104;
    static const Document_st kEmpty{};
    // An all-zero document, as after a form that carries none, leaves the slot's documentation
    // alone.
    if (std::memcmp(&m_document, &kEmpty, sizeof kEmpty) != 0 && CDocumentary().SetDocumentation(&m_document, -1) != 0)
        return 104;
    CTraceHandle().SetHorizontalOffset(m_special.horizontalOffset, -1);
    return 0;
}
