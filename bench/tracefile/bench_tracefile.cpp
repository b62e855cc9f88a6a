// Costs of the trace files as the user meets them: loading a trace of
// 16,000 points with 20 events (the open dialog's choice), and the file
// browser's summaries of a folder of 500 trace files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/bellcore.h"
#include "bench/support/instrument.h"

namespace {

constexpr uint16_t kPoints = 16000;
constexpr int kEvents = 20;
constexpr int kFolderFiles = 500;

// A measured trace of 16,000 points and 20 events in the current slot.
void PutTrace()
{
    CMeasParameters params;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    MeasParameters_st p{};
    p.stopValue = 32000000;
    p.pulseWidth = 1000;
    p.wavelength = 1550;
    p.sectors[0] = {0, 0, 146800, 51500, 2000000};
    p.sectors[1].startIndex = kSectorEndMark;
    p.measState = MEAS_STATE_AVERAGING;
    p.autoMeasurement = AUTO_MEAS_MANUAL;
    p.optimization = OPT_STANDARD;
    params.SetParameters(&p, slot);
    params.UpDate();
    std::vector<uint16_t> samples(kPoints);
    for (uint16_t i = 0; i < kPoints; ++i)
        samples[i] = static_cast<uint16_t>(50000 - i * 2 + (i * 7919) % 31);
    CTraceHandle trace;
    trace.SetTrace(samples.data(), kPoints, slot);
    trace.SetTraceType(TRACE_TYPE_MEASURED);

    CLengthInfo scale;
    scale.Init(0, 32000000, kPoints, params.GetRefIndexesPointer(-1));
    std::vector<EventDesc_st> events(kEvents);
    for (int k = 0; k < kEvents; ++k) {
        EventDesc_st& e = events[k];
        e.index = static_cast<uint16_t>(300 + 750 * k);
        e.position = scale.GetPositionFromIndex(e.index);
        e.type = k == kEvents - 1 ? EVENT_FIBER_END : k % 3 == 0 ? EVENT_REFLECTIVE : EVENT_LOSS;
        e.flags = uint32_t{EVFLAG_DETECTED} | (e.type != EVENT_LOSS ? uint32_t{EVFLAG_REFLECTIVE} : 0u);
        e.attenuation = k == kEvents - 1 ? 0 : 200;
        e.spliceLoss = 150;
        e.returnLoss = e.type != EVENT_LOSS ? 40000 : 0;
        e.cumulativeLoss = 400 * k;
        e.reflex = {static_cast<uint16_t>(e.index - 4), e.index, static_cast<uint16_t>(e.index + 3)};
        e.splice = {static_cast<uint16_t>(e.index - 40), static_cast<uint16_t>(e.index - 3),
                    static_cast<uint16_t>(e.index + 8), static_cast<uint16_t>(e.index + 60)};
    }
    CEventTable().CopyEventsToSharedMem(events.data(), kEvents);
}

void LoadTrace(benchmark::State& state)
{
    PutTrace();
    if (CDataObject().Save("BENCH.SOR", 0) != 0) {
        state.SkipWithError("cannot save the trace");
        return;
    }
    CDataObject base;
    for (auto _ : state) {
        if (base.Load("BENCH.SOR", 0) != 0) {
            state.SkipWithError("the load failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size("BENCH.SOR")));
}
BENCHMARK(LoadTrace)->Unit(benchmark::kMillisecond);

// The browser reads every file of the folder it shows.
void SummariesOfAFolder(benchmark::State& state)
{
    namespace fs = std::filesystem;
    PutTrace();
    fs::create_directories("C/QM6203/TRACES");
    if (CDataObject().Save("C:\\QM6203\\TRACES\\T000.SOR", 0) != 0) {
        state.SkipWithError("cannot save the trace");
        return;
    }
    for (int i = 1; i < kFolderFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "C/QM6203/TRACES/T%03d.SOR", i);
        fs::copy_file("C/QM6203/TRACES/T000.SOR", name, fs::copy_options::overwrite_existing);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("C/QM6203/TRACES"))
        names.push_back("C:\\QM6203\\TRACES\\" + entry.path().filename().string());
    for (auto _ : state) {
        int shown = 0;
        for (const std::string& name : names) {
            FileInfo_st info;
            shown += CBellcore::GetQMFileInfo(name.c_str(), &info) != FILETYPE_UNREADABLE;
        }
        if (shown != kFolderFiles) {
            state.SkipWithError("a summary is missing");
            break;
        }
    }
    state.counters["per_file"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFolderFiles,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SummariesOfAFolder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv);
}
