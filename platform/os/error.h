#pragma once
// Why the last call of this thread into platform/os failed, for messages and
// logs. Results themselves are values (optional, enums, bools); this is only
// the explanation that goes with a failure.
#include <string>

namespace os {

// Text of the last failure in this thread ("" when none was recorded).
const std::string& LastError();

namespace detail {
// Records a failure: `what` plus the text of errno when errnoValue != 0.
// Returns false, so that failing paths can `return Fail(...)`.
bool Fail(const std::string& what, int errnoValue = 0);
}  // namespace detail

}  // namespace os
