#pragma once
// Named shared memory, as a Win32 named file mapping behaves.
//
// OpenOrCreate joins the object of that name in the current instance, or
// starts it when no process holds it (Created() is then true). The object
// lives while any process holds it: the first process to open it after all
// holders are gone, killed ones included, is told "created" again.
//
//  - Anonymous (no backing file): zeroed whenever it is created.
//  - File-backed: the data is the file's; a missing file is made and a short
//    one grows with zeros (it never shrinks), so the contents persist across
//    restarts. Processes that join an existing object use the file it was
//    created on, whatever path they pass (the name decides, as on Win32);
//    when that file has been removed or replaced meanwhile the join fails,
//    as the holders still use the old one.
//
// A joiner that asks for more bytes than the existing object has gets a
// failure, never a view shorter than it expects.
//
// The creator of a file-backed object may have the existing file checked
// first (BackingCheck): one it refuses, or a folder in its place, is kept
// aside under a name of its own ("<file>.damaged", then ".damaged.2" ...,
// never one that exists) and the object starts on a new file, as for a
// missing one (BackingFileCreated); Damage() tells why and where it went.
#include "platform/os/error.h"
#include "platform/os/segment.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// Why an existing backing file is refused (nullopt: it is sound), given its
// bytes and their number (which may differ from the object's size).
using BackingCheck = std::function<std::optional<std::string>(const void* data, std::size_t size)>;

struct BackingDamage {
    std::string reason;
    std::string keptAs;  // the file's new path
};

class SharedMemory {
public:
    // nullopt on failure (see LastError). size must be > 0.
    static std::optional<SharedMemory> OpenOrCreate(std::string_view name, std::size_t size,
                                                    std::optional<std::string> backingFile = std::nullopt,
                                                    const BackingCheck& check = nullptr);

    SharedMemory(SharedMemory&&) noexcept = default;
    SharedMemory& operator=(SharedMemory&&) noexcept = default;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // True when no process held the object before this call.
    bool Created() const { return holder_.Created(); }
    // True when this call made the backing file (it did not exist before,
    // or it was refused and kept aside).
    bool BackingFileCreated() const { return backingFileCreated_; }
    const std::optional<BackingDamage>& Damage() const { return damage_; }

    void* Data() const { return view_.Data(); }
    template <typename T>
    T* As() const { return static_cast<T*>(view_.Data()); }
    // The object's size (at least the size asked for).
    std::size_t Size() const { return view_.Size(); }

    // Writes [offset, offset+length) of a file-backed object to its file now
    // (length 0: up to the end). Always true for anonymous objects.
    bool Flush(std::size_t offset = 0, std::size_t length = 0) const;

private:
    SharedMemory(detail::HolderFile holder, detail::Mapping view, bool fileBacked, bool fileCreated)
        : holder_(std::move(holder)), view_(std::move(view)), fileBacked_(fileBacked), backingFileCreated_(fileCreated)
    {
    }
    detail::HolderFile holder_;
    detail::Mapping view_;
    bool fileBacked_ = false;
    bool backingFileCreated_ = false;
    std::optional<BackingDamage> damage_;
};

}  // namespace os
