// Starting a macro: PlayMacro until the macro thread has run the file's
// first line (its frame operation queued for the user interface), goal
// under 10 ms. The pauses the player takes on purpose (1000 ms before the
// label scan, 200 ms before each line) run on a clock that skips them: the
// goal is the work, not the waits. Its floor: a thread started that opens
// the same file, reads its first line and wakes the starter.
#include "bench/support/instrument.h"
#include "dravisk/model/dataobject.h"
#include "platform/os/macro_stream.h"
#include "platform/os/paths.h"
#include "talvern/shell/macro/macroplayer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kMacro = "C:\\QM6203\\MACROS\\BENCH.MAC";

class QuietHost : public CMacroHost {
public:
    void FrameOperation(MacroFrameOp, int32_t) override {}
    bool IsPrinting() override { return false; }
    void AddMessage(uint16_t) override {}
    void RemoveMessage(uint16_t) override {}
    void ShowMessageText(const std::string&) override {}
    void SimulateKey(uint16_t, bool) override {}
    void PushMacroContext() override {}
    void PopMacroContext() override {}
    void OpenBox(const std::string&, const std::string&, std::function<void()> closed) override { closed(); }
};

// A signal from another thread.
class Signal {
public:
    void Set()
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_cv.notify_all();
    }
    void WaitAndClear()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_set; });
        m_set = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

std::string WriteMacro()
{
    const std::string local = *os::MapPath(kMacro);
    std::filesystem::create_directories(std::filesystem::path(local).parent_path());
    std::ofstream(local, std::ios::binary) << "SETEVENTBAR 1\r\nREM the rest of a macro\r\nEND";
    return local;
}

void BM_PlayMacroUntilTheFirstLineRan(benchmark::State& state)
{
    WriteMacro();
    CDataObject().SetErrorNumber(0);
    QuietHost host;
    CInstantMacroClock clock;
    CMacroPlayer player(host, clock);
    Signal firstLine;
    // The first line's frame operation is the first thing the thread queues.
    std::atomic<bool> seen{false};
    player.Control().SetWake([&] {
        if (!seen.exchange(true))
            firstLine.Set();
    });
    for (auto _ : state) {
        seen = false;
        if (player.PlayMacro(kMacro) != 0) {
            state.SkipWithError("the macro did not start");
            break;
        }
        firstLine.WaitAndClear();
        state.PauseTiming();
        while (player.Playing() || player.Control().HasQueued())
            player.Drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayMacroUntilTheFirstLineRan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorThreadReadsTheFirstLine(benchmark::State& state)
{
    const std::string local = WriteMacro();
    Signal firstLine;
    for (auto _ : state) {
        std::thread reader([&] {
            auto file = os::MacroStream::Open(local, os::MacroStream::Mode::Read);
            benchmark::DoNotOptimize(file->ReadLine(128));
            firstLine.Set();
        });
        firstLine.WaitAndClear();
        state.PauseTiming();
        reader.join();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FloorThreadReadsTheFirstLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv);
}
