#pragma once
// A named record mutex held by another thread of the test for the life of
// the object, so that this thread's waits for it (the data model waits
// 1000 ms) time out.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const std::string& name);
    // Lets the other thread release the mutex and waits for it.
    ~LockHeldElsewhere();
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

    // Whether the other thread got the mutex.
    bool Held() const { return held_; }

private:
    std::thread holder_;
    std::mutex m_;
    std::condition_variable cv_;
    bool ready_ = false, done_ = false, held_ = false;
};

}  // namespace testsupport
