// A child process for the named-object tests. Its arguments are commands run
// in order; results go back to the test as report lines.
//
//   shm NAME SIZE [file=PATH] open shared memory         -> "shm created=0|1"
//   poke OFFSET VALUE      u32 into the last memory
//   peek OFFSET            u32 from it                 -> "peek VALUE"
//   mutex NAME             open a mutex                -> "mutex created=0|1"
//   lock MS                lock it                     -> "lock Acquired|Abandoned|TimedOut|Failed"
//   unlock                                             -> "unlock 1|0"
//   event NAME             open an event (index = order of opening)
//   set I / reset I
//   isset I                                            -> "isset 0|1"
//   wait I MS                                          -> "wait Signalled|TimedOut|Failed"
//   waitany MS             over every event opened     -> "waitany INDEX|TimedOut|Failed"
//   pfm TOKEN              open a page-file mapping    -> "pfm TEXT|none" (its first bytes)
//   pfmat OFFSET           same, token read from the last memory
//   close                  let go of every object
//   say TEXT               -> "TEXT"
//   sleep MS
//   hold                   sleep until killed (at most two minutes)
//   exit CODE
#include "platform/os/event.h"
#include "platform/os/mutex.h"
#include "platform/os/page_file_mapping.h"
#include "platform/os/shared_memory.h"
#include "tests/support/report.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using testsupport::Report;

namespace {

const char* Name(os::LockResult r)
{
    switch (r) {
    case os::LockResult::Acquired: return "Acquired";
    case os::LockResult::Abandoned: return "Abandoned";
    case os::LockResult::TimedOut: return "TimedOut";
    default: return "Failed";
    }
}

const char* Name(os::WaitResult r)
{
    switch (r) {
    case os::WaitResult::Signalled: return "Signalled";
    case os::WaitResult::TimedOut: return "TimedOut";
    default: return "Failed";
    }
}

std::chrono::milliseconds Ms(const char* s)
{
    const long long v = std::atoll(s);
    return v < 0 ? os::kInfinite : std::chrono::milliseconds(v);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<os::SharedMemory> memories;
    std::optional<os::Mutex> mutex;
    std::vector<os::Event> events;
    std::vector<os::PageFileMapping> mappings;
    for (int i = 1; i < argc; ++i) {
        const std::string cmd = argv[i];
        auto arg = [&](int k) -> const char* {
            if (i + k >= argc) {
                std::fprintf(stderr, "os_child: %s lacks an argument\n", cmd.c_str());
                std::exit(2);
            }
            return argv[i + k];
        };
        if (cmd == "shm") {
            std::optional<std::string> backing;
            int used = 2;
            if (i + 3 < argc && std::strncmp(argv[i + 3], "file=", 5) == 0) {
                backing = std::string(argv[i + 3] + 5);
                used = 3;
            }
            auto m = os::SharedMemory::OpenOrCreate(arg(1), std::strtoul(arg(2), nullptr, 10), backing);
            if (!m) {
                Report("shm failed");
                return 3;
            }
            Report(std::string("shm created=") + (m->Created() ? "1" : "0"));
            memories.push_back(std::move(*m));
            i += used;
        } else if (cmd == "poke") {
            const uint32_t v = static_cast<uint32_t>(std::strtoul(arg(2), nullptr, 10));
            std::memcpy(static_cast<char*>(memories.back().Data()) + std::atoi(arg(1)), &v, 4);
            i += 2;
        } else if (cmd == "peek") {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<char*>(memories.back().Data()) + std::atoi(arg(1)), 4);
            Report("peek " + std::to_string(v));
            i += 1;
        } else if (cmd == "mutex") {
            mutex = os::Mutex::OpenOrCreate(arg(1));
            Report(mutex ? std::string("mutex created=") + (mutex->Created() ? "1" : "0") : "mutex failed");
            i += 1;
        } else if (cmd == "lock") {
            Report(std::string("lock ") + (mutex ? Name(mutex->Lock(Ms(arg(1)))) : "Failed"));
            i += 1;
        } else if (cmd == "unlock") {
            Report(std::string("unlock ") + (mutex && mutex->Unlock() ? "1" : "0"));
        } else if (cmd == "event") {
            auto e = os::Event::OpenOrCreate(arg(1));
            if (!e) {
                Report("event failed");
                return 3;
            }
            events.push_back(std::move(*e));
            i += 1;
        } else if (cmd == "set") {
            events.at(std::atoi(arg(1))).Set();
            i += 1;
        } else if (cmd == "reset") {
            events.at(std::atoi(arg(1))).Reset();
            i += 1;
        } else if (cmd == "isset") {
            Report(std::string("isset ") + (events.at(std::atoi(arg(1))).IsSet() ? "1" : "0"));
            i += 1;
        } else if (cmd == "wait") {
            Report(std::string("wait ") + Name(events.at(std::atoi(arg(1))).Wait(Ms(arg(2)))));
            i += 2;
        } else if (cmd == "waitany") {
            std::vector<os::Event*> list;
            for (auto& e : events)
                list.push_back(&e);
            const auto r = os::WaitAny(list, Ms(arg(1)));
            Report("waitany " + (r.result == os::WaitResult::Signalled ? std::to_string(r.index) : std::string(Name(r.result))));
            i += 1;
        } else if (cmd == "pfm") {
            auto m = os::PageFileMapping::Open(static_cast<uint32_t>(std::strtoul(arg(1), nullptr, 10)));
            Report(m ? "pfm " + std::string(static_cast<const char*>(m->Data())) : "pfm none");
            if (m)
                mappings.push_back(std::move(*m));
            i += 1;
        } else if (cmd == "pfmat") {
            uint32_t token = 0;
            std::memcpy(&token, static_cast<char*>(memories.back().Data()) + std::atoi(arg(1)), 4);
            auto m = os::PageFileMapping::Open(token);
            Report(m ? "pfm " + std::string(static_cast<const char*>(m->Data())) : "pfm none");
            if (m)
                mappings.push_back(std::move(*m));
            i += 1;
        } else if (cmd == "close") {
            memories.clear();
            mappings.clear();
            mutex.reset();
            events.clear();
        } else if (cmd == "say") {
            Report(arg(1));
            i += 1;
        } else if (cmd == "sleep") {
            std::this_thread::sleep_for(Ms(arg(1)));
            i += 1;
        } else if (cmd == "hold") {
            std::this_thread::sleep_for(std::chrono::minutes(2));
        } else if (cmd == "exit") {
            return std::atoi(arg(1));
        } else {
            std::fprintf(stderr, "os_child: unknown command %s\n", cmd.c_str());
            return 2;
        }
    }
    return 0;
}
