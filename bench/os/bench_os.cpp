// Costs of the named objects on the data model's hot paths: taking and
// releasing a record lock, and how fast a set event wakes another process.
#include "bench/support/instrument.h"
#include "platform/os/event.h"
#include "platform/os/mutex.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <linux/futex.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

const benchsupport::Instrument g_instrument;

// An uncontended lock and unlock of a record mutex: with the data model's
// 1000 ms time-out (range(0) == 1000) and without one (0: a plain lock of the
// same robust mutex, the floor).
void MutexLockUnlock(benchmark::State& state)
{
    auto m = os::Mutex::OpenOrCreate("__MarkerMutex");
    if (!m) {
        state.SkipWithError("no mutex");
        return;
    }
    const auto timeout = state.range(0) == 0 ? os::kInfinite : std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        if (m->Lock(timeout) != os::LockResult::Acquired) {
            state.SkipWithError("lock failed");
            break;
        }
        m->Unlock();
    }
}
BENCHMARK(MutexLockUnlock)->Arg(0)->Arg(1000);

// Both in one run, interleaved in batches so that the machine's load falls
// on both alike: the time-out lock against the plain lock.
void MutexTimedAgainstPlain(benchmark::State& state)
{
    auto m = os::Mutex::OpenOrCreate("__MarkerMutex");
    if (!m) {
        state.SkipWithError("no mutex");
        return;
    }
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 1000;
    std::chrono::duration<double, std::nano> plain{}, timed{};
    auto batch = [&](std::chrono::milliseconds timeout) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            if (m->Lock(timeout) == os::LockResult::Acquired)
                m->Unlock();
        }
        return Clock::now() - start;
    };
    for (auto _ : state) {
        plain += batch(os::kInfinite);
        timed += batch(1000ms);
    }
    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["plain_ns"] = plain.count() / n;
    state.counters["timed_ns"] = timed.count() / n;
    state.counters["timed_per_plain"] = timed.count() / plain.count();
}
BENCHMARK(MutexTimedAgainstPlain);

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

// The floor of a set-to-wake hop: the same ping-pong on two bare futex words
// in memory shared with a forked process, nothing around them.
void RawFutexPingPong(benchmark::State& state)
{
    auto* words = static_cast<std::atomic<uint32_t>*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (words == MAP_FAILED) {
        state.SkipWithError("no shared page");
        return;
    }
    std::atomic<uint32_t>& ping = words[0];
    std::atomic<uint32_t>& pong = words[16];   // another cache line
    std::atomic<uint32_t>& quit = words[32];
    auto wait = [](std::atomic<uint32_t>& w, uint32_t seen) {
        while (w.load() == seen)
            syscall(SYS_futex, &w, FUTEX_WAIT, seen, nullptr, nullptr, 0);
    };
    auto wake = [](std::atomic<uint32_t>& w) {
        w.fetch_add(1);
        syscall(SYS_futex, &w, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    };
    const pid_t partner = fork();
    if (partner == 0) {
        uint32_t seen = 0;
        for (;;) {
            wait(ping, seen);
            seen = ping.load();
            if (quit.load())
                break;
            wake(pong);
        }
        _exit(0);
    }
    uint32_t seen = 0;
    for (auto _ : state) {
        wake(ping);
        wait(pong, seen);
        seen = pong.load();
    }
    quit.store(1);
    wake(ping);
    int status = 0;
    waitpid(partner, &status, 0);
    munmap(words, 4096);
    state.counters["one_wake"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RawFutexPingPong)->UseRealTime();

// Voluntary context switches of a process so far: each wake of a sleeping
// wait is one; and its processor time in clock ticks.
struct Activity {
    long switches = 0;
    long ticks = 0;
};
Activity ActivityOf(pid_t pid)
{
    Activity a;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            a.switches = std::stol(line.substr(line.find(':') + 1));
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            a.ticks += std::stol(field);   // utime, stime
    }
    return a;
}

// An idle process waiting on 37 events, as the user interface does, while
// another process sets and resets an event it does not wait on, 2000 times
// with a pause of 200 us (a trace event of another subscriber comes 20 times
// a second in a measurement). The counters: how often the idle one woke per
// set (0 when nothing spurious reaches it) and the processor time it spent.
void IdleWaiterWakes(benchmark::State& state)
{
    constexpr int kSets = 2000;
    auto busy = os::Event::OpenOrCreate("busy");
    auto quit = os::Event::OpenOrCreate("quit");
    quit->Reset();
    const pid_t idle = fork();
    if (idle == 0) {
        std::vector<os::Event> mine;
        for (int i = 0; i < 36; ++i)
            mine.push_back(std::move(*os::Event::OpenOrCreate("idle" + std::to_string(i))));
        std::vector<os::Event*> list{&*quit};
        for (auto& e : mine)
            list.push_back(&e);
        os::WaitAny(list, os::kInfinite);
        _exit(0);
    }
    usleep(200000);   // until it sleeps in its wait
    double wakes = 0, ticks = 0;
    int64_t sets = 0;
    for (auto _ : state) {
        const Activity before = ActivityOf(idle);
        for (int i = 0; i < kSets; ++i) {
            busy->Set();
            busy->Reset();
            usleep(200);
        }
        usleep(20000);   // wakes still on their way
        const Activity after = ActivityOf(idle);
        wakes += static_cast<double>(after.switches - before.switches);
        ticks += static_cast<double>(after.ticks - before.ticks);
        sets += kSets;
    }
    quit->Set();
    int status = 0;
    waitpid(idle, &status, 0);
    state.counters["wakes_per_set"] = wakes / static_cast<double>(sets);
    state.counters["idle_cpu_us_per_set"] = ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK)) / static_cast<double>(sets);
}
BENCHMARK(IdleWaiterWakes)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
