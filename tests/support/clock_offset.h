#pragma once
// The instrument's clock moved by `seconds` for the life of the object and
// put back at its end, also when an assertion leaves the test early.
#include "platform/sysclock/sysclock.h"

#include <cstdint>

namespace testsupport {

class ClockOffset {
public:
    explicit ClockOffset(int64_t seconds) : set_(sysclock::SetOffset(seconds)) {}
    ~ClockOffset() { sysclock::SetOffset(0); }
    ClockOffset(const ClockOffset&) = delete;
    ClockOffset& operator=(const ClockOffset&) = delete;

    bool Set() const { return set_; }

private:
    bool set_;
};

}  // namespace testsupport
