#include "platform/os/ini.h"

#include "platform/os/error.h"
#include "platform/os/floppy.h"
#include "platform/os/plainfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os::ini {
namespace {

namespace fs = std::filesystem;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// One line of the file without its line end.
struct Line {
    std::string text;
    enum Kind { Other, Blank, Comment, Section, Entry } kind = Other;
    std::string name;   // section or key
    std::string value;  // entry value, raw (untrimmed)
};

void Classify(Line& line)
{
    std::string_view t = line.text;
    if (!t.empty() && t.back() == '\r')
        t.remove_suffix(1);
    const std::string_view lead = TrimLeft(t);
    line.kind = Line::Other;
    if (Trim(lead).empty()) {
        line.kind = Line::Blank;
    } else if (lead.front() == ';') {
        line.kind = Line::Comment;
    } else if (lead.front() == '[') {
        const auto close = lead.find(']');
        if (close != std::string_view::npos) {
            line.kind = Line::Section;
            line.name = std::string(lead.substr(1, close - 1));
        }
    } else if (const auto eq = lead.find('='); eq != std::string_view::npos) {
        line.kind = Line::Entry;
        line.name = std::string(lead.substr(0, eq));
        line.value = std::string(lead.substr(eq + 1));
    }
}

struct Document {
    std::vector<Line> lines;
    std::string eol = "\r\n";
    bool endsWithEol = true;
};

std::string TooLarge(const std::string& file, off_t size)
{
    return file + " is refused: it holds " + std::to_string(size) + " bytes, more than " +
           std::to_string(kMaxFileSize);
}

// Reads and parses the file open on fd (closed here).
std::optional<Document> Parse(const std::string& file, int fd)
{
    Document doc;
    std::string data;
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            detail::Fail("cannot read " + file, errno);
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > kMaxFileSize) {
            detail::Fail(TooLarge(file, static_cast<off_t>(data.size())));
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    if (const auto nl = data.find('\n'); nl != std::string::npos)
        doc.eol = (nl > 0 && data[nl - 1] == '\r') ? "\r\n" : "\n";
    doc.endsWithEol = data.empty() || data.back() == '\n' || data.back() == '\r';
    // A carriage return alone ends a line as well (a file from a system
    // that ends lines so): no value read holds one, so every value read can
    // be written back.
    std::size_t start = 0;
    while (start < data.size()) {
        auto end = data.find_first_of("\r\n", start);
        std::size_t next;
        if (end == std::string::npos)
            end = next = data.size();
        else if (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n')
            next = end + 2;
        else
            next = end + 1;
        Line line;
        line.text = data.substr(start, end - start);
        doc.lines.push_back(std::move(line));
        start = next;
    }
    for (auto& l : doc.lines)
        Classify(l);
    return doc;
}

// The refusal of a folder, FIFO or device, which OpenPlainFile has said.
bool NotPlain(int err)
{
    return err == EISDIR || err == ENXIO;
}

// nullopt when the file exists but cannot be read (or is too large); an
// empty document when missing.
std::optional<Document> Load(const std::string& file)
{
    const int fd = OpenPlainFile(file, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return Document{};
        if (!NotPlain(errno))
            detail::Fail("cannot read " + file, errno);
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(kMaxFileSize)) {
        close(fd);
        detail::Fail(TooLarge(file, st.st_size));
        return std::nullopt;
    }
    return Parse(file, fd);
}

// The parsed files the lookups read, each with the state of the file on
// disk it was read in. A few of them: the instrument reads DEVICE.INI and
// one settings file at a time.
class ParsedFiles {
public:
    struct Found {
        std::shared_ptr<const Document> doc;  // null: missing or refused
    };

    Found Get(const std::string& file)
    {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0) {
            std::lock_guard lock(mu_);
            entries_.erase(file);
            if (errno != ENOENT)
                detail::Fail("cannot read " + file, errno);
            return {};
        }
        {
            std::lock_guard lock(mu_);
            auto it = entries_.find(file);
            if (it != entries_.end() && Same(it->second.state, st) && Settled(it->second)) {
                it->second.used = ++clock_;
                if (!it->second.doc && it->second.refusal)
                    detail::Fail(*it->second.refusal);
                return {it->second.doc};
            }
        }
        // Read from the file opened now, with that file's own state.
        Entry entry;
        clock_gettime(CLOCK_REALTIME, &entry.readAt);
        const int fd = OpenPlainFile(file, O_RDONLY);
        if (fd < 0 || fstat(fd, &entry.state) != 0) {
            if (fd >= 0)
                close(fd);
            if (fd >= 0 || !NotPlain(errno))
                detail::Fail("cannot read " + file, errno);
            else
                stat(file.c_str(), &entry.state);  // said again only once that changes
            entry.refusal = os::LastError();
        } else if (entry.state.st_size > static_cast<off_t>(kMaxFileSize)) {
            close(fd);
            entry.refusal = TooLarge(file, entry.state.st_size);
            detail::Fail(*entry.refusal);
        } else if (auto doc = Parse(file, fd)) {
            entry.doc = std::make_shared<const Document>(std::move(*doc));
        } else {
            entry.refusal = os::LastError();
        }
        std::lock_guard lock(mu_);
        entry.used = ++clock_;
        if (entries_.size() >= kKept && !entries_.count(file)) {
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->second.used < oldest->second.used)
                    oldest = it;
            entries_.erase(oldest);
        }
        auto& kept = entries_[file];
        // The same file read again (too soon to trust): its refusal was said.
        if (kept.refusal && Same(kept.state, entry.state))
            entry.reported = kept.reported;
        kept = std::move(entry);
        return {kept.doc};
    }

    std::optional<std::string> TakeRefusal(const std::string& file)
    {
        std::lock_guard lock(mu_);
        auto it = entries_.find(file);
        if (it == entries_.end() || !it->second.refusal || it->second.reported)
            return std::nullopt;
        it->second.reported = true;
        return it->second.refusal;
    }

private:
    static constexpr std::size_t kKept = 16;
    struct Entry {
        struct stat state {};
        std::shared_ptr<const Document> doc;
        std::optional<std::string> refusal;
        bool reported = false;
        uint64_t used = 0;
        struct timespec readAt {};
    };
    // A file changed in the same tick of the file system's clock as our
    // read would look unchanged afterwards: a parse is trusted only once its
    // file was last written well before it.
    static bool Settled(const Entry& e)
    {
        constexpr int64_t kMarginNs = 50'000'000;
        const int64_t written = int64_t{e.state.st_mtim.tv_sec} * 1'000'000'000 + e.state.st_mtim.tv_nsec;
        const int64_t read = int64_t{e.readAt.tv_sec} * 1'000'000'000 + e.readAt.tv_nsec;
        return written + kMarginNs < read;
    }
    static bool Same(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }

    std::mutex mu_;
    std::map<std::string, Entry> entries_;
    uint64_t clock_ = 0;
};

ParsedFiles& Parsed()
{
    static auto* files = new ParsedFiles;  // lives to the end
    return *files;
}

// [first, last) line range of a section's body; nullopt when absent.
struct Range {
    std::size_t header, first, last;
};
std::optional<Range> FindSection(const Document& doc, std::string_view section)
{
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind != Line::Section || !SameName(doc.lines[i].name, section))
            continue;
        std::size_t j = i + 1;
        while (j < doc.lines.size() && doc.lines[j].kind != Line::Section)
            ++j;
        return Range{i, i + 1, j};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const Document& doc, const Range& r, std::string_view key)
{
    for (std::size_t i = r.first; i < r.last; ++i)
        if (doc.lines[i].kind == Line::Entry && SameName(doc.lines[i].name, key))
            return i;
    return std::nullopt;
}

std::string Unquote(std::string_view v)
{
    v = Trim(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

std::optional<std::string> Lookup(const std::string& file, std::string_view section, std::string_view key)
{
    const auto doc = Parsed().Get(file).doc;
    if (!doc)
        return std::nullopt;
    auto range = FindSection(*doc, section);
    if (!range)
        return std::nullopt;
    auto at = FindKey(*doc, *range, key);
    if (!at)
        return std::nullopt;
    return Unquote(doc->lines[*at].value);
}

bool ValidSection(std::string_view s)
{
    return !s.empty() && s.find_first_of("]\r\n") == std::string_view::npos;
}

bool ValidKey(std::string_view k)
{
    return !k.empty() && !IsBlank(k.front()) && k.front() != '[' && k.front() != ';' &&
           k.find_first_of("=\r\n") == std::string_view::npos;
}

bool ValidValue(std::string_view v)
{
    return v.find_first_of("\r\n") == std::string_view::npos;
}

std::string Serialise(const Document& doc)
{
    std::string out;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        out += doc.lines[i].text;
        if (i + 1 < doc.lines.size() || doc.endsWithEol)
            out += doc.eol;
    }
    return out;
}

// Replaces `file` by `data` in one rename; the old file stays on any failure.
bool Replace(const std::string& file, const std::string& data, const struct stat* old)
{
    if (!MayWrite(file))
        return detail::Fail("cannot write " + file, errno);
    const fs::path target(file);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tempName = ".";  // built step by step: GCC 12 warns falsely on "." + string
    tempName += target.filename().string();
    tempName += ".XXXXXX";
    std::string temp = (folder / tempName).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return detail::Fail("cannot write " + file, errno);
    mode_t mode;
    if (old) {
        mode = old->st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = WriteAll(fd, data.data(), data.size());
    int err = errno;
    ok = ok && fchmod(fd, mode) == 0;
    if (ok && old && geteuid() == 0)
        (void)!fchown(fd, old->st_uid, old->st_gid);
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), file.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        return detail::Fail("cannot write " + file, err);
    }
    return true;
}

std::mutex g_writeLock;

// The file a write goes to: through a symbolic link to the file it names,
// as Win32 would.
std::string WriteTarget(const std::string& file)
{
    std::error_code ec;
    if (fs::is_symlink(file, ec)) {
        auto resolved = fs::canonical(file, ec);
        if (!ec)
            return resolved.string();
    }
    return file;
}

// The folder's writer lock, between threads and processes, for as long as
// it lives.
class FolderWriteLock {
public:
    explicit FolderWriteLock(const std::string& file) : lock_(g_writeLock)
    {
        const fs::path target(file);
        const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
        dirFd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ >= 0)
            while (flock(dirFd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderWriteLock()
    {
        if (dirFd_ >= 0)
            close(dirFd_);
    }
    FolderWriteLock(const FolderWriteLock&) = delete;
    FolderWriteLock& operator=(const FolderWriteLock&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
    int dirFd_ = -1;
};

// The file as it stands for a write, under its folder's writer lock:
// nullopt when it may not be written or cannot be read; `old` tells whether
// it exists and how.
std::optional<Document> LoadForWrite(const std::string& file, struct stat& old, bool& exists)
{
    exists = stat(file.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        detail::Fail("cannot write " + file + ": not a plain file");
        return std::nullopt;
    }
    if (exists && faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        detail::Fail("cannot write " + file, errno);
        return std::nullopt;
    }
    return Load(file);
}

// Reads, changes and writes back the file under the folder's writer lock.
// `change` returns false when it changed nothing (no write then).
bool Modify(const std::string& fileIn, const std::function<bool(Document&)>& change)
{
    const std::string file = WriteTarget(fileIn);
    FolderWriteLock lock(file);
    struct stat st {};
    bool exists = false;
    auto doc = LoadForWrite(file, st, exists);
    return doc && (!change(*doc) || Replace(file, Serialise(*doc), exists ? &st : nullptr));
}

Line MakeLine(std::string text)
{
    Line l;
    l.text = std::move(text);
    Classify(l);
    return l;
}

// Adds "[section]" at the end of the document and returns its range.
Range AppendSection(Document& doc, std::string_view section)
{
    if (!doc.lines.empty() && doc.lines.back().kind != Line::Blank)
        doc.lines.push_back(MakeLine(""));
    doc.endsWithEol = true;
    std::string heading = "[";
    heading += section;
    heading += ']';
    doc.lines.push_back(MakeLine(std::move(heading)));
    const std::size_t header = doc.lines.size() - 1;
    return Range{header, header + 1, header + 1};
}

// The value as the file holds it: one that reading would change (blanks at
// an end, a pair of quotes around it) goes between double quotes, which
// reading takes off again, here as in the private-profile functions.
std::string Stored(std::string_view value)
{
    if (Unquote(value) == value)
        return std::string(value);
    std::string quoted = "\"";
    quoted += value;
    quoted += '"';
    return quoted;
}

// The change of WriteString, on a document in memory.
bool ApplyWrite(Document& doc, std::string_view section, std::string_view key, std::string_view value)
{
    auto range = FindSection(doc, section);
    if (!range)
        range = AppendSection(doc, section);
    if (auto at = FindKey(doc, *range, key)) {
        Line& line = doc.lines[*at];
        // Keep the key as the file spells it; only the value changes.
        const std::string name = line.name;
        const std::string_view t = line.text;
        const std::string indent(t.substr(0, t.size() - TrimLeft(t).size()));
        doc.lines[*at] = MakeLine(indent + name + "=" + Stored(value));
        return true;
    }
    std::size_t insertAt = range->last;
    while (insertAt > range->first && doc.lines[insertAt - 1].kind == Line::Blank)
        --insertAt;
    if (insertAt == doc.lines.size())
        doc.endsWithEol = true;
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                     MakeLine(std::string(key) + "=" + Stored(value)));
    return true;
}

// The change of ClearSection, on a document in memory.
bool ApplyClear(Document& doc, std::string_view section)
{
    auto range = FindSection(doc, section);
    if (!range) {
        AppendSection(doc, section);
        return true;
    }
    std::size_t last = range->last;
    while (last > range->first && doc.lines[last - 1].kind == Line::Blank)
        --last;  // keep the blank line that parts it from the next section
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(range->first),
                    doc.lines.begin() + static_cast<std::ptrdiff_t>(last));
    return true;
}

}  // namespace

std::size_t GetString(const std::string& file, std::string_view section, std::string_view key,
                      std::string_view defaultValue, char* out, std::size_t size)
{
    if (!out || size == 0)
        return 0;
    const std::string value = GetString(file, section, key, defaultValue, size);
    std::memcpy(out, value.c_str(), value.size() + 1);
    return value.size();
}

std::string GetString(const std::string& file, std::string_view section, std::string_view key,
                      std::string_view defaultValue, std::size_t size)
{
    if (size == 0)
        return {};
    std::string value;
    if (auto found = Lookup(file, section, key)) {
        value = std::move(*found);
    } else {
        while (!defaultValue.empty() && IsBlank(defaultValue.back()))
            defaultValue.remove_suffix(1);
        value = std::string(defaultValue);
    }
    if (value.size() > size - 1)
        value.resize(size - 1);
    return value;
}

std::optional<int64_t> GetNumber(const std::string& file, std::string_view section, std::string_view key)
{
    const auto found = Lookup(file, section, key);
    if (!found || found->empty())
        return std::nullopt;
    std::string_view v = *found;
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    // Accumulated negative, so that the smallest value fits too.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            break;
        const int digit = c - '0';
        n = n < (kMin + digit) / 10 ? kMin : n * 10 - digit;
    }
    if (negative)
        return n;
    return n == kMin ? std::numeric_limits<int64_t>::max() : -n;
}

std::optional<std::string> TakeRefusal(const std::string& file)
{
    return Parsed().TakeRefusal(file);
}

int32_t GetInt(const std::string& file, std::string_view section, std::string_view key, int32_t defaultValue)
{
    const auto found = Lookup(file, section, key);
    if (!found || found->empty())
        return defaultValue;
    std::string_view v = *found;
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    uint32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            break;
        n = n * 10u + static_cast<uint32_t>(c - '0');
    }
    if (negative)
        n = 0u - n;
    return static_cast<int32_t>(n);
}

bool WriteString(const std::string& file, std::string_view section, std::string_view key, std::string_view value)
{
    if (!ValidSection(section) || !ValidKey(key) || !ValidValue(value))
        return detail::Fail("section, key or value cannot be stored in an INI file");
    return Modify(file, [&](Document& doc) { return ApplyWrite(doc, section, key, value); });
}

bool WriteInt(const std::string& file, std::string_view section, std::string_view key, int64_t value)
{
    return WriteString(file, section, key, std::to_string(value));
}

bool DeleteKey(const std::string& file, std::string_view section, std::string_view key)
{
    return Modify(file, [&](Document& doc) {
        auto range = FindSection(doc, section);
        if (!range)
            return false;
        // Every entry of the key: a second one in a damaged file would be
        // read once the first is gone.
        bool deleted = false;
        while (auto at = FindKey(doc, *range, key)) {
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*at));
            --range->last;
            deleted = true;
        }
        return deleted;
    });
}

bool DeleteSection(const std::string& file, std::string_view section)
{
    return Modify(file, [&](Document& doc) {
        auto range = FindSection(doc, section);
        if (!range)
            return false;
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                        doc.lines.begin() + static_cast<std::ptrdiff_t>(range->last));
        return true;
    });
}

bool ClearSection(const std::string& file, std::string_view section)
{
    if (!ValidSection(section))
        return detail::Fail("section name cannot be stored in an INI file");
    return Modify(file, [&](Document& doc) { return ApplyClear(doc, section); });
}

struct Edit::State {
    std::string file;
    FolderWriteLock lock;
    struct stat old {};
    bool exists = false;
    std::optional<Document> doc;
    bool ok = true;

    explicit State(std::string target) : file(std::move(target)), lock(file)
    {
        doc = LoadForWrite(file, old, exists);
        ok = doc.has_value();
    }
};

Edit::Edit(const std::string& file) : state_(std::make_unique<State>(WriteTarget(file))) {}

Edit::~Edit() = default;

bool Edit::Ok() const
{
    return state_ && state_->ok;
}

void Edit::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    if (!Ok())
        return;
    if (!ValidSection(section) || !ValidKey(key) || !ValidValue(value)) {
        state_->ok = detail::Fail("section, key or value cannot be stored in an INI file");
        return;
    }
    ApplyWrite(*state_->doc, section, key, value);
}

void Edit::WriteInt(std::string_view section, std::string_view key, int64_t value)
{
    WriteString(section, key, std::to_string(value));
}

void Edit::ClearSection(std::string_view section)
{
    if (!Ok())
        return;
    if (!ValidSection(section)) {
        state_->ok = detail::Fail("section name cannot be stored in an INI file");
        return;
    }
    ApplyClear(*state_->doc, section);
}

bool Edit::Commit()
{
    const bool ok = Ok() && Replace(state_->file, Serialise(*state_->doc), state_->exists ? &state_->old : nullptr);
    state_.reset();
    return ok;
}

}  // namespace os::ini
