#pragma once
// Writes that really fail, also as root.
//
// Root writes a read-only file and fills any folder, so a test that needs a
// failing write runs it in a forked child that either drops to an
// unprivileged user ('nobody') first, or may not make files larger than a
// limit (RLIMIT_FSIZE binds root too; SIGXFSZ is ignored there, so the write
// fails with EFBIG as on a full disk). The child's answer comes back; nullopt
// when it crashed or could not be set up.
#include <functional>
#include <optional>
#include <sys/types.h>

namespace testsupport {

// As 'nobody' when we are root, else as ourselves. The folders on the way to
// the file must be searchable by that user for the write to be attempted.
// The named objects the write makes as 'nobody' go with the child.
std::optional<bool> RunAsUnprivileged(const std::function<bool()>& write);

// With files limited to `limitBytes` bytes.
std::optional<bool> RunWithFileSizeLimit(off_t limitBytes, const std::function<bool()>& write);

// True when RunAsUnprivileged drops privileges (we are root).
bool RunsAsRoot();

}  // namespace testsupport
