/*
 * Creates a named pipe for an object's lifetime, and runs a thread that releases opens stuck on
 * one. Until its limit passes the thread only sleeps; the destructor's stop flag, guarded by the
 * mutex, ends it.
 */
#include "tests/support/fifo.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

Fifo::Fifo(std::string path) : path_(std::move(path))
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    // Fails when the path already exists; made_ then stays false and the destructor leaves that
    // file alone.
    made_ = mkfifo(path_.c_str(), 0666) == 0;
}

Fifo::~Fifo()
{
    if (made_)
        unlink(path_.c_str());
}

FifoWatch::FifoWatch(std::string path, std::chrono::milliseconds limit) : path_(std::move(path))
{
    thread_ = std::thread([this, limit] { Run(limit); });
}

FifoWatch::~FifoWatch()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void FifoWatch::Run(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    if (cv_.wait_for(lock, limit, [this] { return stop_; }))
        return;
    // Set before either end is opened, so a test whose open this releases already reads true.
    fired_ = true;
    // A read end that stays: a writer let through never meets a closed pipe.
    const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (!stop_) {
        // Unlocked during the pipe calls, so the destructor can set stop_ meanwhile.
        lock.unlock();
        char sink[4096];
        while (reader >= 0 && read(reader, sink, sizeof sink) > 0) {
        }
        // Succeeds only while a reader waits, and lets it through.
        const int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
        lock.lock();
        cv_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; });
    }
    if (reader >= 0)
        close(reader);
}

}  // namespace testsupport
