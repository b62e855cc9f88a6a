#pragma once
// A real FIFO where a file is looked for, and a watch that keeps an open of
// it that waits for its other end from hanging the test: once its limit has
// passed, the watch opens the other end (a read end it keeps and drains, and
// write ends it closes again), which lets a waiting open return, and says
// that it had to.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// Makes the FIFO (its folder too); removes it again.
class Fifo {
public:
    explicit Fifo(std::string path);
    ~Fifo();
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    const std::string& Path() const { return path_; }
    bool Made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
};

class FifoWatch {
public:
    FifoWatch(std::string path, std::chrono::milliseconds limit = std::chrono::seconds(20));
    ~FifoWatch();
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    // Whether something waited on the FIFO until the limit.
    bool Fired() const { return fired_; }

private:
    void Run(std::chrono::milliseconds limit);

    std::string path_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

}  // namespace testsupport
