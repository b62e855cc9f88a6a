#include "platform/os/foldernames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <unordered_set>

namespace os {
namespace {

// Below this many names a read of the folder costs less than its notes.
constexpr std::size_t kKeptFrom = 16;
// Folders kept at a time: the instrument saves into a few.
constexpr std::size_t kMaxKept = 8;
constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR;

unsigned char Upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

struct CaseHash {
    std::size_t operator()(const std::string& s) const
    {
        uint64_t h = 1469598103934665603u;
        for (char c : s)
            h = (h ^ Upper(static_cast<unsigned char>(c))) * 1099511628211u;
        return static_cast<std::size_t>(h);
    }
};

struct CaseEqual {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return Upper(static_cast<unsigned char>(x)) == Upper(static_cast<unsigned char>(y));
               });
    }
};

bool ReadNames(const std::string& folder, std::vector<std::string>& out)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    out.clear();
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            out.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

// Local file systems, whose every change this machine makes and so notes;
// a network or user-space one may change behind its back.
bool SeesAllChanges(const std::string& folder)
{
    struct statfs fs {};
    if (statfs(folder.c_str(), &fs) != 0)
        return false;
    switch (static_cast<uint64_t>(fs.f_type)) {
    case 0xEF53:       // ext2, ext3, ext4
    case 0x58465342:   // xfs
    case 0x9123683E:   // btrfs
    case 0x01021994:   // tmpfs
    case 0x858458F6:   // ramfs
    case 0xF2F52010:   // f2fs
    case 0x4D44:       // vfat, msdos
    case 0x2011BAB0:   // exfat
    case 0x794C7630:   // overlay (a container's)
        return true;
    default:
        return false;
    }
}

struct Kept {
    dev_t dev = 0;
    ino_t ino = 0;
    int watch = -1;
    uint64_t used = 0;
    std::unordered_multiset<std::string, CaseHash, CaseEqual> names;
    std::set<std::string> hidden;

    void Add(const std::string& name)
    {
        const auto [from, to] = names.equal_range(name);
        if (std::find(from, to, name) == to)
            names.insert(name);
        if (name[0] == '.')
            hidden.insert(name);
    }
    void Remove(const std::string& name)
    {
        const auto [from, to] = names.equal_range(name);
        const auto it = std::find(from, to, name);
        if (it != to)
            names.erase(it);
        hidden.erase(name);
    }
};

// Set in a child after a fork: the notes it inherits are its parent's (the
// parent reads them; a read here would take them from it).
std::atomic<bool> g_forked{false};

class Folders {
public:
    Folders()
    {
        pthread_atfork(nullptr, nullptr, [] { g_forked.store(true, std::memory_order_relaxed); });
    }

    // Calls `kept` with the folder's kept names or `read` with the names
    // just read; false when the folder cannot be read.
    bool Look(const std::string& folder, FolderUse use, const std::function<void(const Kept&)>& kept,
              const std::function<void(const std::vector<std::string>&)>& read)
    {
        std::lock_guard lock(mu_);
        if (g_forked.exchange(false, std::memory_order_relaxed))
            ForgetInherited();
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        Drain();
        auto it = kept_.find(folder);
        if (it != kept_.end() && (it->second.dev != st.st_dev || it->second.ino != st.st_ino)) {
            // The path names another folder now.
            Forget(it, true);
            it = kept_.end();
        }
        if (it != kept_.end()) {
            it->second.used = ++clock_;
            kept(it->second);
            return true;
        }
        std::vector<std::string> names;
        if (!ReadNames(folder, names))
            return false;
        if (names.size() >= kKeptFrom || use == FolderUse::KeepNotes) {
            if (const Kept* k = Keep(folder, st)) {
                kept(*k);
                return true;
            }
        }
        read(names);
        return true;
    }

private:
    // The folder's names read afresh under a watch of its changes, or null.
    const Kept* Keep(const std::string& folder, const struct stat& st)
    {
        if (!SeesAllChanges(folder))
            return nullptr;
        if (fd_ < 0) {
            fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd_ < 0)
                return nullptr;
        }
        const int watch = inotify_add_watch(fd_, folder.c_str(), kChanges);
        if (watch < 0)
            return nullptr;
        struct stat now {};
        if (stat(folder.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            Unwatch(watch);
            return nullptr;
        }
        // A second path to a folder already watched shares its watch.
        if (const auto same = byWatch_.find(watch); same != byWatch_.end())
            Forget(kept_.find(same->second), false);
        if (kept_.size() >= kMaxKept) {
            auto oldest = kept_.begin();
            for (auto i = kept_.begin(); i != kept_.end(); ++i)
                if (i->second.used < oldest->second.used)
                    oldest = i;
            Forget(oldest, true);
        }
        // Read after the watch began: a change during the read is noted
        // too, and applied after it in the order it came.
        std::vector<std::string> names;
        if (!ReadNames(folder, names)) {
            Unwatch(watch);
            return nullptr;
        }
        Kept& k = kept_[folder];
        k.dev = st.st_dev;
        k.ino = st.st_ino;
        k.watch = watch;
        k.used = ++clock_;
        k.names.reserve(names.size());
        for (const std::string& name : names)
            k.Add(name);
        byWatch_[watch] = folder;
        Drain();
        const auto it = kept_.find(folder);
        return it == kept_.end() ? nullptr : &it->second;
    }

    // Applies the notes that have come.
    void Drain()
    {
        if (fd_ < 0)
            return;
        alignas(inotify_event) char buffer[16 * 1024];
        bool overflow = false;
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // Room left for another note: there was none.
            const bool all = static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) {
                    overflow = true;
                    continue;
                }
                const auto w = byWatch_.find(e->wd);
                if (w == byWatch_.end())
                    continue;
                const auto k = kept_.find(w->second);
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    Forget(k, (e->mask & IN_IGNORED) == 0);
                    continue;
                }
                if (e->len == 0)
                    continue;
                const std::string name(e->name, strnlen(e->name, e->len));
                if (name.empty())
                    continue;
                if (e->mask & (IN_CREATE | IN_MOVED_TO))
                    k->second.Add(name);
                else if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                    k->second.Remove(name);
            }
            if (all)
                break;
        }
        if (overflow) {
            // Notes were lost: every folder is read anew.
            close(fd_);
            fd_ = -1;
            kept_.clear();
            byWatch_.clear();
        }
    }

    void Forget(std::map<std::string, Kept>::iterator it, bool unwatch)
    {
        if (it == kept_.end())
            return;
        byWatch_.erase(it->second.watch);
        if (unwatch)
            Unwatch(it->second.watch);
        kept_.erase(it);
    }

    void Unwatch(int watch)
    {
        if (fd_ >= 0 && !byWatch_.count(watch))
            inotify_rm_watch(fd_, watch);
    }

    void ForgetInherited()
    {
        if (fd_ >= 0)
            close(fd_);   // our copy only: the parent keeps its notes
        fd_ = -1;
        kept_.clear();
        byWatch_.clear();
    }

    std::mutex mu_;
    int fd_ = -1;
    uint64_t clock_ = 0;
    std::map<std::string, Kept> kept_;
    std::map<int, std::string> byWatch_;
};

Folders& TheFolders()
{
    static Folders* folders = new Folders;  // lives to the end: any thread may look at exit
    return *folders;
}

}  // namespace

std::optional<std::vector<std::string>> NamesIgnoringCase(const std::string& folder, std::string_view name,
                                                          FolderUse use)
{
    std::vector<std::string> out;
    const std::string wanted(name);
    const bool ok = TheFolders().Look(
        folder, use,
        [&](const Kept& k) {
            const auto [from, to] = k.names.equal_range(wanted);
            out.assign(from, to);
        },
        [&](const std::vector<std::string>& names) {
            for (const std::string& n : names)
                if (CaseEqual()(n, wanted))
                    out.push_back(n);
        });
    if (!ok)
        return std::nullopt;
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::vector<std::string>> HiddenNames(const std::string& folder, FolderUse use)
{
    std::vector<std::string> out;
    const bool ok = TheFolders().Look(
        folder, use, [&](const Kept& k) { out.assign(k.hidden.begin(), k.hidden.end()); },
        [&](const std::vector<std::string>& names) {
            for (const std::string& n : names)
                if (n[0] == '.')
                    out.push_back(n);
        });
    if (!ok)
        return std::nullopt;
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace os
