/*
 * Turns a kind and a name into the path of a file inside a per-user, per-instance folder.
 * ObjectPath encodes and measures the name first, so a bad name fails before a folder is made,
 * then asks InstanceFolder, which reads the environment and hands over to InstanceFolderOf. That
 * creates and checks two nested folders under the base folder. Failures go through detail::Fail,
 * and no state is kept here between calls.
 */
#include "platform/os/instance.h"

#include "platform/os/error.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// Bounds the encoded form, not the raw name: an instance name of 80 spaces takes 240 bytes and
// passes, one of 81 takes 243 and is refused.
constexpr std::size_t kMaxFileName = 240;

// A folder that we own and nobody else can write into: made if missing,
// refused when it is a link, someone else's, or open to others.
bool EnsurePrivateFolder(const std::string& path)
{
    // An existing entry is no failure here, since another process may have made it first; the
    // checks below decide whether it can be used.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return detail::Fail("cannot create " + path, errno);
    struct stat st {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
    if (lstat(path.c_str(), &st) != 0)
        return detail::Fail("cannot inspect " + path, errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return detail::Fail(path + " is not a folder of ours");
    if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0)
        return detail::Fail("cannot restrict " + path, errno);
    return true;
}

std::string BaseFolder()
{
    if (access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && access(xdg, W_OK | X_OK) == 0)
        return xdg;
    return "/tmp";
}

}  // namespace

std::string InstanceName()
{
    const char* name = std::getenv("OTDR_INSTANCE");
    return (name && *name) ? std::string(name) : std::string("default");
}

std::optional<std::string> InstanceFolderOf(std::string_view instance)
{
    const std::string encoded = detail::EncodeName(instance.empty() ? "default" : instance);
    if (encoded.size() > kMaxFileName) {
        detail::Fail("the instance name \"" + std::string(instance.substr(0, 40)) + (instance.size() > 40 ? "..." : "") +
                     "\" is too long (" + std::to_string(instance.size()) + " characters)");
        return std::nullopt;
    }
    const std::string user = BaseFolder() + "/otdr-" + std::to_string(geteuid());
    if (!EnsurePrivateFolder(user))
        return std::nullopt;
    std::string folder = user + "/" + encoded;
    if (!EnsurePrivateFolder(folder))
        return std::nullopt;
    return folder;
}

std::optional<std::string> InstanceFolder()
{
    return InstanceFolderOf(InstanceName());
}

namespace detail {

std::string EncodeName(std::string_view name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F. '/' becomes %2F and '%'
    // itself %25, so a name adds no path level and cannot imitate an escape.
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> ObjectPath(std::string_view kind, std::string_view name)
{
    if (name.empty()) {
        Fail("empty object name");
        return std::nullopt;
    }
    // The kind and the dot count towards the limit too.
    const std::string file = std::string(kind) + "." + EncodeName(name);
    if (file.size() > kMaxFileName) {
        Fail("the name " + std::string(name.substr(0, 40)) + (name.size() > 40 ? "..." : "") + " is too long");
        return std::nullopt;
    }
    auto folder = InstanceFolder();
    if (!folder)
        return std::nullopt;
    return *folder + "/" + file;
}

}  // namespace detail
}  // namespace os
