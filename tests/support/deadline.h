#pragma once
// A limit on a part of a test that may hang (a wait that would never end,
// a thread that is never joined): when the part has not finished within its
// limit, the test program says so and ends with a failure, so that a hang
// fails its test instead of stalling the run. Generous limits only: this is
// no timing check.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class Deadline {
public:
    Deadline(std::chrono::milliseconds limit, std::string what) : what_(std::move(what))
    {
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (cv_.wait_for(lock, limit, [this] { return done_; }))
                return;
            std::fprintf(stderr, "%s: not done after %lld s, the test fails\n", what_.c_str(),
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
            std::fflush(stderr);
            std::_Exit(1);
        });
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace testsupport
