// The phrase table: reading the phrase file, choosing a text per language,
// and files that are damaged.
#include "qt_fixture.h"
#include "dravisk/model/communicate.h"
#include "talvern/phraseids.h"
#include "talvern/shell/phrases.h"

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kHeader =
    "phrase file for the test\n"
    "en en English\n"
    "en de German\n"
    "en fr French\n"
    "sp sp Spanish\n"
    "*\n";

struct Entry {
    std::string key;
    std::vector<std::string> lines;
};

std::string Entries(const std::vector<Entry>& entries)
{
    std::string s;
    int n = 0;
    for (const auto& e : entries) {
        s += "#" + std::to_string(n++) + "\n" + e.key + "\n";
        for (const auto& l : e.lines)
            s += l + "\n";
        s += "*\n";
    }
    return s;
}

void Write(const std::string& text, const char* name = "phrasesc.lng")
{
    std::ofstream(name, std::ios::binary) << text;
}

int Load(const char* code, const char* key = "TALVERN")
{
    return LoadPhrases(code, key, "", "phrasesc.lng");
}

class Phrases : public ::testing::Test {
protected:
    void TearDown() override { FreePhrases(); }
};

TEST_F(Phrases, RequestedLanguageWinsOverTheFallbackWhateverTheOrder)
{
    Write(std::string(kHeader) + Entries({
                                     {"TALVERN", {"de Anfang", "en Start"}},
                                     {"TALVERN", {"en Stop", "de Halt"}},
                                     {"TALVERN", {"en Only English"}},
                                     {"TALVERN", {"de Nur Deutsch"}},
                                     {"TALVERN", {"de ", "en Empty German"}},
                                 }));
    struct Case {
        const char* code;
        unsigned id;
        const char* text;
    };
    const Case cases[] = {
        {"de", 0, "Anfang"},         {"de", 1, "Halt"},
        {"de", 2, "Only English"},   // fallback en
        {"fr", 0, "Start"},          {"fr", 1, "Stop"},   // French falls back to English
        {"fr", 3, ""},               // neither French nor English: empty text
        {"de", 4, "Empty German"},   // an empty text counts as none
        {"it", 0, ""},               // no header line names "it": no fallback
        {"DE", 0, ""},               // codes are compared with case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.id));
        Load(c.code);
        EXPECT_EQ(GetPhrase(c.id), QString::fromUtf8(c.text));
    }
}

TEST_F(Phrases, RedirectionGivesALanguageTheTextOfAnother)
{
    Write(std::string(kHeader) + Entries({
                                     {"TALVERN", {"de =en", "en Print"}},    // target after the line
                                     {"TALVERN", {"en km", "de =en"}},       // target before it
                                     {"TALVERN", {"fr =de", "de =en", "en Chain"}},
                                     {"TALVERN", {"de =fr", "fr =de", "en Loop"}},  // a loop ends at the fallback
                                     {"TALVERN", {"de =it", "en Missing target"}},
                                     {"TALVERN", {"sp Hola", "en Hello"}},
                                 }));
    Load("de");
    EXPECT_EQ(GetPhrase(0), "Print");
    EXPECT_EQ(GetPhrase(1), "km");
    EXPECT_EQ(GetPhrase(3), "Loop");
    EXPECT_EQ(GetPhrase(4), "Missing target");
    Load("fr");
    EXPECT_EQ(GetPhrase(2), "Chain");
    // "sp sp Spanish" makes Spanish its own fallback.
    Load("sp");
    EXPECT_EQ(GetPhrase(5), "Hola");
}

TEST_F(Phrases, IdsCountEveryEntryAndKeysMatchWithoutCase)
{
    Write(std::string(kHeader) + Entries({
                                     {"TALVERN KOLV", {"en Zero"}},
                                     {"KOLV", {"en Other program"}},
                                     {"talvern", {"en Two"}},
                                     {"Talvern", {"en _hidden"}},
                                     {"TALVERN", {}},
                                 }));
    EXPECT_EQ(Load("en"), 0);  // the file ends before 605 entries
    EXPECT_EQ(GetPhrase(0), "Zero");
    EXPECT_EQ(GetPhrase(1), "???");  // not this program's
    EXPECT_EQ(GetPhrase(2), "Two");
    EXPECT_EQ(GetPhrase(3), " ");  // a text beginning with '_' is one blank
    EXPECT_EQ(GetPhrase(4), "");   // an entry without language lines
    EXPECT_EQ(GetPhrase(5), "???");
    Load("en", "KOLV");
    EXPECT_EQ(GetPhrase(1), "Other program");
    EXPECT_EQ(GetPhrase(2), "???");
}

TEST_F(Phrases, OnlyTheFirst605EntriesAreRead)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 700; ++i)
        entries.push_back({"TALVERN", {"en Text " + std::to_string(i)}});
    Write(std::string(kHeader) + Entries(entries));
    EXPECT_EQ(Load("en"), 1);
    EXPECT_EQ(GetPhrase(604), "Text 604");
    EXPECT_EQ(GetPhrase(605), "???");
    EXPECT_EQ(GetPhrase(699), "???");

    entries.resize(605);
    Write(std::string(kHeader) + Entries(entries));
    EXPECT_EQ(Load("en"), 1);
    entries.resize(604);
    Write(std::string(kHeader) + Entries(entries));
    EXPECT_EQ(Load("en"), 0);
    EXPECT_EQ(GetPhrase(603), "Text 603");
}

TEST_F(Phrases, LongLinesAreCutWithoutLosingTheirPlaceInTheFile)
{
    const std::string longText(400, 'x');
    // 'e' with accent is two bytes: the cut must not split one.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    Write(std::string(kHeader) + Entries({
                                     {"TALVERN", {"en " + longText}},
                                     {"TALVERN", {"en " + accents}},  // byte 254 falls inside a character
                                     {"TALVERN", {"en After"}},
                                 }));
    Load("en");
    EXPECT_EQ(GetPhrase(0), QString(kMaxPhraseLine - 3, u'x'));
    const QString cut = GetPhrase(1);
    EXPECT_EQ(cut.size(), (kMaxPhraseLine - 3 - 1) / 2);
    EXPECT_FALSE(cut.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(GetPhrase(2), "After");
}

TEST_F(Phrases, DamagedFilesGiveWhatCanBeReadAndNeverMore)
{
    struct Case {
        const char* what;
        std::string text;
        unsigned id;
        const char* expected;
    };
    const Case cases[] = {
        {"no header end", "title\nen en English\n#0\nTALVERN\nen Lost\n", 0, "???"},
        {"only a title", "title\n", 0, "???"},
        {"empty file", "", 0, "???"},
        {"ends inside an entry", std::string(kHeader) + "#0\nTALVERN\nen Kept\n", 0, "Kept"},
        {"ends after a heading", std::string(kHeader) + "#0\nTALVERN\nen Zero\n*\n#1\n", 0, "Zero"},
        {"no key line", std::string(kHeader) + "#0\n*\n#1\nTALVERN\nen One\n*\n", 1, "One"},
        {"blank lines in an entry", std::string(kHeader) + "#0\n\nTALVERN\n\n  \nen Zero\n\n*\n", 0, "Zero"},
        {"a blank heading ends the entries", std::string(kHeader) + "#0\nTALVERN\nen Zero\n*\n\n#1\nTALVERN\nen One\n*\n",
         1, "???"},
        {"DOS line ends", "t\r\nen en English\r\n*\r\n#0\r\nTALVERN\r\nen Zero\r\n*\r\n", 0, "Zero"},
        {"a language line without text", std::string(kHeader) + "#0\nTALVERN\nen\n*\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.text);
        EXPECT_EQ(Load("en"), 0);
        EXPECT_EQ(GetPhrase(c.id), QString::fromUtf8(c.expected));
    }

    // Nothing at all to read: every lookup gives "???".
    std::filesystem::remove("phrasesc.lng");
    EXPECT_EQ(Load("en"), 0);
    EXPECT_EQ(GetPhrase(0), "???");
    EXPECT_EQ(LoadPhrases("en", "TALVERN", "", "x\x01.lng"), 0);  // a name that cannot be a file

    // Random bytes, with and without line ends, never crash.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::string junk(static_cast<std::size_t>(rng() % 5000), '\0');
        for (char& ch : junk)
            ch = static_cast<char>(round % 2 ? "*\n en_TALVERN=\r\xC3"[rng() % 16] : static_cast<char>(rng()));
        Write(junk);
        Load(round % 3 ? "en" : "");
        for (unsigned id = 0; id < 10; ++id)
            (void)GetPhrase(id);
    }
}

TEST_F(Phrases, AnEmptyCodeAsksForEnAndALoadStartsAfresh)
{
    Write(std::string("t\nen EN the default\n*\n") + Entries({{"TALVERN", {"en Default"}}}));
    Load("");
    EXPECT_EQ(GetPhrase(0), "Default");  // through the fallback named on the "EN" line
    Write(std::string(kHeader) + Entries({{"KOLV", {"en Other"}}}));
    Load("en");
    EXPECT_EQ(GetPhrase(0), "???");  // nothing of the previous table stays
    FreePhrases();
    EXPECT_EQ(GetPhrase(0), "???");
}

// The shipped file: all ids read, each heading names its own id and the
// constant of the code, and every phrase the shell uses has an English text.
// A number that two situations report has a text that fits both.
TEST(ShippedPhraseFile, APhraseOfTwoUsesSaysBoth)
{
    shelltest::LoadShippedPhrases();
    struct Case {
        uint16_t id;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {414, "could not be recalled", "factory setting"},   // a failed recall; the start after one that hung
        {125, "could not be loaded", "too long"},            // a print file that does not load; a path too long
        {130, "opened", "created"},                          // a trace file that does not open; a macro file not made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString text = GetPhrase(c.id);
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.first))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.second))) << text.toStdString();
    }
    FreePhrases();
}

// The words of a program that has ended read whole in every language the
// instrument offers (each falls back to English until it has its own).
TEST(ShippedPhraseFile, TheWordsOfAnEndedProgramReadInEveryLanguage)
{
    struct Words {
        int id;
        const char* text;
    };
    const Words words[] = {
        {kErrMeasurementProcessGone, "Measurement process ended: quit and start the instrument again."},
        {kErrScanWorkerGone, "Scan worker ended: quit and start the instrument again."},
        {kErrPrintProcessGone, "Print process ended: quit and start the instrument again."},
    };
    for (const otdr_language language : {LANG_ENGLISH, LANG_GERMAN, LANG_FRENCH, LANG_SPANISH, LANG_ITALIAN,
                                         LANG_JAPANESE, LANG_CHINESE, LANG_CZECH, LANG_POLISH, LANG_PORTUGUESE,
                                         LANG_TURKISH}) {
        SCOPED_TRACE(PhraseLanguage(language));
        shelltest::LoadShippedPhrases(PhraseLanguage(language));
        for (const Words& w : words)
            EXPECT_EQ(GetPhrase(static_cast<uint16_t>(w.id)).toStdString(), w.text) << w.id;
        FreePhrases();
    }
}

TEST(ShippedPhraseFile, HoldsEveryPhraseOfTheShellUnderItsId)
{
    namespace fs = std::filesystem;
    const fs::path src = fs::path(std::getenv("OTDR_SOURCE_DIR")) / "data" / "phrasesc.lng";
    std::ifstream in(src);
    ASSERT_TRUE(in);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && line != "*") {
    }
    // Headings are "#nnn", then the name of the constant where the code has one.
    int id = 0;
    bool expectHeading = true;
    while (std::getline(in, line)) {
        if (expectHeading) {
            ASSERT_TRUE(line.size() >= 4 && line[0] == '#') << line;
            EXPECT_EQ(line.substr(1, 3), std::to_string(1000 + id).substr(1)) << line;
            EXPECT_TRUE(line.size() == 4 || line.compare(4, 2, " k") == 0) << line;
            expectHeading = false;
        } else if (line == "*") {
            ++id;
            expectHeading = true;
        }
    }
    EXPECT_EQ(id, 605);

    shelltest::LoadShippedPhrases();
    for (unsigned used : {phrase::kMsgScanRunning, phrase::kMsgHelpMode, phrase::kMsgNoBoard, phrase::kSkSettings,
                          phrase::kSkToParameters, phrase::kSkEmptySlot, phrase::kSkHardDisk, phrase::kSkClearOffset}) {
        const QString text = GetPhrase(used);
        EXPECT_FALSE(text.isEmpty() || text == "???") << used;
    }
    EXPECT_EQ(GetPhrase(0), "???");  // an unused id names no program
    // The knob's hint stays on the message line until the next measurement
    // starts, also after a load has put the file's settings back: it speaks
    // of what holds all that time, not of a value just set.
    EXPECT_FALSE(GetPhrase(phrase::kHintNewParameters).contains(QStringLiteral("new"), Qt::CaseInsensitive));
    // Every language falls back to English until it has texts of its own.
    shelltest::LoadShippedPhrases("de");
    EXPECT_EQ(GetPhrase(phrase::kSkSettings), "Settings");
    FreePhrases();
}

}  // namespace
