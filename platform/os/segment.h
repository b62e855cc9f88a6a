#pragma once
// Internal: the Win32 lifetime of named objects over files that outlive us.
//
// Every named object is a file in the instance folder. Its holders keep a
// shared lock on byte 1 of the file (open-file-description locks, dropped by
// the kernel when a process ends, SIGKILL included). An opener first takes
// the guard lock on byte 0, so that openings are one at a time, then tries to
// take byte 1 exclusively: when that works nobody holds the object, it starts
// afresh ("created") while the guard still keeps everyone else out, and the
// lock is turned into a shared one.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace os::detail {

// An open object file with its holder lock; closing it lets go of the object.
class HolderFile {
public:
    // Opens (creating) `path`, joins the holders and runs `underGuard` with
    // the guard held: `created` tells whether nobody else held the object.
    // A false result of `underGuard` makes the open fail.
    static std::optional<HolderFile> Open(const std::string& path,
                                          const std::function<bool(int fd, bool created)>& underGuard);
    HolderFile(HolderFile&& other) noexcept;
    HolderFile& operator=(HolderFile&& other) noexcept;
    HolderFile(const HolderFile&) = delete;
    HolderFile& operator=(const HolderFile&) = delete;
    ~HolderFile();

    int Fd() const { return fd_; }
    bool Created() const { return created_; }

private:
    HolderFile(int fd, bool created) : fd_(fd), created_(created) {}
    int fd_ = -1;
    bool created_ = false;
};

// Byte-range locks on an open file description (guard byte 0, holders byte 1).
bool LockByte(int fd, off_t byte, bool exclusive, bool wait);
void UnlockByte(int fd, off_t byte);

// Gives the open file `size` bytes with their blocks reserved (it never
// shrinks). A size set alone leaves a sparse file, and a write through a
// mapping of it then ends the process with SIGBUS on a full disk. False
// (LastError "cannot size <what>: <reason>") when the blocks cannot be had.
//
// Tests make the reservation fail as on a full disk (in place of its
// posix_fallocate) for the files whose last path component the environment
// variable OTDR_FAULT_NO_SPACE names; the real refusal is tested on a file
// the process may not grow and on a full tmpfs.
bool ReserveFile(int fd, off_t size, const std::string& what);

// A mapped view; unmapped on destruction.
class Mapping {
public:
    // `what` names the object in the failure text.
    static std::optional<Mapping> Map(int fd, off_t offset, std::size_t size, bool writable,
                                      const std::string& what = "the object");
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping();

    void* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // Releases ownership: the view stays mapped for the life of the process.
    void* Leak();

private:
    Mapping(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// A small named state record (event, mutex, instance word): file of `size`
// bytes, zeroed and given to `init` when created.
struct StateSegment {
    HolderFile file;
    Mapping view;
};
std::optional<StateSegment> OpenState(const std::string& path, std::size_t size,
                                      const std::function<bool(void* state)>& init);

// Futex on a 32-bit word that may live in memory shared between processes.
// Waits until *word != expected, a wake, or the monotonic `deadline`
// (nullopt: no limit). Returns false only on a time-out.
bool FutexWait(std::atomic<uint32_t>* word, uint32_t expected,
               const std::optional<std::chrono::steady_clock::time_point>& deadline);
void FutexWakeAll(std::atomic<uint32_t>* word);

// Monotonic deadline of a time-out in ms (nullopt for "no time-out").
std::optional<std::chrono::steady_clock::time_point> DeadlineAfter(std::chrono::milliseconds timeout);

}  // namespace os::detail
