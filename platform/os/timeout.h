#pragma once
// Time-outs of every wait in platform/os are milliseconds; kInfinite waits
// without limit. Waits use the monotonic clock: setting the wall clock neither
// stretches nor cuts them. A negative time-out counts as 0 (just a test).
#include <chrono>

namespace os {

inline constexpr std::chrono::milliseconds kInfinite = std::chrono::milliseconds::max();

}  // namespace os
