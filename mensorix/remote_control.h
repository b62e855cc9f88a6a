// The remote-control process that the measurement process ends when it ends
// itself.
//
// The starter publishes the remote-control process's id in "_PROCESSINFOS_".
// A process id is only a number: by the time the instrument stops, that
// process may be gone and its id given to another. So the id is taken only
// when the process behind it is the remote-control program, and it is then
// held as a process descriptor (pidfd), which names that one process for
// good: ending it can never reach a process that got the id later. Where the
// kernel has no process descriptors, the process's start time is kept instead
// and compared again before it is ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace mensorix {

inline constexpr char kRemoteControlProgram[] = "remvox";

// What /proc tells of a running process.
struct ProcessIdentity {
    std::string exeName;      // file name of its program (/proc/<pid>/exe)
    std::string argv0Name;    // file name of its first argument
    uint64_t startTicks = 0;  // clock ticks after boot at which it started
};
std::optional<ProcessIdentity> IdentityOf(pid_t pid);

// The program's file name is the remote-control program's, either the file
// it runs or the name it was started by (the starter starts it through a link
// of that name).
bool IsRemoteControl(const ProcessIdentity& identity);

class RemoteControlProcess {
public:
    RemoteControlProcess() = default;
    ~RemoteControlProcess();
    RemoteControlProcess(const RemoteControlProcess&) = delete;
    RemoteControlProcess& operator=(const RemoteControlProcess&) = delete;

    // Takes the id read from the starter's table. false, and nothing is
    // kept, when no such process runs or it is not the remote-control program.
    bool Adopt(uint32_t pid);
    bool Adopted() const { return pid_ > 0; }
    pid_t Id() const { return pid_; }

    // Ends the adopted process at once, and removes the presence file the
    // kill leaves of it. false when it had already ended (or its id now
    // names another process) or none was adopted.
    bool Terminate();

private:
    void Drop();

    pid_t pid_ = 0;
    int pidfd_ = -1;
    uint64_t startTicks_ = 0;   // without a pidfd: what identifies it
};

}  // namespace mensorix
