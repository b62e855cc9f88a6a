#pragma once
// Small helpers of the platform/os tests.
#include <chrono>
#include <cstdint>
#include <cstring>

namespace ostest {

using namespace std::chrono_literals;

// Bound on any one expected report of a child: loose, for a loaded machine.
inline constexpr auto kReport = std::chrono::seconds(30);
// How much later than its time-out a wait may return on a loaded machine.
inline constexpr auto kLate = std::chrono::seconds(10);

inline uint32_t Peek(const void* base, std::size_t offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const char*>(base) + offset, 4);
    return v;
}

inline void Poke(void* base, std::size_t offset, uint32_t v)
{
    std::memcpy(static_cast<char*>(base) + offset, &v, 4);
}

template <typename F>
std::chrono::milliseconds Timed(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

}  // namespace ostest
