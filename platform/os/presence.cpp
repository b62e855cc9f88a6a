#include "platform/os/presence.h"

#include "platform/os/error.h"
#include "platform/os/instance.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace os {
namespace {

std::string PresenceFile(const std::string& folder, uint32_t pid)
{
    return folder + "/pid." + std::to_string(pid);
}

// Whether nobody holds the presence file open as `fd`; `then` runs while
// that still holds. Under the opening guard, so that a process announcing
// itself right now is seen either before or after, never half-way.
bool Unheld(int fd, const std::function<void()>& then = {})
{
    bool unheld = false;
    if (detail::LockByte(fd, 0, true, true)) {
        if (detail::LockByte(fd, 1, true, false)) {
            unheld = true;
            if (then)
                then();
            detail::UnlockByte(fd, 1);
        }
        detail::UnlockByte(fd, 0);
    }
    return unheld;
}

}  // namespace

std::optional<Presence> Presence::Announce()
{
    auto folder = InstanceFolder();
    if (!folder)
        return std::nullopt;
    const auto pid = static_cast<uint32_t>(getpid());
    auto file = detail::HolderFile::Open(PresenceFile(*folder, pid), [](int, bool) { return true; });
    if (!file)
        return std::nullopt;
    return Presence(std::move(*folder), std::move(*file), pid);
}

Presence::Presence(Presence&& other) noexcept
    : folder_(std::move(other.folder_)), file_(std::move(other.file_)), pid_(other.pid_)
{
    other.pid_ = 0;
}

Presence& Presence::operator=(Presence&& other) noexcept
{
    if (this != &other) {
        End();
        folder_ = std::move(other.folder_);
        file_ = std::move(other.file_);
        pid_ = other.pid_;
        other.pid_ = 0;
    }
    return *this;
}

Presence::~Presence()
{
    End();
}

void Presence::End()
{
    // No other process has our id while we run, so the name is ours to
    // remove; one that looks at it now still finds it held until we close.
    if (pid_ != 0 && pid_ == static_cast<uint32_t>(getpid()))
        unlink(PresenceFile(folder_, pid_).c_str());
    pid_ = 0;
}

bool Presence::IsPresent(uint32_t pid) const
{
    if (pid == static_cast<uint32_t>(getpid()))
        return true;
    const int fd = open(PresenceFile(folder_, pid).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno != ENOENT;  // a file we cannot look at may still be held
    const bool present = !Unheld(fd);
    close(fd);
    return present;
}

void Presence::RemoveLeftBy(uint32_t pid)
{
    auto folder = InstanceFolder();
    if (!folder)
        return;
    const std::string path = PresenceFile(*folder, pid);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    Unheld(fd, [&] { unlink(path.c_str()); });
    close(fd);
}

}  // namespace os
