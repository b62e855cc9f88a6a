// From a data-model event set in another process to its handling on the
// user interface's thread: the waiter thread wakes, posts to the event loop,
// and the loop handles the event (goal: under 1 ms). Its floor is the wake of
// a plain wait on an event of the other process, without the loop.
#include "bench/support/instrument.h"
#include "platform/os/event.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/app/shippeddata.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t NowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

struct Shared {
    std::atomic<int64_t> setAt{0};   // when the other process set the event
};

Shared* g_shared = nullptr;
int g_commands = -1;
std::optional<os::Event> g_floor;

// The user interface, noting when it handled the message line's event.
class TimedApp : public COtdrApp {
public:
    void OnDataEvent(uint16_t index) override
    {
        COtdrApp::OnDataEvent(index);
        if (index == kWaitMessageLine) {
            handledAt = NowNs();
            handled = true;
        }
    }
    int64_t handledAt = 0;
    bool handled = false;
};
TimedApp* g_app = nullptr;

void Ask(char command)
{
    if (write(g_commands, &command, 1) != 1)
        std::abort();
}

void BM_EventUntilHandledOnTheUiThread(benchmark::State& state)
{
    for (auto _ : state) {
        g_app->handled = false;
        Ask('e');
        while (!g_app->handled)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime((g_app->handledAt - g_shared->setAt.load()) / 1e9);
    }
    state.counters["goal_ms"] = 1;
}
BENCHMARK(BM_EventUntilHandledOnTheUiThread)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_FloorPlainWaitOnAnotherProcessesEvent(benchmark::State& state)
{
    for (auto _ : state) {
        Ask('f');
        g_floor->Wait(os::kInfinite);
        const int64_t woke = NowNs();
        g_floor->Reset();
        state.SetIterationTime((woke - g_shared->setAt.load()) / 1e9);
    }
}
BENCHMARK(BM_FloorPlainWaitOnAnotherProcessesEvent)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The other process: sets the event it is asked for, noting the time first.
int Child(int commands)
{
    auto line = os::Event::OpenOrCreate("__ShowMessageLine");
    auto floor = os::Event::OpenOrCreate("bench_floor");
    if (!line || !floor)
        return 2;
    char c = 0;
    while (read(commands, &c, 1) == 1 && c != 'q') {
        g_shared->setAt.store(NowNs());
        (c == 'e' ? *line : *floor).Set();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const benchsupport::Instrument instrument;
    if (!instrument.Ready())
        return 2;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return 1;
    g_shared = new (page) Shared;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 1;
    // Before any thread of ours exists.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[1]);
        _exit(Child(pipeFds[0]));
    }
    close(pipeFds[0]);
    g_commands = pipeFds[1];

    int qargc = 1;
    char name[] = "bench_talvern_data_event";
    char* qargv[] = {name, nullptr};
    QApplication qapp(qargc, qargv);
    InstallShippedData(nullptr);
    g_floor = os::Event::OpenOrCreate("bench_floor");
    TimedApp app;
    g_app = &app;
    if (!app.InitInstance())
        return 1;
    app.StartLoop();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Ask('q');
    waitpid(child, nullptr, 0);
    app.EndLoop();
    return 0;
}
