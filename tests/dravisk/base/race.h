#pragma once
// The words a test and its racers share: a file each of them maps. A racer
// (base_child's "racer") starts one new process for each round the test
// opens, so that two processes that never met act at one moment.
#include <atomic>
#include <sys/types.h>

namespace basetest {

struct RaceWords {
    std::atomic<int> round;   // the round the test has opened (from 1)
    std::atomic<int> ready;   // processes of the round that have their data object
    std::atomic<int> go;      // set by the test: claim now
    std::atomic<int> done;    // processes that have claimed
    std::atomic<int> leave;   // set by the test: end now
    std::atomic<int> ended;   // processes of the round that have ended
    std::atomic<int> failed;  // processes that gave up waiting
    std::atomic<pid_t> pid[2];
};
static_assert(std::atomic<int>::is_always_lock_free, "the words are shared between processes");

}  // namespace basetest
