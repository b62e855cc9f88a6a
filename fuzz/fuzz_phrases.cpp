// Fuzz target of the phrase file.
//
// The input is a phrase file, loaded for the user interface's program key
// in one of the languages it offers (the input picks which). The target
// reads the file itself as well: which entries there are (the id of each is
// its place), which of them name the program, and the texts of their
// language lines. What must hold, for the language loaded and for another
// loaded after it:
// - an id has a text exactly when its entry names the program; every other
//   id, and every id past the last one read, gives "???"; the load says
//   whether all 605 entries were there;
// - the text of an entry with a line of the language (the last one counts)
//   is that line's text; any other entry's text is empty or the text of one
//   of its own lines (a redirection, the fallback language); one blank
//   stands for a text that begins with '_';
// - loading the first language again gives the table it gave first (every
//   fourth input by its size: a load is most of a run's time), and freeing
//   it leaves none.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "fuzz/fuzz_support.h"
#include "talvern/shell/phrases.h"

using fuzz::Finding;

namespace {

constexpr const char* kFile = "phrasesc.lng";
constexpr std::string_view kProgram = "TALVERN";
const char* const kCodes[] = {"en", "de", "fr", "sp", "it", "po", "cz", "pl", "ch", "tr", ""};

// The phrase file as the format describes it, kept apart from the reader so
// that an entry the reader drops, adds or numbers otherwise shows.
class Reading {
public:
    explicit Reading(std::string_view file) : file_(file)
    {
        std::string_view line;
        if (!Next(line))
            return;  // not even the title line
        do {
            if (!Next(line))
                return;  // a header without its end
        } while (line.empty() || line[0] != '*');
        for (;;) {
            if (entries_.size() == kMaxPhrases) {
                all_ = true;
                return;
            }
            if (!Next(line) || Blank(line))
                return;  // the heading that ends the entries
            do {
                if (!Next(line))
                    return;  // an entry without a key line does not count
            } while (Blank(line));
            Entry entry{false, texts_.size(), 0};
            if (line[0] == '*') {
                entries_.push_back(entry);  // names no program
                continue;
            }
            entry.ours = NamesProgram(line);
            bool ended = false;
            while (!ended) {
                if (!Next(line)) {
                    entries_.push_back(entry);  // the file ended inside the entry: it counts
                    return;
                }
                if (Blank(line))
                    continue;
                if (line[0] == '*') {
                    ended = true;
                } else {
                    const auto blank = line.find(' ');
                    codes_.push_back(line.substr(0, blank));
                    texts_.push_back(blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1));
                    ++entry.count;
                }
            }
            entries_.push_back(entry);
        }
    }

    bool All() const { return all_; }

    // What GetPhrase must give for id, loaded in language code.
    void Check(unsigned id, const QString& text, std::string_view code) const
    {
        if (id >= entries_.size() || !entries_[id].ours) {
            if (text != QStringLiteral("???"))
                Finding("an id without an entry of the program gives a text: " + std::to_string(id));
            return;
        }
        const Entry& e = entries_[id];
        for (std::size_t i = e.first + e.count; i-- > e.first;) {
            if (codes_[i] == code) {
                if (!texts_[i].empty() && texts_[i][0] != '=') {
                    if (text != Shown(texts_[i]))
                        Finding("a phrase is not its entry's text of the language: " + std::to_string(id));
                    return;
                }
                break;
            }
        }
        if (text.isEmpty())
            return;
        for (std::size_t i = e.first; i < e.first + e.count; ++i)
            if (text == Shown(texts_[i]))
                return;
        if (text == QStringLiteral("???"))
            Finding("an entry of the program is not in the table: " + std::to_string(id));
        Finding("a phrase is none of its entry's texts: " + std::to_string(id));
    }

private:
    struct Entry {
        bool ours;
        std::size_t first;  // of its lines in codes_ and texts_
        std::size_t count;
    };

    // The next line without its end, cut to whole characters of at most
    // kMaxPhraseLine bytes.
    bool Next(std::string_view& line)
    {
        if (at_ >= file_.size())
            return false;
        auto end = file_.find('\n', at_);
        if (end == std::string_view::npos)
            end = file_.size();
        line = file_.substr(at_, end - at_);
        at_ = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > kMaxPhraseLine) {
            std::size_t cut = kMaxPhraseLine;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
                --cut;
            line = line.substr(0, cut);
        }
        return true;
    }

    static bool Blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

    static bool NamesProgram(std::string_view key)
    {
        for (std::size_t i = 0; i + kProgram.size() <= key.size(); ++i) {
            std::size_t k = 0;
            while (k < kProgram.size() && (key[i + k] == kProgram[k] || key[i + k] == kProgram[k] - 'A' + 'a'))
                ++k;
            if (k == kProgram.size())
                return true;
        }
        return false;
    }

    static QString Shown(std::string_view text)
    {
        if (!text.empty() && text[0] == '_')
            return QStringLiteral(" ");
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }

    std::string_view file_;
    std::size_t at_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::string_view> codes_;
    std::vector<std::string_view> texts_;
    bool all_ = false;
};

std::vector<QString> Table()
{
    std::vector<QString> out;
    out.reserve(kMaxPhrases + 2);
    for (unsigned id = 0; id < kMaxPhrases + 2; ++id)
        out.push_back(GetPhrase(id));
    return out;
}

void CheckLoad(const Reading& reading, int loaded, const std::vector<QString>& table, const char* code)
{
    if ((loaded == 1) != reading.All())
        Finding("the load says otherwise whether all entries were read");
    const std::string_view language = *code ? code : "EN";
    for (unsigned id = 0; id < table.size(); ++id)
        reading.Check(id, table[id], language);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    fuzz::WriteFile(kFile, file);
    const Reading reading(file);

    const char* code = kCodes[size % std::size(kCodes)];
    const int all = InitPhrases(code, "TALVERN", "", kFile);
    const std::vector<QString> table = Table();
    CheckLoad(reading, all, table, code);

    // Another language, read over the table there is.
    const char* other = kCodes[(size / 11) % std::size(kCodes)];
    CheckLoad(reading, LoadPhrases(other, "talvern", "", kFile), Table(), other);
    if (size % 4 == 0 && (LoadPhrases(code, "TALVERN", "", kFile) != all || Table() != table))
        Finding("a language loaded again gives another table");
    FreePhrases();
    for (unsigned id : {0u, 1u, kMaxPhrases - 1})
        if (GetPhrase(id) != QStringLiteral("???"))
            Finding("a freed table still gives a phrase");
    return 0;
}
