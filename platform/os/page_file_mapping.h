#pragma once
// An anonymous mapping that can be handed to another process as a 32-bit
// token, the way a duplicated Win32 mapping handle travels in shared memory.
//
// The creator maps it writable and calls HandOver(pid) to get the token for
// the receiving process; the receiver opens the token (read-only or
// writable). The mapping lives while any process has it open, and also while
// a receiver that was handed it has not opened it yet and still runs, so the
// creator may close its side right after handing it over. The last holder
// frees it; one whose holders were all killed is freed by the next Create.
#include "platform/os/error.h"
#include "platform/os/segment.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace os {

class PageFileMapping {
public:
    // A new zeroed mapping of `size` bytes (> 0), mapped writable.
    static std::optional<PageFileMapping> Create(std::size_t size);
    // Opens a mapping from its token; nullopt when it no longer exists.
    static std::optional<PageFileMapping> Open(uint32_t token, bool writable = false);

    PageFileMapping(PageFileMapping&&) noexcept;
    PageFileMapping& operator=(PageFileMapping&&) noexcept;
    PageFileMapping(const PageFileMapping&) = delete;
    PageFileMapping& operator=(const PageFileMapping&) = delete;
    ~PageFileMapping();

    // Keeps the mapping alive for process `receiver` until it opens it (or
    // ends) and returns the token to pass it (never 0); 0 on failure, also
    // when no such process runs. Any process of the instance may open the
    // token; only the receivers handed it keep an unopened mapping alive.
    uint32_t HandOver(pid_t receiver);

    uint32_t Token() const { return token_; }
    void* Data() const { return view_ ? view_->Data() : nullptr; }
    std::size_t Size() const { return view_ ? view_->Size() : 0; }

private:
    PageFileMapping() = default;
    void Close();

    uint32_t token_ = 0;
    std::string path_;
    int fd_ = -1;
    std::optional<detail::Mapping> view_;
};

}  // namespace os
