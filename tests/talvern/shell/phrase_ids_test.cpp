// Every phrase id the programs name reads, in the shipped phrase file, as a
// text of its own: every id of talvern/phraseids.h, the menu's phrases and
// every error the programs raise by a number or by a named number, wherever
// the box that shows it finds its words. The ids are read from the sources,
// so that a new error or a moved entry cannot pass unseen; that every other
// id the programs ask for is a name of the header is the layout check's
// (tests/layout/phrase_id_names.py).
#include "qt_fixture.h"
#include "talvern/phraseids.h"
#include "talvern/shell/menutable.h"
#include "talvern/shell/phrases.h"

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Source {
    std::string path;  // inside the source tree
    std::string text;
};

std::vector<Source> ReadSources(const fs::path& root)
{
    std::vector<Source> out;
    for (const char* folder : {"talvern", "dravisk", "mensorix", "scrutor", "radixor"}) {
        for (const auto& f : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = f.path().extension();
            if (!f.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(f.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            out.push_back({fs::relative(f.path(), root).string(), text.str()});
        }
    }
    return out;
}

// The named numbers of the sources: "constexpr <type> kName = <value>;",
// the value a number or another name.
class Names {
public:
    explicit Names(const std::vector<Source>& sources)
    {
        // Integers only: a duration or a size named like an error is none.
        const std::regex def(
            R"(\bconstexpr\s+(?:u?int(?:16|32)_t|int|unsigned|short)\s+(k\w+)\s*(?:=\s*|\{\s*)((?:phrase::)?\w+)\s*\}?\s*;)");
        for (const auto& s : sources)
            for (std::sregex_iterator m(s.text.begin(), s.text.end(), def), end; m != end; ++m)
                defs_[(*m)[1]].push_back({s.path, (*m)[2]});
    }

    // The values `name` can have where `file` names it: its own file's
    // definition, else those of the user interface's ids for "phrase::",
    // else every definition of the name.
    std::set<long> Resolve(std::string name, const std::string& file, int depth = 0) const
    {
        std::set<long> values;
        if (depth > 4)
            return values;
        bool qualified = false;
        if (name.rfind("phrase::", 0) == 0) {
            name = name.substr(8);
            qualified = true;
        }
        const auto it = defs_.find(name);
        if (it == defs_.end())
            return values;
        std::vector<Def> chosen;
        for (const auto& d : it->second)
            if (!qualified && d.file == file)
                chosen.push_back(d);
        if (chosen.empty())
            for (const auto& d : it->second)
                if (!qualified || d.file == "talvern/phraseids.h")
                    chosen.push_back(d);
        for (const auto& d : chosen) {
            if (std::isdigit(static_cast<unsigned char>(d.value[0]))) {
                values.insert(std::stol(d.value, nullptr, 0));
            } else {
                for (long v : Resolve(d.value, d.file, depth + 1))
                    values.insert(v);
            }
        }
        return values;
    }

    // Every name defined in `file`, or (file empty) every name containing
    // `part`, with the file that defines it.
    std::vector<std::pair<std::string, std::string>> Defined(const std::string& file, const std::string& part) const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [name, list] : defs_)
            for (const auto& d : list)
                if ((!file.empty() && d.file == file) || (file.empty() && name.find(part) != std::string::npos))
                    out.push_back({name, d.file});
        return out;
    }

private:
    struct Def {
        std::string file;
        std::string value;
    };
    std::map<std::string, std::vector<Def>> defs_;
};

// What a call's first argument is, from just after "name(" to its closing
// parenthesis.
std::string Argument(const std::string& text, std::size_t open)
{
    int depth = 1;
    std::size_t i = open;
    for (; i < text.size() && depth > 0; ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')')
            --depth;
    }
    return text.substr(open, i - open - 1);
}

void WalkMenu(std::span<const MenuEntry> items, std::map<long, std::string>& ids)
{
    for (const auto& e : items) {
        const std::string where = std::string("menu item \"") + e.caption + "\"";
        switch (e.text) {
        case MenuText::Phrase:
        case MenuText::OffsetMarker: ids.emplace(e.value, where); break;
        case MenuText::DateTime:
            ids.emplace(phrase::kTdDate, where);
            ids.emplace(phrase::kTdTime, where);
            break;
        default: break;
        }
        WalkMenu(e.items, ids);
    }
}

TEST(ShippedPhraseFile, EveryIdTheProgramsNameHasATextOfItsOwn)
{
    const char* src = std::getenv("OTDR_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const auto sources = ReadSources(src);
    ASSERT_FALSE(sources.empty());
    const Names names(sources);

    std::map<long, std::string> ids;  // id -> the first place that names it
    auto add = [&](const std::string& name, const std::string& file) {
        const auto values = names.Resolve(name, file);
        if (values.empty())
            ADD_FAILURE() << file << ": " << name << " names no number the test can read";
        for (long v : values)
            ids.emplace(v, file + ": " + name);
    };

    for (const auto& [name, file] : names.Defined("talvern/phraseids.h", {}))
        add(name, file);
    // Named error numbers reach the box also through helpers that take the
    // number as an argument (a refusal, a report): every one the code names.
    for (const auto& [name, file] : names.Defined({}, "kErr"))
        if (name.rfind("kErr", 0) == 0)
            add(name, file);
    WalkMenu(menu108::Resource(), ids);

    // The errors: GenerateError and SetErrorNumber with a number, a name or a
    // choice of them; free texts and computed numbers are another matter.
    const std::regex call(R"(\b(GenerateError|SetErrorNumber)\s*\()");
    const std::regex token(R"(((?:phrase::)?\bk\w+)(\s*\[)?|\b(\d+)\b)");
    std::size_t errorsSeen = 0;
    for (const auto& s : sources) {
        for (std::sregex_iterator m(s.text.begin(), s.text.end(), call), end; m != end; ++m) {
            const std::string arg = Argument(s.text, static_cast<std::size_t>(m->position() + m->length()));
            if (arg.find('"') != std::string::npos)
                continue;
            for (std::sregex_iterator t(arg.begin(), arg.end(), token), tend; t != tend; ++t) {
                if ((*t)[2].matched)
                    continue;  // an element of a table, not a number of its own
                ++errorsSeen;
                if ((*t)[1].matched)
                    add((*t)[1], s.path);
                else
                    ids.emplace(std::stol((*t)[3]), s.path + ": error " + (*t)[3].str());
            }
        }
    }
    EXPECT_GT(errorsSeen, 50u) << "the scan of the errors found almost nothing";

    shelltest::LoadShippedPhrases();
    for (const auto& [id, where] : ids) {
        SCOPED_TRACE(where);
        // " " is a text of its own: an entry written "_", a label left blank.
        const QString text = GetPhrase(static_cast<unsigned>(id));
        EXPECT_TRUE(id >= 0 && id < static_cast<long>(kMaxPhrases)) << id << " lies beyond the entries read";
        EXPECT_FALSE(text.isEmpty() || text == QStringLiteral("???")) << "phrase " << id << " reads \""
                                                                        << text.toStdString() << "\"";
    }
    FreePhrases();
}

}  // namespace
