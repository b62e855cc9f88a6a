/*
 * Keeps one failure text per thread: Fail overwrites it, LastError returns a reference to it, and
 * a later success leaves it standing.
 */
#include "platform/os/error.h"

#include <cstring>

namespace os {
namespace {
thread_local std::string t_lastError;
}

const std::string& LastError()
{
    return t_lastError;
}

namespace detail {
bool Fail(const std::string& what, int errnoValue)
{
    t_lastError = what;
    if (errnoValue != 0) {
        t_lastError += ": ";
        t_lastError += std::strerror(errnoValue);
    }
    return false;
}
}  // namespace detail

}  // namespace os
