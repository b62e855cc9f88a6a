// Fuzz target of trace-file loading and the file browser's summary.
//
// Each input is written as a file and given to GetQMFileInfo and to Load,
// with and without the check-sum test; an input in the older format also
// with its check value made right, as that format has no way past a wrong
// one. A load that fails must leave the current trace exactly as it was; a
// load that succeeds must survive round trips: each save loads back with
// the same samples and numbers of events and landmarks, and saving the
// loaded trace again gives the same file (RoundTrip) - for traces whose
// distances the file's fields can carry (Representable). Any difference
// aborts (a finding, like a sanitizer's).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dravisk/analysis/orl.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/bellcore.h"
#include "dravisk/tracefile/crc16.h"
#include "dravisk/tracefile/tracefilestate.h"
#include "fuzz/fuzz_support.h"

namespace {

// The record as the load sees it, set to one fixed state before each load.
class Record : public CDataObject {
public:
    Record() : CDataObject(0) {}

    void Reset()
    {
        SharedMemory_st* base = getBaseOfSharedMemAddr();
        const uint16_t slot = GetCurrentTrace();
        std::memset(static_cast<void*>(GetSlotTable()[slot]), 0, sizeof(TraceSlot_st));
        std::memset(base->secondSamples, 0, sizeof base->secondSamples);
        base->traceValid = 0;
        std::memset(static_cast<void*>(&base->workParams), 0, sizeof base->workParams);
        std::memset(static_cast<void*>(&base->miniHw[slot]), 0, sizeof(MiniHw_st));
        std::memset(static_cast<void*>(&base->miniParams[slot]), 0, sizeof(MiniParameters_st));
        FileTraceType = 1;
        WriterSoftwareRevision = 0.0;
        FileDistanceUnit = 0;
        COrl().InvalidateData();
    }

    // Everything a load may change.
    std::vector<uint8_t> Image() const
    {
        const SharedMemory_st* base = getBaseOfSharedMemAddr();
        const uint16_t slot = GetCurrentTrace();
        std::vector<uint8_t> out;
        auto add = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        add(GetSlotTable()[slot], sizeof(TraceSlot_st));
        add(base->secondSamples, sizeof base->secondSamples);
        add(&base->traceValid, sizeof base->traceValid);
        add(&base->workParams, sizeof base->workParams);
        add(base->savedSectors, sizeof base->savedSectors);
        add(&base->miniHw[slot], sizeof(MiniHw_st));
        add(&base->miniParams[slot], sizeof(MiniParameters_st));
        return out;
    }
};

using fuzz::Finding;

std::vector<uint8_t> Read(const char* name)
{
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Trace {
    std::vector<uint16_t> samples;
    uint16_t events = 0;
    uint16_t landmarks = 0;

    static Trace Current()
    {
        Trace t;
        CTraceHandle trace;
        t.samples.assign(kMaxSamples, 0);
        if (trace.GetTrace(t.samples.data(), -1) != 0)
            Finding("the samples cannot be read");
        t.samples.resize(trace.GetNumPoints(-1));
        t.events = CEventTable().GetNumberOfEvents(-1);
        t.landmarks = CLandmarkTable().GetNumberOfLandmarks(-1);
        return t;
    }
    bool operator==(const Trace&) const = default;
};

bool Same(const char* first, const char* second)
{
    return Read(first) == Read(second);
}

// Whether the file's fields can carry the trace: its distances are one-way
// times in unsigned 100 ps, so positions must not be negative, and a group
// index outside 1.0 .. 3.0 (which no fibre has) can put them beyond 32 bits;
// the laser's wavelength is a signed 16-bit number of 0.1 nm, and one below
// 5000 is read as nanometres.
bool Representable()
{
    const uint32_t r0 = CMeasParameters().GetRefrIndex(0);
    if (r0 < 100000 || r0 > 300000)
        return false;
    const uint16_t laser = CHwData().GetLaserWavelength(-1);
    if (laser < 500 || laser > 3276)
        return false;
    CEventTable table;
    const EventDesc_st* events = table.GetFirstEvent(-1);
    for (uint16_t i = 0; i < table.GetNumberOfEvents(-1); ++i)
        if (events[i].position < 0)
            return false;
    CLandmarkTable landmarks;
    const RefEvent_st* marks = landmarks.GetMemoryPointer(-1);
    for (uint16_t i = 0; i < landmarks.GetNumberOfLandmarks(-1); ++i)
        if (marks[i].position < 0)
            return false;
    return true;
}

// Saves the current trace as `name`, loads it back and checks that the
// samples, events and landmarks came back.
void SaveAndLoad(Record& record, const char* name, int oldLayout)
{
    const Trace before = Trace::Current();
    // One name in every save: the load names the trace after its file.
    CDocumentary().SetFilename("RT.SOR", -1);
    if (CDataObject().Save(name, oldLayout) != 0)
        Finding("a loaded trace with samples cannot be saved");
    record.Reset();
    if (const int16_t result = CBellcore().Load(name, 0); result != 0) {
        std::fprintf(stderr, "fuzz_load: result %d\n", result);
        Finding("this program's own file is refused");
    }
    if (!(Trace::Current() == before))
        Finding("samples, events or landmarks differ after a save and a load");
}

// An accepted file survives saving and loading: every load gives back the
// samples and the numbers of events and landmarks, and the saves come to
// rest. The first saves may bring a file into the form this program writes
// (texts of odd length, distances on the file's 100 ps grid, key events
// that agree with the maker's event block, what follows from that); a
// value that changes with every save is a finding. (That a file of this
// program saves into the same file at once is the load tests' round trip.)
constexpr int kCyclesToRest = 4;

void RoundTrip(Record& record, int oldLayout)
{
    if (CTraceHandle().GetNumPoints(-1) == 0)
        return;  // nothing to save (104)
    if (!Representable()) {
        // Still saved and loaded, for the sanitizers; nothing compared.
        CDataObject().Save("RT0.SOR", oldLayout);
        record.Reset();
        CBellcore().Load("RT0.SOR", 0);
        return;
    }
    const char* names[2] = {"RT0.SOR", "RT1.SOR"};
    SaveAndLoad(record, names[0], oldLayout);
    for (int cycle = 1; cycle <= kCyclesToRest; ++cycle) {
        SaveAndLoad(record, names[cycle % 2], oldLayout);
        if (Same(names[0], names[1]))
            return;
    }
    const std::vector<uint8_t> a = Read(names[0]), b = Read(names[1]);
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    std::fprintf(stderr, "fuzz_load: saves of %zu and %zu bytes still differ from byte %zu after %d cycles\n",
                 a.size(), b.size(), at, kCyclesToRest);
    Finding("the saves of a loaded trace do not come to rest");
}

void LoadAll(Record& record, const char* name, int oldLayout)
{
    FileInfo_st info;
    std::memset(&info, 0xA5, sizeof info);
    CBellcore::GetQMFileInfo(name, &info);

    for (int ignoreChecksum : {0, 1}) {
        record.Reset();
        const std::vector<uint8_t> before = record.Image();
        const int16_t result = CBellcore().Load(name, ignoreChecksum);
        if (result != 0) {
            if (record.Image() != before)
                Finding("a refused file changed the trace");
            continue;
        }
        RoundTrip(record, oldLayout);
    }
}

// The older format has no way past a wrong check value: an input that
// looks like one is also given with the check value it needs, so that what
// follows the check is reached as well.
bool SealedAsOlderFormat(const uint8_t* data, std::size_t size)
{
    if (size < 10001 || data[0] != 0x0D || data[1] != 0xFC || std::memcmp(data + 9997, "6190", 4) != 0)
        return false;
    fuzz::WriteFile("FUZZ.DAT", data, size);
    FILE* f = std::fopen("FUZZ.DAT", "r+b");
    uint16_t check = 0;
    if (!f || !CalcLegacyFileCrc(f, check))
        Finding("cannot seal the input file");
    const uint8_t tail[2] = {static_cast<uint8_t>(check >> 8), static_cast<uint8_t>(check)};
    if (std::fseek(f, -2, SEEK_END) != 0 || std::fwrite(tail, 1, 2, f) != 2 || std::fclose(f) != 0)
        Finding("cannot seal the input file");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    static Record record;
    fuzz::WriteFile("FUZZ.SOR", data, size);
    LoadAll(record, "FUZZ.SOR", static_cast<int>(size % 2));
    if (SealedAsOlderFormat(data, size))
        LoadAll(record, "FUZZ.DAT", static_cast<int>(size % 2));
    return 0;
}
