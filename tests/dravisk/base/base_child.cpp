// A process of the instrument for the data-model tests. Its arguments are
// commands, run in order; what it sees goes back to the test as report lines.
//
//   attach                  first data object (maps the record)   -> "attached"
//   sub K                   subscribe to kind K                   -> "sub K SLOT" (-1: none)
//   suball                  subscribe to every kind               -> "suball"
//   register                RegisterEvents
//   send K | sendex K | sendself K                                -> "sent"
//   wait K MS               wait for our own event of kind K      -> "wait K Signalled|TimedOut|Failed"
//   isset K                                                       -> "isset K 0|1"
//   reset K
//   gwait ID MS             wait for global event ID             -> "gwait ID ..."
//   role R                  RegisterProcess(R, our pid)           -> "role R RC"
//   lock NAME               take a record mutex, no time-out      -> "lock NAME Acquired|Abandoned|..."
//   unlock NAME
//   setcur N                SetCurrentTrace(N)                    -> "setcur RC MS"
//   cur                                                           -> "cur N"
//   flush                   FlushMemory(0)                        -> "flush RC"
//   poke16 OFFSET V         u16 into the record
//   peek16 OFFSET                                                 -> "peek16 V"
//   gate NAME               wait (at most a minute) for the named event the test sets
//   macro PATH              record macro lines into PATH          -> "macro"
//   endmacro                                                      -> "endmacro"
//   doprint ID              DoPrint without a list                -> "doprint RC"
//   doprintlist ID DIR N NAME...  DoPrint with a list of N names  -> "doprint RC"
//   printid                                                       -> "printid N"
//   getlist                                                       -> "list none" | "list N DIR", then "name I NAME"
//   msg TEXT                MessageLine(TEXT)
//   readmsg                                                       -> "readmsg ID TEXT"
//   racer FILE SIDE ROUNDS  without a data object of its own: for each round the test
//                           opens in FILE (race.h), a new process that attaches, is
//                           ready, subscribes to every kind at go, is done and ends at leave
//   fsize BYTES             no file of ours may grow beyond BYTES (the kernel
//                           refuses such a growth as on a full disk)
//   say TEXT | sleep MS | hold | exit CODE
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dravisk/model/communicate.h"
#include "dravisk/model/filelist.h"
#include "platform/os/event.h"
#include "platform/os/macro_stream.h"
#include "tests/dravisk/base/race.h"
#include "tests/support/report.h"

using testsupport::Report;

namespace {

class Probe : public CCommunicate {
public:
    using CDataObject::GlobalEvent;
    using CDataObject::OpenRecordMutex;
    using CDataObject::Subscribe;
};

const char* Name(os::WaitResult r)
{
    switch (r) {
    case os::WaitResult::Signalled: return "Signalled";
    case os::WaitResult::TimedOut: return "TimedOut";
    default: return "Failed";
    }
}

const char* Name(os::LockResult r)
{
    switch (r) {
    case os::LockResult::Acquired: return "Acquired";
    case os::LockResult::Abandoned: return "Abandoned";
    case os::LockResult::TimedOut: return "TimedOut";
    default: return "Failed";
    }
}

// Spins until the word reaches the value; false after a minute.
bool SpinUntil(const std::atomic<int>& word, int value)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (word.load() < value)
        if (std::chrono::steady_clock::now() > until)
            return false;
    return true;
}

int OwnSlot(Probe& p, uint16_t kind)
{
    const auto* base = p.getBaseOfSharedMemAddr();
    for (int i = 0; i < kRegistrySlots; ++i)
        if (uint32_t{base->registry[kind][i]} == static_cast<uint32_t>(getpid()))
            return i;
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<Probe> p;
    std::optional<os::MacroStream> macro;
    auto probe = [&]() -> Probe& {
        if (!p) {
            std::fprintf(stderr, "base_child: no data object yet (attach)\n");
            std::exit(2);
        }
        return *p;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string cmd = argv[i];
        auto arg = [&](int k) -> const char* {
            if (i + k >= argc) {
                std::fprintf(stderr, "base_child: %s lacks an argument\n", cmd.c_str());
                std::exit(2);
            }
            return argv[i + k];
        };
        auto num = [&](int k) { return std::atoi(arg(k)); };
        auto ms = [&](int k) { return std::chrono::milliseconds(std::atoll(arg(k))); };
        if (cmd == "attach") {
            p = std::make_unique<Probe>();
            Report("attached");
        } else if (cmd == "sub") {
            const auto kind = static_cast<uint16_t>(num(1));
            probe().Subscribe(kind);
            Report("sub " + std::to_string(kind) + " " + std::to_string(OwnSlot(probe(), kind)));
            i += 1;
        } else if (cmd == "suball") {
            for (uint16_t k = 0; k < kNumEventKinds; ++k)
                probe().Subscribe(k);
            Report("suball");
        } else if (cmd == "register") {
            probe().RegisterEvents();
        } else if (cmd == "send" || cmd == "sendex" || cmd == "sendself") {
            const auto id = static_cast<uint16_t>(num(1));
            if (cmd == "send")
                probe().SendEvent(id);
            else if (cmd == "sendex")
                probe().SendEventEx(id);
            else
                probe().SendEventSelf(id);
            Report("sent");
            i += 1;
        } else if (cmd == "wait" || cmd == "isset" || cmd == "reset") {
            const auto kind = static_cast<uint16_t>(num(1));
            EventHandle e = probe().Subscribe(kind);
            if (cmd == "wait") {
                Report("wait " + std::to_string(kind) + " " + Name(e ? e->Wait(ms(2)) : os::WaitResult::Failed));
                i += 1;
            } else if (cmd == "isset") {
                Report("isset " + std::to_string(kind) + " " + (e && e->IsSet() ? "1" : "0"));
            } else if (e) {
                e->Reset();
            }
            i += 1;
        } else if (cmd == "gwait") {
            EventHandle e = probe().GlobalEvent(static_cast<uint16_t>(num(1)));
            Report("gwait " + std::string(arg(1)) + " " + Name(e ? e->Wait(ms(2)) : os::WaitResult::Failed));
            i += 2;
        } else if (cmd == "role") {
            const int rc = probe().RegisterProcess(static_cast<otdr_process>(num(1)), static_cast<uint32_t>(getpid()));
            Report("role " + std::string(arg(1)) + " " + std::to_string(rc));
            i += 1;
        } else if (cmd == "lock" || cmd == "unlock") {
            MutexHandle m = probe().OpenRecordMutex(arg(1));
            if (cmd == "lock")
                Report("lock " + std::string(arg(1)) + " " + Name(m ? m->Lock(os::kInfinite) : os::LockResult::Failed));
            else if (m)
                m->Unlock();
            i += 1;
        } else if (cmd == "setcur") {
            const auto t0 = std::chrono::steady_clock::now();
            const int rc = probe().SetCurrentTrace(static_cast<uint16_t>(num(1)));
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            Report("setcur " + std::to_string(rc) + " " + std::to_string(took));
            i += 1;
        } else if (cmd == "cur") {
            Report("cur " + std::to_string(probe().GetCurrentTrace()));
        } else if (cmd == "flush") {
            Report("flush " + std::to_string(probe().FlushMemory(0)));
        } else if (cmd == "racer") {
            const int fd = open(arg(1), O_RDWR | O_CLOEXEC);
            void* mapped = fd < 0 ? MAP_FAILED
                                  : mmap(nullptr, sizeof(basetest::RaceWords), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped == MAP_FAILED) {
                std::fprintf(stderr, "base_child: cannot map %s\n", arg(1));
                return 3;
            }
            close(fd);
            auto* words = static_cast<basetest::RaceWords*>(mapped);
            const int side = num(2);
            for (int round = 1; round <= num(3); ++round) {
                if (!SpinUntil(words->round, round))
                    return 3;
                std::fflush(nullptr);
                const pid_t racer = fork();
                if (racer == 0) {
                    Probe own;
                    words->pid[side] = getpid();
                    words->ready.fetch_add(1);
                    bool ok = SpinUntil(words->go, 1);
                    for (uint16_t k = 0; ok && k < kNumEventKinds; ++k)
                        own.Subscribe(k);
                    words->done.fetch_add(1);
                    ok = ok && SpinUntil(words->leave, 1);
                    if (!ok)
                        words->failed.fetch_add(1);
                    std::exit(ok ? 0 : 3);
                }
                int status = 0;
                if (racer < 0 || waitpid(racer, &status, 0) != racer || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    words->failed.fetch_add(1);
                words->ended.fetch_add(1);
            }
            munmap(mapped, sizeof(basetest::RaceWords));
            i += 3;
        } else if (cmd == "poke16" || cmd == "peek16") {
            auto* bytes = reinterpret_cast<unsigned char*>(probe().getBaseOfSharedMemAddr()) + num(1);
            if (cmd == "poke16") {
                const auto v = static_cast<uint16_t>(num(2));
                std::memcpy(bytes, &v, 2);
                i += 1;
            } else {
                uint16_t v = 0;
                std::memcpy(&v, bytes, 2);
                Report("peek16 " + std::to_string(v));
            }
            i += 1;
        } else if (cmd == "gate") {
            auto gate = os::Event::OpenOrCreate(arg(1));
            if (!gate || gate->Wait(std::chrono::minutes(1)) != os::WaitResult::Signalled) {
                std::fprintf(stderr, "base_child: gate %s never opened\n", arg(1));
                return 4;
            }
            i += 1;
        } else if (cmd == "macro") {
            macro = os::MacroStream::Open(arg(1), os::MacroStream::Mode::Create);
            probe().SetMacroFilePtr(macro ? &*macro : nullptr);
            Report(macro ? "macro" : "macro failed");
            i += 1;
        } else if (cmd == "endmacro") {
            probe().SetMacroFilePtr(nullptr);
            if (macro)
                macro->Close();
            macro.reset();
            Report("endmacro");
        } else if (cmd == "doprint") {
            Report("doprint " + std::to_string(probe().DoPrint(static_cast<print_identifier>(num(1)), nullptr)));
            i += 1;
        } else if (cmd == "doprintlist") {
            const int count = num(3);
            auto list = std::make_unique<CFileList>(static_cast<uint16_t>(count));
            list->SetDirectoryName(arg(2));
            for (int n = 0; n < count; ++n)
                list->SetFileName(static_cast<uint16_t>(n), arg(4 + n));
            Report("doprint " + std::to_string(probe().DoPrint(static_cast<print_identifier>(num(1)), list.get())));
            // Our list goes at once: the print process must still get it.
            i += 3 + count;
        } else if (cmd == "printid") {
            Report("printid " + std::to_string(probe().GetPrintIdentifier()));
        } else if (cmd == "getlist") {
            CFileList* list = probe().GetFileList();
            if (!list) {
                Report("list none");
            } else {
                const char* dir = list->GetDirectoryName();
                Report("list " + std::to_string(list->GetFileCount()) + " " + (dir ? dir : "(null)"));
                for (uint16_t n = 0; n < list->GetFileCount(); ++n) {
                    const char* name = (*list)[n];
                    Report("name " + std::to_string(n) + " " + (name ? name : "(null)"));
                }
            }
            CCommunicate::RemoveFileList(list);
        } else if (cmd == "msg") {
            probe().MessageLine(arg(1));
            i += 1;
        } else if (cmd == "readmsg") {
            Report("readmsg " + std::to_string(probe().ReadMessageId()) + " " + probe().ReadMessageLine());
        } else if (cmd == "fsize") {
            // The refused growth would also raise SIGXFSZ, which ends a process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(std::atoll(arg(1))), static_cast<rlim_t>(std::atoll(arg(1)))};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                std::perror("base_child: setrlimit");
                return 2;
            }
            i += 1;
        } else if (cmd == "say") {
            Report(arg(1));
            i += 1;
        } else if (cmd == "sleep") {
            std::this_thread::sleep_for(ms(1));
            i += 1;
        } else if (cmd == "hold") {
            std::this_thread::sleep_for(std::chrono::minutes(2));
        } else if (cmd == "exit") {
            return num(1);
        } else {
            std::fprintf(stderr, "base_child: unknown command %s\n", cmd.c_str());
            return 2;
        }
    }
    return 0;
}
