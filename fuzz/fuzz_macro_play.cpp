// Fuzz target of the macro player: the input is a macro file, played on
// the instrument's data model with a trace in the current slot, on a clock
// whose pauses cost nothing, over a host that confirms every box. COM1 is a
// pseudo-terminal whose far end this target reads; the bus is the stand-in
// library, which records what each address received. The target acts as
// the rest of the instrument: it ends a measurement the macro waits for and
// continues a halted macro; a macro still playing after ten minutes of its
// clock (or a second of ours) is stopped.
//
// What must hold, besides what the sanitizers watch:
// - a file of fewer than 3 bytes is refused with error 110, any other one
//   plays, and every played macro ends, a stopped one at once;
// - an end with an error reports 110 and shows a line of the file; the
//   end takes the message and the context the play put up off again, and
//   a normal end leaves no measurement running;
// - nothing reaches a shell or starts a program;
// - files change only in the traces folder, on the floppy and in the bus
//   stand-in's record (the macro file and the record's own file aside);
// - what reached COM1 and the bus is text of the macro file.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/tracefile/bellcore.h"
#include "fuzz/fuzz_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "talvern/shell/macro/macrohost.h"
#include "talvern/shell/macro/macroplayer.h"
#include "tests/dravisk/tracefile/load/own_trace.h"

using fuzz::Finding;
using namespace std::chrono_literals;

namespace {

// Set while a macro plays: the program's own start-up may start programs
// (libFuzzer's -fork does), a macro never.
std::atomic<bool> g_playing{false};

void RefuseWhilePlaying(const char* what)
{
    if (g_playing)
        Finding(std::string("a macro reached ") + what);
}

template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// What would reach a shell or start a program, for the macro's time.
extern "C" int system(const char* command)
{
    RefuseWhilePlaying("the shell");
    return Next<int (*)(const char*)>("system")(command);
}
extern "C" FILE* popen(const char* command, const char* mode)
{
    RefuseWhilePlaying("the shell");
    return Next<FILE* (*)(const char*, const char*)>("popen")(command, mode);
}
extern "C" int execve(const char* path, char* const argv[], char* const envp[])
{
    RefuseWhilePlaying("a program");
    return Next<int (*)(const char*, char* const[], char* const[])>("execve")(path, argv, envp);
}
extern "C" int execv(const char* path, char* const argv[])
{
    RefuseWhilePlaying("a program");
    return Next<int (*)(const char*, char* const[])>("execv")(path, argv);
}
extern "C" int execvp(const char* file, char* const argv[])
{
    RefuseWhilePlaying("a program");
    return Next<int (*)(const char*, char* const[])>("execvp")(file, argv);
}
extern "C" pid_t fork()
{
    RefuseWhilePlaying("a new process");
    return Next<pid_t (*)()>("fork")();
}
extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    RefuseWhilePlaying("a program");
    return Next<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                        char* const[], char* const[])>("posix_spawn")(pid, path, actions, attributes, argv, envp);
}

namespace {

constexpr const char* kMacroPath = "C:\\QM6203\\MACROS\\FUZZ.MAC";
constexpr uint16_t kMacroMessage = 491;
constexpr int16_t kOwnBusAddress = 7;
constexpr auto kVirtualLimit = std::chrono::minutes(10);
constexpr auto kWallLimit = 1s;
constexpr auto kStopLimit = 10s;

class Host : public CMacroHost {
public:
    void FrameOperation(MacroFrameOp, int32_t) override {}
    bool IsPrinting() override { return false; }
    void AddMessage(uint16_t phrase) override { shown = shown || phrase == kMacroMessage; }
    void RemoveMessage(uint16_t phrase) override { shown = shown && phrase != kMacroMessage; }
    void ShowMessageText(const std::string& text) override { lastText = text; }
    void SimulateKey(uint16_t, bool) override {}
    void PushMacroContext() override { ++contexts; }
    void PopMacroContext() override { --contexts; }
    void OpenBox(const std::string&, const std::string&, std::function<void()> closed) override { closed(); }

    void Reset()
    {
        shown = false;
        contexts = 0;
        lastText.clear();
    }
    bool shown = false;  // the message of a playing macro
    int contexts = 0;
    std::string lastText;
};

// COM1: a pseudo-terminal; this end reads what the macro sent.
class Com1 {
public:
    Com1()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            Finding("cannot make the pseudo-terminal of COM1");
        setenv("OTDR_COM1", ptsname(master_), 1);
        // A slave held open keeps the far end readable between the player's opens.
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    std::string Take()
    {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// Every piece between line ends is text of the file.
void CheckSent(const std::string& sent, const std::string& file, const char* where)
{
    std::size_t start = 0;
    while (start < sent.size()) {
        std::size_t end = sent.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = sent.size();
        if (end > start && file.find(sent.substr(start, end - start)) == std::string::npos)
            Finding(std::string("what reached ") + where + " is not text of the macro: " + sent.substr(start, end - start));
        start = end + 1;
    }
}

bool MayChange(const std::string& path)
{
    for (const char* allowed : {"C/QM6203/TRACES/", "A/", "velio/"})
        if (path.rfind(allowed, 0) == 0)
            return true;
    return path == "C/QM6203/MACROS/FUZZ.MAC";
}

bool Ignored(const std::string& path)
{
    return path == "otdrfile.bin";
}

// The instrument every macro starts on: a module with 1310 and 1550 nm and
// its pulse widths, a trace with events in the current slot and its file in
// the traces folder, the bus card fitted.
struct Instrument {
    Instrument()
    {
        CDevIniData().InitPath("C:\\QM6203");
        CHwData hw;
        Calibration_st cal{};
        hw.GetCalibration(&cal);
        cal.channel[0].wavelength = 1310;
        cal.channel[1].wavelength = 1550;
        const int32_t widths[] = {10, 30, 100, 300, 1000, 3000, 10000};
        cal.numPulseWidths = static_cast<int32_t>(std::size(widths));
        for (std::size_t i = 0; i < std::size(widths); ++i)
            cal.pulseWidths[i] = widths[i];
        hw.SetCalibration(&cal);
        hw.SetQMIBOpt(1);
        CioHandle io;
        io.SetQMIbAddr(kOwnBusAddress);
        io.SetNetwStatus(NETW_LOCAL);
        io.SetCurrentStorage(STORAGE_HARDDISK);
        loadtest::PutOwnTrace(ANALYSIS_SPLICE);
        for (const char* folder : {"C/QM6203/TRACES", "C/QM6203/MACROS", "A"})
            std::filesystem::create_directories(os::RootFolder() + "/" + folder);
        CDataObject().Save("C:\\QM6203\\TRACES\\SEED.SOR", 0);
        setenv("OTDR_COM2", (fuzz::JobFolder() + "/no-com2").c_str(), 1);

        record = fuzz::RecordBytes();
        files = fuzz::FilesBelow(fuzz::JobFolder(), Ignored);
    }

    // Back to the state every macro starts from.
    void Restore()
    {
        fuzz::RestoreRecord(record);
        const auto now = fuzz::FilesBelow(fuzz::JobFolder(), Ignored);
        for (const auto& f : now) {
            const auto was = std::find_if(files.begin(), files.end(), [&](const auto& o) { return o.path == f.path; });
            if (was == files.end())
                std::filesystem::remove(fuzz::JobFolder() + "/" + f.path);
            else if (was->bytes != f.bytes)
                fuzz::WriteFile(fuzz::JobFolder() + "/" + f.path, was->bytes);
        }
        std::error_code ec;
        std::filesystem::remove_all(fuzz::JobFolder() + "/velio", ec);
    }

    void CheckFiles(const std::string& macro)
    {
        const auto now = fuzz::FilesBelow(fuzz::JobFolder(), Ignored);
        for (const auto& f : now) {
            const auto was = std::find_if(files.begin(), files.end(), [&](const auto& o) { return o.path == f.path; });
            if ((was == files.end() || was->bytes != f.bytes) && !MayChange(f.path))
                Finding("a macro wrote " + f.path);
            if (f.path.rfind("velio/", 0) == 0)
                CheckSent(f.bytes, macro, "the bus");
        }
        for (const auto& f : files) {
            if (!MayChange(f.path) &&
                std::none_of(now.begin(), now.end(), [&](const auto& n) { return n.path == f.path; }))
                Finding("a macro removed " + f.path);
        }
    }

    std::string record;
    std::vector<fuzz::FileState> files;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    static Com1 com1;
    static Instrument instrument;
    static Host host;
    static CInstantMacroClock clock;
    static CMacroPlayer player(host, clock);
    static auto remote = os::Event::OpenOrCreate(kResetRemoteCtrlEvent);

    instrument.Restore();
    host.Reset();
    com1.Take();
    const std::string macro(reinterpret_cast<const char*>(data), size);
    fuzz::WriteFile(*os::MapPath(kMacroPath), macro);
    CDataObject().SetErrorNumber(0);

    g_playing = true;
    if (player.PlayMacro(kMacroPath) != 0) {
        g_playing = false;
        if (size >= 3)
            Finding("a macro file of 3 bytes or more was not played");
        if (CDataObject().GetErrorNumber() != 110)
            Finding("a short macro file was refused without error 110");
        if (host.shown || (remote && remote->IsSet()))
            Finding("a refused macro left its message or the remote-control event set");
        return 0;
    }
    if (size < 3)
        Finding("a macro file of fewer than 3 bytes was played");
    player.PushMacroContext();

    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> stopped;
    std::string sent;
    for (;;) {
        player.Drain();
        sent += com1.Take();
        if (!player.Playing() && !player.Control().HasQueued())
            break;
        const int32_t state = player.Control().State();
        if (state == kMacroWaitingForStop) {
            CMeasParameters().StopMeasurement();
            player.Control().MeasurementStopped();
        } else if (state == kMacroHalted || state == kMacroHaltedWhileWaiting) {
            player.Control().Halt();
        }
        const auto now = std::chrono::steady_clock::now();
        if (!stopped && (clock.Now() > kVirtualLimit || now - started > kWallLimit)) {
            player.Control().Stop();
            stopped = now;
        }
        if (stopped && now - *stopped > kStopLimit)
            Finding("a stopped macro did not end");
        std::this_thread::yield();
    }
    player.Drain();
    sent += com1.Take();
    g_playing = false;

    const auto exit = player.LastExitCode();
    if (!exit || (*exit != 0 && *exit != 1))
        Finding("a macro ended without its exit code");
    if (*exit == 1) {
        if (CDataObject().GetErrorNumber() != 110)
            Finding("a macro ended with an error but without error 110");
        if (host.lastText.empty() || macro.find(host.lastText) == std::string::npos)
            Finding("a macro's error shows no line of the file: " + host.lastText);
    } else if (CMeasParameters().MeasurementStarted()) {
        Finding("a macro ended normally and left a measurement running");
    }
    if (host.shown || host.contexts != 0)
        Finding("a macro's end left its message or its context");
    if (remote && remote->IsSet())
        Finding("a macro's end left the remote-control event set");
    CheckSent(sent, macro, "COM1");
    instrument.CheckFiles(macro);
    return 0;
}
