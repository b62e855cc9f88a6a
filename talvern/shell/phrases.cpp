#include "talvern/shell/phrases.h"

#include "platform/os/paths.h"
#include "platform/os/plainfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Ascending ids, as the file gives them.
std::vector<PhraseEntry> g_phrases;

class LineReader {
public:
    explicit LineReader(std::FILE* f) : f_(f) {}

    // The next line without its end, cut to kMaxPhraseLine bytes (never
    // inside a UTF-8 sequence), valid up to the next call; null at the end of
    // the file. The file is read a block at a time and each line found in
    // the block with memchr: a byte at a time, and a string of its own for
    // every line, were most of the time a load takes.
    const std::string* Next()
    {
        std::string& line = line_;
        line.clear();
        bool read = false;
        for (;;) {
            if (at_ == filled_) {
                filled_ = std::fread(block_, 1, sizeof block_, f_);
                at_ = 0;
                if (filled_ == 0)
                    break;
            }
            read = true;
            const char* start = block_ + at_;
            const auto* end = static_cast<const char*>(std::memchr(start, '\n', filled_ - at_));
            const std::size_t n = end ? static_cast<std::size_t>(end - start) : filled_ - at_;
            // Keep a little beyond the limit, so that the cut can see where a
            // character starts; a line without end never fills memory.
            if (line.size() < kKept)
                line.append(start, std::min(n, kKept - line.size()));
            at_ += n;
            if (end) {
                ++at_;
                break;
            }
        }
        if (!read)
            return nullptr;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxPhraseLine) {
            std::size_t cut = kMaxPhraseLine;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
                --cut;
            line.resize(cut);
        }
        return &line;
    }

private:
    static constexpr std::size_t kKept = kMaxPhraseLine + 5;

    std::FILE* f_;
    char block_[4096];
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
    std::string line_;
};

bool IsBlank(const std::string& line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string FirstWord(const std::string& line)
{
    const auto begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const auto end = line.find_first_of(" \t", begin);
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

struct LanguageLine {
    std::string code;
    std::string text;
};

// The text a language gets in an entry: its last line, following "=xx" to
// the text of language xx (a few steps at most, so that a loop of
// redirections ends); null without one. With first set, the first line of
// the language counts.
const std::string* TextOf(const std::vector<LanguageLine>& lines, const std::string& code, bool first, int depth = 0)
{
    const LanguageLine* found = nullptr;
    for (const auto& l : lines) {
        if (l.code == code) {
            found = &l;
            if (first)
                break;
        }
    }
    if (!found)
        return nullptr;
    if (!found->text.empty() && found->text[0] == '=') {
        if (depth >= 4)
            return nullptr;
        std::string target = found->text.substr(1);
        while (!target.empty() && (target.back() == ' ' || target.back() == '\t'))
            target.pop_back();
        return TextOf(lines, target, false, depth + 1);
    }
    return &found->text;
}

// The requested language's text; without one (or an empty one), the first
// text of the fallback language; else empty.
QString ChooseText(const std::vector<LanguageLine>& lines, const std::string& code, const std::string& fallback)
{
    const std::string* text = TextOf(lines, code, false);
    if ((!text || text->empty()) && !fallback.empty())
        text = TextOf(lines, fallback, true);
    return text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString();
}

struct Entry {
    std::string key;
    std::vector<LanguageLine> lines;
};

enum class EntryRead { Read, ReadAtEnd, End };

// One entry after its heading line. ReadAtEnd: the file ended inside the
// entry after its key line; what was read counts.
EntryRead ReadEntry(LineReader& in, Entry& entry)
{
    const std::string* line;
    do {
        line = in.Next();
        if (!line)
            return EntryRead::End;
    } while (IsBlank(*line));
    if ((*line)[0] == '*')
        return EntryRead::Read;  // no key line: the entry names no program
    entry.key = *line;
    for (;;) {
        line = in.Next();
        if (!line)
            return EntryRead::ReadAtEnd;
        if (IsBlank(*line))
            continue;
        if ((*line)[0] == '*')
            return EntryRead::Read;
        const auto blank = line->find(' ');
        if (blank == std::string::npos)
            entry.lines.push_back({*line, {}});
        else
            entry.lines.push_back({line->substr(0, blank), line->substr(blank + 1)});
    }
}

// Reads the phrases of one language from a file of this system.
int LoadPhraseFile(const char* code, const char* appKey, const std::string& localPath);

}  // namespace

int InitPhrases(const char* code, const char* appKey, const char* dir, const char* file)
{
    g_phrases.clear();
    return LoadPhrases(code, appKey, dir, file);
}

int LoadPhrases(const char* code, const char* appKey, const char* dir, const char* file)
{
    FreePhrases();
    const auto path = os::MapPath(std::string(dir ? dir : "") + (file ? file : ""));
    if (!path)
        return 0;
    return LoadPhraseFile(code, appKey, *path);
}

int InitPhrasesFromFile(const char* code, const char* appKey, const std::string& localPath)
{
    FreePhrases();
    return LoadPhraseFile(code, appKey, localPath);
}

namespace {

int LoadPhraseFile(const char* code, const char* appKey, const std::string& localPath)
{
    const std::string language = code && *code ? code : "EN";
    const std::string key = Upper(appKey ? appKey : "");
    std::FILE* f = os::OpenPlainStream(localPath, "rb");
    if (!f)
        return 0;
    LineReader in(f);
    auto done = [f](int result) {
        std::fclose(f);
        return result;
    };

    if (!in.Next())
        return done(0);
    std::string fallback;
    for (;;) {
        const std::string* line = in.Next();
        if (!line)
            return done(0);
        if (!line->empty() && (*line)[0] == '*')
            break;
        if (line->find(language) != std::string::npos)
            fallback = FirstWord(*line);
    }

    Entry entry;  // one for all, so that its lines keep their room
    for (uint32_t n = 0;; ++n) {
        if (n == kMaxPhrases)
            return done(1);
        const std::string* heading = in.Next();
        if (!heading || IsBlank(*heading))
            return done(0);
        entry.key.clear();
        entry.lines.clear();
        const EntryRead r = ReadEntry(in, entry);
        if (r == EntryRead::End)
            return done(0);
        if (Upper(entry.key).find(key) != std::string::npos)
            g_phrases.push_back({n, ChooseText(entry.lines, language, fallback)});
        if (r == EntryRead::ReadAtEnd)
            return done(0);
    }
}

}  // namespace

QString GetPhrase(unsigned id)
{
    const auto it = std::lower_bound(g_phrases.begin(), g_phrases.end(), id,
                                     [](const PhraseEntry& e, unsigned v) { return e.id < v; });
    if (it == g_phrases.end() || it->id != id)
        return QStringLiteral("???");
    if (it->text.startsWith(u'_'))
        return QStringLiteral(" ");
    return it->text;
}

void FreePhrases()
{
    g_phrases.clear();
    g_phrases.shrink_to_fit();
}

const char* PhraseLanguage(otdr_language code)
{
    switch (code) {
    case LANG_GERMAN: return "de";
    case LANG_FRENCH: return "fr";
    case LANG_SPANISH: return "sp";
    case LANG_ITALIAN: return "it";
    case LANG_CHINESE: return "ch";
    case LANG_CZECH: return "cz";
    case LANG_POLISH: return "pl";
    case LANG_PORTUGUESE: return "po";
    case LANG_TURKISH: return "tr";
    default: return "en";
    }
}
