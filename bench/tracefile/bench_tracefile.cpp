// Costs of the trace files as the user meets them: loading and saving a
// trace of 16,000 points with 20 events (the open and save dialogs), each
// against the plain read or write of the same bytes in the same run, and
// the file browser's summaries of a folder of 500 trace files.
//
// The data folder lies on a memory file system where there is one: reads
// then come from memory as they do from a warm disk cache, and the save's
// fsyncs cost nothing, so the figures are the program's own work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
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

bool SaveBenchFile()
{
    PutTrace();
    return CDataObject().Save("BENCH.SOR", 0) == 0;
}

std::vector<char> FileBytes(const char* name)
{
    std::vector<char> bytes(std::filesystem::file_size(name));
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        bytes.clear();
    if (fd >= 0)
        close(fd);
    return bytes;
}

// The floor of a load: open the file, read its bytes in one piece, close.
void PlainRead(benchmark::State& state)
{
    if (!SaveBenchFile()) {
        state.SkipWithError("cannot save the trace");
        return;
    }
    const std::size_t size = std::filesystem::file_size("BENCH.SOR");
    std::vector<char> buffer(size);
    for (auto _ : state) {
        const int fd = open("BENCH.SOR", O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd >= 0 ? read(fd, buffer.data(), buffer.size()) : -1;
        if (fd >= 0)
            close(fd);
        if (got != static_cast<ssize_t>(size)) {
            state.SkipWithError("the read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(PlainRead)->Unit(benchmark::kMicrosecond);

// The bench file saved, then one trace-file operation after the other; the
// bytes per run are those of the file the operation reads or writes.
template <typename Operation>
void TraceFileOperation(benchmark::State& state, const char* file, const char* failure, Operation operation)
{
    if (!SaveBenchFile()) {
        state.SkipWithError("cannot save the trace");
        return;
    }
    CDataObject base;
    for (auto _ : state) {
        if (operation(base) != 0) {
            state.SkipWithError(failure);
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(file)));
}

void LoadTrace(benchmark::State& state)
{
    TraceFileOperation(state, "BENCH.SOR", "the load failed",
                       [](CDataObject& base) { return base.Load("BENCH.SOR", 0); });
}
BENCHMARK(LoadTrace)->Unit(benchmark::kMicrosecond);

// The floor of a save: create the file, write the same bytes in one piece, close.
void PlainWrite(benchmark::State& state)
{
    if (!SaveBenchFile()) {
        state.SkipWithError("cannot save the trace");
        return;
    }
    const std::vector<char> bytes = FileBytes("BENCH.SOR");
    for (auto _ : state) {
        const int fd = open("PLAIN.SOR", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const ssize_t put = fd >= 0 ? write(fd, bytes.data(), bytes.size()) : -1;
        if (fd < 0 || close(fd) != 0 || put != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(PlainWrite)->Unit(benchmark::kMicrosecond);

void SaveTrace(benchmark::State& state)
{
    TraceFileOperation(state, "SAVED.SOR", "the save failed",
                       [](CDataObject& base) { return base.Save("SAVED.SOR", 0); });
}
BENCHMARK(SaveTrace)->Unit(benchmark::kMicrosecond);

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

// The console's table, and after it each trace-file operation against its
// floor from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::pair<const char*, const char*> pairs[] = {{"LoadTrace", "PlainRead"}, {"SaveTrace", "PlainWrite"}};
        for (const auto& [what, floor] : pairs) {
            const auto a = m_times.find(what), b = m_times.find(floor);
            if (a != m_times.end() && b != m_times.end() && b->second > 0)
                std::printf("%s / %s: %.1f\n", what, floor, a->second / b->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv)
{
    // The instrument's folder on a memory file system when there is one
    // (see above): it is made where TMPDIR names.
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 1);
    const benchsupport::Instrument instrument;
    if (!instrument.Ready())
        return 2;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
