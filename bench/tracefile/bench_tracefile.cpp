// Costs of the trace files as the user meets them: loading and saving a
// trace of 16,000 points with 20 events in the traces folder (the open and
// save dialogs), each against the plain read or write of the same bytes in
// the same folder and run, and the file browser's summaries of a folder of
// 500 trace files. Saves go into folders that hold 0, 500 or 5,000 other
// files, over a file of the same name or under a new one. Goals: a load at
// most 5 times its plain read, a save at most 3 times its plain write,
// whatever the folder holds.
//
// The data folder lies on a memory file system where there is one: reads
// then come from memory as they do from a warm disk cache, and the save's
// fsyncs cost nothing, so the figures are the program's own work.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/bellcore.h"
#include "bench/support/instrument.h"
#include "platform/os/paths.h"

namespace {

constexpr uint16_t kPoints = 16000;
constexpr int kEvents = 20;
constexpr int kFolderFiles = 500;
constexpr const char* kBenchFile = "C:\\QM6203\\TRACES\\BENCH.SOR";

std::string Native(const std::string& instrumentPath)
{
    return *os::MapPath(instrumentPath);
}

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
    CDocumentary().SetTimeDate(1798720000);   // a measurement's time, as every measured trace has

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
    std::filesystem::create_directories(Native("C:\\QM6203\\TRACES"));
    return CDataObject().Save(kBenchFile, 0) == 0;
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
    const std::string file = Native(kBenchFile);
    const std::size_t size = std::filesystem::file_size(file);
    std::vector<char> buffer(size);
    for (auto _ : state) {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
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

// A folder of the instrument's with `others` files beside what a benchmark
// writes there (links to one file: a folder's size is its names), its path
// with a trailing backslash.
std::string FolderOf(int others)
{
    namespace fs = std::filesystem;
    const std::string folder = "C:\\QM6203\\FOLDER" + std::to_string(others) + "\\";
    const std::string native = Native(folder);
    fs::create_directories(native);
    const std::string first = native + "/OTHER0000.SOR";
    if (!fs::exists(first))
        std::ofstream(first) << "another file";
    for (int i = 1; i < others; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/OTHER%04d.SOR", i);
        if (!fs::exists(native + name))
            fs::create_hard_link(first, native + name);
    }
    return folder;
}

void LoadTrace(benchmark::State& state)
{
    if (!SaveBenchFile()) {
        state.SkipWithError("cannot save the trace");
        return;
    }
    CDataObject base;
    for (auto _ : state) {
        if (base.Load(kBenchFile, 0) != 0) {
            state.SkipWithError("the load failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(Native(kBenchFile))));
}
BENCHMARK(LoadTrace)->Unit(benchmark::kMicrosecond);

// The floor of a save: create the file, write the same bytes in one piece,
// close; in the folder the save writes into. Arg: other files in it.
void PlainWrite(benchmark::State& state)
{
    if (!SaveBenchFile()) {
        state.SkipWithError("cannot save the trace");
        return;
    }
    const std::vector<char> bytes = FileBytes(Native(kBenchFile).c_str());
    const std::string file = Native(FolderOf(static_cast<int>(state.range(0))) + "PLAIN.SOR");
    for (auto _ : state) {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const ssize_t put = fd >= 0 ? write(fd, bytes.data(), bytes.size()) : -1;
        if (fd < 0 || close(fd) != 0 || put != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(PlainWrite)->Arg(0)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// A save over the file of the same name. Arg: other files in the folder.
void SaveTrace(benchmark::State& state)
{
    if (!SaveBenchFile()) {
        state.SkipWithError("cannot save the trace");
        return;
    }
    const std::string path = FolderOf(static_cast<int>(state.range(0))) + "SAVED.SOR";
    CDataObject base;
    for (auto _ : state) {
        if (base.Save(path.c_str(), 0) != 0) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(Native(path))));
}
BENCHMARK(SaveTrace)->Arg(0)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// A save under a name the folder does not hold yet (removed again outside
// the time, which is the save's alone). Arg: other files in the folder.
void SaveNewName(benchmark::State& state)
{
    if (!SaveBenchFile()) {
        state.SkipWithError("cannot save the trace");
        return;
    }
    const std::string folder = FolderOf(static_cast<int>(state.range(0)));
    CDataObject base;
    int64_t n = 0;
    for (auto _ : state) {
        const std::string path = folder + "NEW" + std::to_string(++n % 100000) + ".SOR";
        const auto start = std::chrono::steady_clock::now();
        const int16_t result = base.Save(path.c_str(), 0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (result != 0) {
            state.SkipWithError("the save failed");
            break;
        }
        std::filesystem::remove(Native(path));
    }
}
BENCHMARK(SaveNewName)->Arg(0)->Arg(500)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The browser reads every file of the folder it shows.
void SummariesOfAFolder(benchmark::State& state)
{
    namespace fs = std::filesystem;
    PutTrace();
    fs::create_directories("C/QM6203/BROWSE");
    if (CDataObject().Save("C:\\QM6203\\BROWSE\\T000.SOR", 0) != 0) {
        state.SkipWithError("cannot save the trace");
        return;
    }
    for (int i = 1; i < kFolderFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "C/QM6203/BROWSE/T%03d.SOR", i);
        fs::copy_file("C/QM6203/BROWSE/T000.SOR", name, fs::copy_options::overwrite_existing);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("C/QM6203/BROWSE"))
        names.push_back("C:\\QM6203\\BROWSE\\" + entry.path().filename().string());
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
        const std::pair<const char*, const char*> pairs[] = {
            {"LoadTrace", "PlainRead"},          {"SaveTrace/0", "PlainWrite/0"},
            {"SaveTrace/500", "PlainWrite/500"}, {"SaveTrace/5000", "PlainWrite/5000"},
            {"SaveNewName/0/manual_time", "PlainWrite/0"},
            {"SaveNewName/500/manual_time", "PlainWrite/500"},
            {"SaveNewName/5000/manual_time", "PlainWrite/5000"},
        };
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
