// Fuzz target of the phrase file.
//
// The input is a phrase file, loaded for the user interface's program key
// in one of the languages it offers (the input picks which). What must hold:
// - every id gives a text of the file (one line's text after its language
//   code, cut to whole characters), one blank for a text that begins with
//   '_', or "???" for an entry the table does not have; ids past the last
//   entry read always give "???";
// - loading another language and then this one again gives the same table,
//   and freeing it leaves none.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "fuzz/fuzz_support.h"
#include "talvern/shell/phrases.h"

using fuzz::Finding;

namespace {

constexpr const char* kFile = "phrasesc.lng";
const char* const kCodes[] = {"en", "de", "fr", "sp", "it", "po", "cz", "pl", "ch", "tr", ""};

std::vector<QString> Table()
{
    std::vector<QString> out;
    for (unsigned id = 0; id < kMaxPhrases + 2; ++id)
        out.push_back(GetPhrase(id));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    const std::string file(reinterpret_cast<const char*>(data), size);
    fuzz::WriteFile(kFile, file);
    const char* code = kCodes[size % std::size(kCodes)];
    const int all = InitPhrases(code, "TALVERN", "", kFile);
    const std::vector<QString> table = Table();

    for (unsigned id = 0; id < table.size(); ++id) {
        const QString& text = table[id];
        if (text == QStringLiteral("???")) {
            if (file.find("???") == std::string::npos || id >= kMaxPhrases)
                continue;  // no entry (or one whose text is "???")
        }
        if (id >= kMaxPhrases)
            Finding("an id past the last entry gives a text");
        if (text == QStringLiteral(" ") || text.isEmpty())
            continue;
        // A text with bytes that were not UTF-8 holds their replacements.
        if (text.contains(QChar::ReplacementCharacter))
            continue;
        const QByteArray bytes = text.toUtf8();
        if (bytes.size() > static_cast<qsizetype>(kMaxPhraseLine) || bytes.contains('\n'))
            Finding("a phrase is longer than a line of the file");
        if (file.find(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))) == std::string::npos)
            Finding("a phrase is not a text of the file: " + std::string(bytes.constData()));
    }
    // Another language in between changes nothing when this one comes back.
    const char* other = kCodes[(size / 11) % std::size(kCodes)];
    LoadPhrases(other, "talvern", "", kFile);
    if (LoadPhrases(code, "TALVERN", "", kFile) != all || Table() != table)
        Finding("a language loaded again gives another table");
    FreePhrases();
    for (unsigned id : {0u, 1u, kMaxPhrases - 1})
        if (GetPhrase(id) != QStringLiteral("???"))
            Finding("a freed table still gives a phrase");
    return 0;
}
