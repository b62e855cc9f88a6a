// Loading a trace file into the current trace.
//
// Every block the load knows is read and checked first; only then are the
// blocks stored, in a fixed order, each completing what the ones before it
// stored. A load that fails at any point puts the current trace back as it
// was (CLoadTransaction).
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "dravisk/analysis/orl.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/bellcore.h"
#include "dravisk/tracefile/crc16.h"
#include "dravisk/tracefile/dataptsblock.h"
#include "dravisk/tracefile/fileimage.h"
#include "dravisk/tracefile/fxdparamsblock.h"
#include "dravisk/tracefile/genparamsblock.h"
#include "dravisk/tracefile/keyeventsblock.h"
#include "dravisk/tracefile/lnkparamsblock.h"
#include "dravisk/tracefile/loadtransaction.h"
#include "dravisk/tracefile/mapblock.h"
#include "dravisk/tracefile/qmeventblock.h"
#include "dravisk/tracefile/qmextendedblock.h"
#include "dravisk/tracefile/qmspecialinfoblock.h"
#include "dravisk/tracefile/supparamsblock.h"
#include "dravisk/tracefile/thresholdblock.h"
#include "dravisk/tracefile/tracefilestate.h"
#include "platform/os/paths.h"
#include "platform/os/plainfile.h"

namespace {

constexpr int kErrorCannotOpen = 130;
constexpr int kErrorBadChecksum = 132;
// Revisions this reader knows: SR-4731 issue 1 (1.00 to 1.10) and the
// maker's blocks. Issue 2 files (200) lay their blocks out otherwise.
constexpr uint16_t kMaxSorRevision = 110;
constexpr uint16_t kMaxQMEventRevision = 221;
constexpr uint16_t kMaxSpecialRevision = 222;
// A block without samples leaves a trace of this many points.
constexpr uint16_t kDefaultNumPoints = 16000;

bool IsLegacyFile(const FileImage& file)
{
    unsigned char mark[2] = {};
    char tag[4] = {};
    return file.At(0, mark, 2) && mark[0] == 0x0D && mark[1] == 0xFC && file.At(9997, tag, 4) &&
           std::memcmp(tag, "6190", 4) == 0;
}

// The trace type that the trailer of the maker's files gives: 16 bytes
// before the end in layout 1.10, 10 in layout 1.01, 8 in older files
// without the final word; 6 (a plain SR-4731 file) without one. A trailer
// may say 6 too: another maker's trace saved here stays another maker's.
int32_t TrailerTraceType(const FileImage& file)
{
    uint32_t marker = 0;
    uint16_t type = 0;
    for (int64_t distance : {16, 10}) {
        if (file.At(-distance, &marker, 4) && marker == kFileInfoMarker && file.At(-distance + 4, &type, 2))
            return type <= TRACE_TYPE_PLAIN_SOR ? int32_t{type} : int32_t{TRACE_TYPE_MEASURED};
    }
    if (file.At(-8, &marker, 4) && marker == kFileInfoMarker)
        return TRACE_TYPE_MEASURED;
    return TRACE_TYPE_PLAIN_SOR;
}

// A block of the map: where it starts, its revision and its size.
struct Place {
    bool present = false;
    uint16_t revision = 0;
    long offset = -1;
    uint32_t size = 0;
};

Place Find(const CMapBlock& map, const char* id)
{
    Place p;
    long offset = -1;
    if (const MapEntry* e = map.Find(id, static_cast<int>(std::strlen(id)), &offset)) {
        p.present = true;
        p.revision = e->revision;
        p.offset = offset;
        p.size = e->size;
    }
    return p;
}

// Samples that the block would give the trace, or -1 for more than a trace holds.
int64_t SamplesOf(const CDataPtsBlock& data)
{
    if (data.GetNumPoints() > static_cast<uint32_t>(kMaxSamples))
        return -1;
    uint64_t total = 0;
    for (const CDataPtsBlock::Group& g : data.GetGroups())
        total += g.count;
    return total > static_cast<uint64_t>(kMaxSamples) ? -1 : static_cast<int64_t>(data.GetNumPoints());
}

// Depth tables of the receiver's averaging filters, by range class.
constexpr uint8_t kDepthA[9] = {1, 1, 2, 2, 3, 4, 5, 6, 8};
constexpr uint8_t kDepthB[9] = {1, 1, 1, 2, 2, 2, 3, 4, 5};
constexpr uint8_t kDepthC[9] = {2, 2, 3, 3, 4, 6, 6, 6, 6};
constexpr uint8_t kDepthD[9] = {2, 2, 3, 3, 3, 5, 6, 8, 10};
constexpr uint8_t kDepthE[9] = {2, 2, 2, 3, 3, 3, 4, 5, 6};
constexpr uint8_t kDepthF[9] = {3, 3, 3, 3, 3, 3, 3, 3, 3};
constexpr uint8_t kDepthG[9] = {3, 3, 3, 3, 5, 7, 9, 10, 10};
constexpr uint8_t kBandwidth[4][9] = {
    {2, 2, 2, 1, 1, 1, 0, 0, 0},
    {3, 3, 3, 2, 2, 1, 1, 0, 0},
    {2, 2, 1, 1, 1, 0, 0, 0, 0},
    {2, 2, 2, 1, 1, 1, 1, 0, 0},
};

}  // namespace

int RangeClass(uint32_t mm)
{
    int c = 0;
    for (uint32_t limit = 2000000; c < 8 && mm > limit; limit *= 2)
        ++c;
    return c;
}

uint8_t ReceiverBandwidthCode(int optimisation, int rangeClass)
{
    return kBandwidth[optimisation >= 1 && optimisation <= 4 ? optimisation - 1 : 0][rangeClass];
}

void DeriveHwDataFromParameters()
{
    CDocumentary documentary;
    CMeasParameters params;
    CHwData hwData;

    char module[16] = {};
    documentary.GetModuleType(module);
    bool longRange = false;
    for (const char* name : {"K2657", "K2658", "K2659", "K266", "K3847", "K3848", "K3849"})
        longRange = longRange || std::strstr(module, name) != nullptr;

    const int c = RangeClass(params.GetStopValue(-1));
    const double refr = params.GetRefrIndex(0);
    const double distance = params.GetSampleDistance(0, -1);
    // A scale without index or distance gives no pulse length: no cap.
    int64_t cap = INT64_MAX;
    if (refr != 0.0 && distance != 0.0) {
        const double length = params.GetPulseWidth(-1) * (299792458.0 / (refr * 2 * 10)) / distance;
        cap = (static_cast<int64_t>(length) + 2) / 3;
    }
    const uint8_t* first = kDepthA;
    const uint8_t* second = kDepthD;
    int firstMin = 2, secondMin = 3;
    const int o = params.GetOptimization(-1);
    switch (o) {
    case OPT_RESOLUTION:
        first = kDepthB, firstMin = 1, second = kDepthE, secondMin = 2;
        break;
    case OPT_DYNAMIC:
        first = kDepthC, second = longRange ? kDepthG : kDepthF;
        break;
    default:
        break;
    }
    const int64_t d1 = std::max<int64_t>(std::min<int64_t>(first[c], cap), firstMin);
    const int64_t d2 = std::max<int64_t>(std::min<int64_t>(second[c], cap), secondMin);
    const uint8_t code = ReceiverBandwidthCode(o, c);

    HwData_st hw;
    if (hwData.GetHwData(&hw, -1) != 0)
        return;
    if (hw.noiseFloor > 20000)
        hw.noiseFloor = static_cast<uint16_t>(65535 - hw.noiseFloor);
    hw.filter = static_cast<uint32_t>(d1 * 256 + d2);
    hw.receiverBandwidth = code;
    hwData.SetHwData(&hw, -1);
    hwData.FillMiniHw(&hw);
}

int16_t CBellcore::Load(const char* path, int ignoreChecksum)
{
    std::lock_guard operation(TraceFileOperationMutex());
    // Before any table object: constructing one clears the arrays of empty tables.
    CLoadTransaction transaction;

    CHwData hwData;
    CTraceHandle trace;
    CMeasParameters params;
    CDocumentary documentary;
    WriterSoftwareRevision = 0.0;
    FileTraceType = TRACE_TYPE_PLAIN_SOR;

    const auto local = path ? os::MapPath(path) : std::nullopt;
    FileImage file;
    if (!local || !file.Open(*local)) {
        GenerateError(kErrorCannotOpen);
        return kLoadCannotOpen;
    }
    if (file.TooLarge())
        return kLoadReadFailed;
    if (IsLegacyFile(file)) {
        // The older format's reader takes the file itself.
        FILE* f = os::OpenPlainStream(*local, "rb");
        if (!f) {
            GenerateError(kErrorCannotOpen);
            return kLoadCannotOpen;
        }
        FileTraceType = TRACE_TYPE_OLD_BINARY;
        const int16_t result = LoadQM6190(path, f);
        if (result == kLoadDone)
            transaction.Commit();
        return result;
    }

    CMapBlock map;
    CGenParamsBlock genParams;
    CSupParamsBlock supParams;
    CFxdParamsBlock fxdParams;
    CDataPtsBlock dataPts;
    CKeyEventsBlock keyEvents;
    CLnkParamsBlock lnkParams;
    CQMEventBlock qmEvent;
    CThresholdBlock threshold;
    CQMExtendedBlock extended;
    CQMSpecialInfoBlock special;
    CEventTable eventTable;
    CLandmarkTable landmarks;
    EventDesc_st* firstEvent = eventTable.GetFirstEvent(-1);
    COrl orl;
    orl.InvalidateData();

    // Check sum: this writer's (from 65535), or one from 0 that some wrote.
    // A check sum of 0 is one file in 65,536, this program's own included:
    // a failed computation is told apart, so a matching 0 is a match.
    if (!FileCheckSumMatches(file.Data(), file.Size()) && ignoreChecksum == 0) {
        GenerateError(kErrorBadChecksum);
        return kLoadBadChecksum;
    }

    FileTraceType = TrailerTraceType(file);
    const bool plain = FileTraceType == TRACE_TYPE_PLAIN_SOR;

    {
        BlockSource in = file.From(0);
        if (map.Read(in) != 0)
            return kLoadReadFailed;
    }

    // --- Read phase: every block the load knows, nothing stored yet, each
    // from its place in the map and no further than its size there.
    auto read = [&](const Place& p, auto&& reader) {
        BlockSource in = file.From(p.offset, p.size);
        return reader(in) == 0;
    };
    const Place sup = Find(map, "SupParams");
    if (!sup.present || sup.revision > kMaxSorRevision)
        return kLoadBadRevision;
    if (!read(sup, [&](BlockSource& in) { return supParams.Read(in, 101); }))
        return kLoadReadFailed;

    const Place gen = Find(map, "GenParams");
    if (!gen.present || gen.revision > kMaxSorRevision)
        return kLoadBadRevision;
    if (!read(gen, [&](BlockSource& in) { return genParams.Read(in, plain ? 101 : gen.revision); }))
        return kLoadReadFailed;

    const Place fxd = Find(map, "FxdParams");
    if (!fxd.present || fxd.revision > kMaxSorRevision)
        return kLoadBadRevision;
    const uint16_t fxdRevision = (plain && fxd.revision <= 100) || fxd.revision == 110 ? 101 : fxd.revision;
    if (!read(fxd, [&](BlockSource& in) { return fxdParams.Read(in, fxdRevision); }))
        return kLoadReadFailed;

    const Place data = Find(map, "DataPts");
    const bool dataRead = data.present && data.revision <= kMaxSorRevision;
    if (dataRead && !read(data, [&](BlockSource& in) { return dataPts.Read(in, 101); }))
        return kLoadReadFailed;

    const Place key = Find(map, "KeyEvents");
    if (key.present && key.revision <= kMaxSorRevision &&
        !read(key, [&](BlockSource& in) { return keyEvents.Read(in, 101); }))
        return kLoadReadFailed;

    const Place events = Find(map, "QMEvent");
    if (!plain && events.present && events.revision <= kMaxQMEventRevision &&
        !read(events, [&](BlockSource& in) { return qmEvent.Read(in, kMaxQMEventRevision); }))
        return kLoadReadFailed;

    const Place thresholds = Find(map, "Threshold");
    if (thresholds.present && !read(thresholds, [&](BlockSource& in) { return threshold.Read(in, 100); }))
        return kLoadReadFailed;

    const Place ext = Find(map, "QMExtended");
    if (ext.present && !read(ext, [&](BlockSource& in) { return extended.Read(in); }))
        return kLoadReadFailed;

    const Place lnk = Find(map, "LnkParams");
    if (lnk.present && lnk.revision <= kMaxSorRevision &&
        !read(lnk, [&](BlockSource& in) { return lnkParams.Read(in, 101); }))
        return kLoadReadFailed;

    // The maker's special block, in one of its three forms; which form also
    // says what the trace is.
    int32_t traceType = FileTraceType;
    bool specialRead = false;   // its bytes are to be interpreted
    bool specialStore = false;  // its store runs
    const Place specialInfo = Find(map, "QMSpecialInfo");
    if (!plain) {
        const Place mini = Find(map, "QMMiniSpecial");
        const Place older = Find(map, "QMSpecial");
        Place from;
        unsigned short variant = 0;
        if (mini.present) {
            traceType = TRACE_TYPE_MINI;
            from = mini;
            variant = mini.revision == 101 ? 1 : 0;
            specialRead = specialStore = true;
        } else if (specialInfo.present) {
            from = specialInfo;
            variant = specialInfo.revision;
            specialRead = specialStore = specialInfo.revision <= kMaxSpecialRevision;
        } else if (older.present) {
            traceType = TRACE_TYPE_MEASURED;
            from = older;
            variant = older.revision == 200 ? 1 : older.revision == 210 ? 2 : 0;
            specialRead = variant != 0;
            specialStore = true;
        } else {
            traceType = TRACE_TYPE_PLAIN_SOR;
        }
        if (specialRead && !read(from, [&](BlockSource& in) { return special.ReadBytes(in, variant); }))
            return kLoadReadFailed;
    }

    // --- Checks: what no store could make a trace of.
    if (fxdParams.GetNumPulseWidths() < 1 || fxdParams.GetPulseWidths().empty())
        return kLoadStoreFailed;
    // The distance scale divides by both.
    if (fxdParams.GetGroupIndex() == 0 || fxdParams.GetSampleDistance() == 0)
        return kLoadStoreFailed;
    if (dataRead && SamplesOf(dataPts) < 0)
        return kLoadStoreFailed;

    // --- Store phase 1: the parameter blocks.
    if (!dataRead)
        trace.SetNumPoints(kDefaultNumPoints, -1);
    if (genParams.Store() != 0 || supParams.Store() != 0 || fxdParams.Store() != 0)
        return kLoadStoreFailed;

    // --- Store phase 2.
    FileTraceType = traceType;
    MiniHw_st mini{};
    const bool fullSpecial = specialInfo.present && specialInfo.revision == kMaxSpecialRevision;
    if (FileTraceType != TRACE_TYPE_PLAIN_SOR && specialStore) {
        if (specialRead) {
            special.Interpret();
            // The trace takes the block's parameters: they must give a scale too.
            const RefIndex_st s0 = special.GetParameters().sectors[0];
            if (special.HasTrailer() && (s0.sampleDistance == 0 || s0.refractiveIndex == 0))
                return kLoadStoreFailed;
        }
        if (special.Store(fullSpecial ? 1 : 0) != 0)
            return kLoadStoreFailed;
        if (!fullSpecial) {
            trace.SetHorizontalOffset(0, -1);
            GetSpecialInfoAddr(-1)->word12 = 0;
            GetSpecialInfoAddr(-1)->word14 = 0;
        }
        hwData.GetMiniHW(&mini);
    } else {
        trace.SetHorizontalOffset(0, -1);
        GetSpecialInfoAddr(-1)->word12 = 0;
        GetSpecialInfoAddr(-1)->word14 = 0;
    }
    // A plain file times its events from its user offset, which becomes the
    // trace's distance origin. (The maker's files write none: their offset
    // is the special block's.)
    UserOffset userOffset;
    if (FileTraceType == TRACE_TYPE_PLAIN_SOR) {
        userOffset = UserOffset::OfFile(genParams.GetUserOffset(), params.GetRefrIndex(0));
        trace.SetHorizontalOffset(userOffset.position, -1);
    }

    const uint16_t dataRevision = data.present ? data.revision : 0;
    const bool makers = FileTraceType == TRACE_TYPE_MINI || FileTraceType == TRACE_TYPE_MEASURED;
    int16_t dataResult = 0;
    if (dataRevision == 101 || dataRevision == 110 || (dataRevision <= 100 && !makers))
        dataResult = dataPts.Store(1);
    else if (dataRevision == 100 && makers)
        dataResult = dataPts.Store(0);
    if (dataResult != 0)
        return kLoadStoreFailed;

    eventTable.RemoveOldEventTable();
    unsigned short count = 0;
    keyEvents.Store(firstEvent, &count, &eventTable, userOffset);
    if (FileTraceType != TRACE_TYPE_PLAIN_SOR)
        qmEvent.Store(firstEvent, count, events.present && events.revision == kMaxQMEventRevision ? 1 : 0);
    if (FileTraceType != TRACE_TYPE_MEASURED)
        WriterSoftwareRevision = 1.5;
    if (lnkParams.Store(&landmarks, &eventTable, fxdParams.GetGroupIndex(), userOffset) != 0 ||
        threshold.Store(&eventTable) != 0 || extended.Store() != 0)
        return kLoadStoreFailed;

    // A sample distance far from what range and points say is repaired.
    const uint16_t points = trace.GetNumPoints(-1);
    const int32_t start = params.GetStartValue(-1);
    const uint32_t stop = params.GetStopValue(-1);
    if (points > 0 && int64_t{stop} > int64_t{start}) {
        const double span = static_cast<uint32_t>(stop - static_cast<uint32_t>(start));
        const double expected = span / points * 1000.0;
        const double distance = params.GetSampleDistance(0, -1);
        // (A distance that rounds to 0, or lies beyond 32 bits, is none a
        // trace can have: left as it is.)
        if (expected + 0.5 >= 1.0 && expected + 0.5 < 4294967296.0 &&
            (distance < 0.75 * expected || distance > 1.3 * expected)) {
            params.SetSampleDistance(static_cast<uint32_t>(expected + 0.5), 0);
            params.FlushParameters();
        }
    }

    if (FileTraceType == TRACE_TYPE_MEASURED && mini.receiverBandwidth == 0)
        DeriveHwDataFromParameters();

    // A name the trace cannot carry would leave it named as the trace before.
    if (documentary.SetFilename(FileNamePart(path), -1) != 0)
        return kLoadStoreFailed;
    trace.SetTraceType(static_cast<trace_type>(FileTraceType));
    trace.SetTraceSaved(1);
    orl.PrecalcORL();
    transaction.Commit();
    return kLoadDone;
}

int16_t CDataObject::Load(const char* path, int flag)
{
    // The scan worker leaves the trace alone while it is replaced.
    SendEvent(EV_STOP_SCAN);
    CBellcore bellcore;
    const int16_t result = bellcore.Load(path, flag);
    // Only a load that worked is recorded: played back, a failed one would
    // end the macro with an error.
    if (result == kLoadDone)
        WriteMacroLine(ML_LOAD, {path ? path : ""});
    return result;
}
