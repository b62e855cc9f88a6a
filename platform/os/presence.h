#pragma once
// Whether another process of the instance is still running, known the way
// the named objects know their holders: a process that announced itself
// holds its presence file (named by its process id) until it ends, SIGKILL
// included, and the kernel then lets go of it for it.
//
// A process id that never announced itself in the instance counts as gone;
// so does one whose process has ended, until a new process of that id
// announces itself again.
#include "platform/os/segment.h"

#include <cstdint>
#include <optional>
#include <string>

namespace os {

class Presence {
public:
    // Announces the calling process in the current instance; nullopt on
    // failure (see LastError).
    static std::optional<Presence> Announce();

    Presence(Presence&& other) noexcept;
    Presence& operator=(Presence&& other) noexcept;
    Presence(const Presence&) = delete;
    Presence& operator=(const Presence&) = delete;
    // Ending the presence (a clean end of the process) takes its file along;
    // a killed process leaves it, and it then counts as gone.
    ~Presence();

    // True while process `pid` of the same instance runs (it announced
    // itself there); always true for the announcing process itself.
    bool IsPresent(uint32_t pid) const;

    // Removes the presence file that process `pid` of the current instance
    // left when it was ended by force (SIGKILL leaves it); one still held
    // stays. For the process that ended it, once it has ended, while its id
    // cannot yet name another.
    static void RemoveLeftBy(uint32_t pid);

private:
    Presence(std::string folder, detail::HolderFile file, uint32_t pid)
        : folder_(std::move(folder)), file_(std::move(file)), pid_(pid)
    {
    }
    void End();
    std::string folder_;
    detail::HolderFile file_;
    uint32_t pid_ = 0;  // the announcing process (a forked copy removes nothing)
};

}  // namespace os
