#pragma once
// The namespace of named objects. Every named object (shared memory, mutex,
// event, page-file mapping) is a file in the folder of the current instance,
// so two instruments, or two test runs, with different OTDR_INSTANCE values
// never meet.
//
//   OTDR_INSTANCE   instance name; "default" when unset or empty. Read at
//                   every open, so a process may switch instances.
//   Folder          /dev/shm/otdr-<uid>/<instance>/ (XDG_RUNTIME_DIR or /tmp
//                   when /dev/shm is missing), created with mode 0700.
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The current instance name (OTDR_INSTANCE, else "default").
std::string InstanceName();

// Folder of the current instance's named objects, created when missing;
// nullopt (see LastError) when it cannot be made or is not safely ours.
std::optional<std::string> InstanceFolder();

// Same for a given instance name (the test support clears one with it).
std::optional<std::string> InstanceFolderOf(std::string_view instance);

namespace detail {
// File-name form of an object or instance name: letters, digits, '_' and '-'
// stay, every other byte becomes %XX, so any name maps to one safe file name
// and different names never share one. Names stay case-sensitive.
std::string EncodeName(std::string_view name);

// Path of the file of a named object of `kind` ("shm", "mtx", "evt", ...) in
// the current instance; nullopt for an empty or too long name.
std::optional<std::string> ObjectPath(std::string_view kind, std::string_view name);
}  // namespace detail

}  // namespace os
