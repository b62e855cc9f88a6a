// Costs of the named objects on the data model's hot paths: taking and
// releasing a record lock, and how fast a set event wakes another process.
#include "platform/os/event.h"
#include "platform/os/instance.h"
#include "platform/os/mutex.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A namespace of our own, removed at the end.
struct BenchInstance {
    BenchInstance()
    {
        const std::string name = "bench" + std::to_string(getpid());
        setenv("OTDR_INSTANCE", name.c_str(), 1);
    }
    ~BenchInstance()
    {
        if (auto folder = os::InstanceFolder()) {
            std::error_code ec;
            std::filesystem::remove_all(*folder, ec);
        }
    }
} g_instance;

void MutexLockUnlock(benchmark::State& state)
{
    auto m = os::Mutex::OpenOrCreate("__MarkerMutex");
    if (!m) {
        state.SkipWithError("no mutex");
        return;
    }
    for (auto _ : state) {
        if (m->Lock(1000ms) != os::LockResult::Acquired) {
            state.SkipWithError("lock failed");
            break;
        }
        m->Unlock();
    }
}
BENCHMARK(MutexLockUnlock);

void LockGuardScope(benchmark::State& state)
{
    auto m = os::Mutex::OpenOrCreate("__MarkerMutex");
    for (auto _ : state) {
        os::LockGuard guard(*m, 1000ms);
        benchmark::DoNotOptimize(guard.Held());
    }
}
BENCHMARK(LockGuardScope);

void SetWithoutWaiters(benchmark::State& state)
{
    auto e = os::Event::OpenOrCreate("__ZoomedInOut");
    for (auto _ : state) {
        e->Set();
        e->Reset();
    }
}
BENCHMARK(SetWithoutWaiters);

// Ping-pong with a forked process: we set "ping", it wakes, resets it and sets
// "pong", which wakes us. One iteration is two set->wake hops; the counter
// gives the time of one. With range(0) > 1 the partner waits with WaitAny on
// that many events, "ping" last, as the user interface waits on its 37.
void EventSetToWake(benchmark::State& state)
{
    const int watched = static_cast<int>(state.range(0));
    auto ping = os::Event::OpenOrCreate("ping");
    auto pong = os::Event::OpenOrCreate("pong");
    auto quit = os::Event::OpenOrCreate("quit");
    ping->Reset();
    pong->Reset();
    quit->Reset();
    const pid_t partner = fork();
    if (partner == 0) {
        std::vector<os::Event> others;
        for (int i = 0; i + 2 < watched; ++i)
            others.push_back(std::move(*os::Event::OpenOrCreate("idle" + std::to_string(i))));
        std::vector<os::Event*> list;
        list.push_back(&*quit);
        for (auto& e : others)
            list.push_back(&e);
        list.push_back(&*ping);
        for (;;) {
            if (watched > 1) {
                const auto r = os::WaitAny(list, os::kInfinite);
                if (r.index == 0)
                    break;
            } else {
                ping->Wait(os::kInfinite);
                if (quit->IsSet())
                    break;
            }
            ping->Reset();
            pong->Set();
        }
        _exit(0);
    }
    for (auto _ : state) {
        ping->Set();
        pong->Wait(os::kInfinite);
        pong->Reset();
    }
    quit->Set();
    ping->Set();
    int status = 0;
    waitpid(partner, &status, 0);
    state.counters["one_wake"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(EventSetToWake)->Arg(1)->Arg(37)->UseRealTime();

}  // namespace
