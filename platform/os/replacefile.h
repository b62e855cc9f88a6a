#pragma once
// Files written whole in place of what stands at their name. The new
// contents go to a temporary file beside it (".<name>.<pid>.<n>.tmp", the
// form of the trace saves' own, so that the next save into the folder
// removes one that a killed writer left), which is then renamed onto the
// name. A reader never sees half a file, a failure leaves what stood there,
// and a symbolic link at the name is replaced, never written through: it may
// point anywhere, far outside the data folder.
#include "platform/os/error.h"
#include <string>
#include <string_view>

namespace os {

enum class AtName {
    Replace,  // what stands at the name goes
    Keep,     // a name already taken (by a file or a link, dangling or not) refuses
};

// `contents` in place of `file`; an existing file's permissions stay. False
// (LastError) when it cannot be written.
bool ReplaceFile(const std::string& file, std::string_view contents);

// A copy of the plain file `from` at `to` with from's permissions, as the
// instrument copies files: a link at `from` is not followed, and a folder or
// a read-only file (no write permission for its owner) at `to` stays. False
// (LastError) when nothing was copied.
bool CopyFileTo(const std::string& from, const std::string& to, AtName atName);

}  // namespace os
