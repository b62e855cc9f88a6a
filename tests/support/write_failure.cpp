/*
 * Forks a child, applies a restriction there, runs the caller's write and turns the exit status
 * into the answer, so the parent keeps its own user and limits. Exit 0 means the write succeeded
 * and 1 that it failed; a failed setup exits with 3 and, like a signal or a failed fork, becomes
 * nullopt.
 */
#include "tests/support/write_failure.h"

#include "platform/os/instance.h"
#include "tests/support/scoped_instance.h"

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

std::optional<bool> InChild(const std::function<bool()>& setup, const std::function<bool()>& write)
{
    // Output still buffered would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        if (!setup())
            _exit(3);
        const bool ok = write();
        // _exit skips the exit handlers and static destructors inherited from the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

}  // namespace

bool RunsAsRoot()
{
    return geteuid() == 0;
}

std::optional<bool> RunAsUnprivileged(const std::function<bool()>& write)
{
    const bool dropping = RunsAsRoot();
    return InChild(
        [dropping] {
            if (!dropping)
                return true;
            const passwd* pw = getpwnam("nobody");
            const uid_t uid = pw ? pw->pw_uid : 65534;
            const gid_t gid = pw ? pw->pw_gid : 65534;
            // The groups go first, since after setuid the process may no longer change them.
            return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() != 0;
        },
        [&] {
            const bool ok = write();
            // As another user the write's named objects went into that
            // user's folder of the instance: nobody else's to remove.
            if (dropping)
                RemoveInstanceObjects(os::InstanceName());
            return ok;
        });
}

std::optional<bool> RunWithFileSizeLimit(off_t limitBytes, const std::function<bool()>& write)
{
    return InChild(
        [limitBytes] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        write);
}

}  // namespace testsupport
