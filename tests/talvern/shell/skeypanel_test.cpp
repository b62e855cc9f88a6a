// The soft-key label panel: the captions of each label page with their live
// texts, the buttons acting as soft keys, and how the panel looks.
#include "dravisk/model/documentary.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/tracehandle.h"
#include "shell_fixture.h"
#include "talvern/phraseids.h"
#include "talvern/shell/handlers.h"

#include <QDir>
#include <QImage>
#include <QPushButton>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records the number of each soft key whose handler runs, in call order, so a test can compare the
// whole sequence and would notice a missing, repeated or swapped key.
class CPressedKeys : public CSKeyHandler {
public:
    void OnSoftKey1() override { pressed.push_back(1); }
    void OnSoftKey2() override { pressed.push_back(2); }
    void OnSoftKey3() override { pressed.push_back(3); }
    void OnSoftKey4() override { pressed.push_back(4); }
    void OnSoftKey5() override { pressed.push_back(5); }
    void OnSoftKey6() override { pressed.push_back(6); }
    std::vector<int> pressed;
};

// Each test writes model or shell state through the helpers, has the panel rebuild a page with
// SetLabels, then reads the button texts back. shell.panel starts null, so panel() is usable only
// once it has been set.
class SKeyPanel : public shelltest::ShellTest {
protected:
    CSKeyPanel& panel() { return *shell.panel; }
    // Caption of soft key k as one line.
    QString Caption(int k) { return panel().GetDlgItem(CSKeyPanel::kButtonItems[k - 1])->text().replace(u'\n', u' '); }
    std::vector<QString> Captions(uint32_t page)
    {
        // The page is set again on every call, even if already shown, so that live texts reflect
        // state changed since the last call.
        panel().SetLabels(page);
        std::vector<QString> c;
        for (int k = 1; k <= 6; ++k)
            c.push_back(Caption(k));
        return c;
    }
    // An id of 0 stands for a key without a caption. The null QString it yields compares equal to
    // an empty button text.
    static std::vector<QString> Phrases(std::initializer_list<int> ids)
    {
        std::vector<QString> c;
        for (int id : ids)
            c.push_back(id ? GetPhrase(static_cast<unsigned>(id)) : QString());
        return c;
    }
    void Slot(int16_t slot, const char* name, uint16_t points)
    {
        documentary.SetFilename(name, slot);
        traces.SetNumPoints(points, slot);
    }
    // Replaces the whole set of names but leaves the user key page alone, so a test that has paged
    // on must set the page back itself.
    void UserKeys(std::initializer_list<const char*> names)
    {
        // Clearing the table first removes names left by a longer earlier list. It also supplies
        // the terminator, because strncpy below copies at most kUserKeyNameSize - 1 characters and
        // may not write one.
        std::memset(shell.m_UserKeyNames, 0, sizeof shell.m_UserKeyNames);
        int i = 0;
        for (const char* n : names)
            std::strncpy(shell.m_UserKeyNames[i++], n, kUserKeyNameSize - 1);
        panel().SetUserKeyCount(static_cast<uint16_t>(names.size()));
    }

    // These objects are never handed to the panel, yet its captions are expected to follow what is
    // written through them, so they work on state shared beyond the instance.
    CDocumentary documentary;
    CTraceHandle traces;
    CioHandle io;
};

TEST_F(SKeyPanel, FixedPagesShowTheirPhrases)
{
    using namespace phrase;
    struct Case {
        uint32_t page;
        std::vector<QString> captions;
    };
    // Each row lists keys 1 to 6 in order. Pages 3, 4, 11, 12 and 14 are left out because their
    // captions depend on state and have their own tests.
    const Case cases[] = {
        {1, Phrases({kSkSettings, kSkAnalysis, kSkFile, kSkView, kSkConfig, kSkToParameters})},
        {2, Phrases({kSkStart, kSkSpan, kSkPulseWidth, kSkWavelength, kSkAveragingTime, kSkMore})},
        {5, Phrases({kSkCursorRight, kSkCursorLeft, kSkDeleteChar, kSkInsertMode, kSkCancel, kSkOk})},
        {6, Phrases({kSkMoveMarker, kSkShiftTrace, kSkSubtract, kSkCancel, kSkAdjustLevel, 0})},
        {7, Phrases({kSkMoveMarker, kSkShiftTrace, kSkTwoWay, kSkCancel, kSkAdjustLevel, 0})},
        {8, Phrases({kSkSectionIndex, kSkSectionScatter, 0, 0, kSkCancel, kSkOk})},
        {9, Phrases({0, 0, 0, 0, kSkCancel, kSkOk})},
        {10, Phrases({kSkHelp1, kSkHelp2, kSkHelp3, kSkHelp4, 0, kSkHelp6})},
        {13, Phrases({0, 0, 0, kSkClearOffset, kSkCancel, kSkOk})},
        {0, Phrases({0, 0, 0, 0, 0, 0})},   // the blank row
        {15, Phrases({0, 0, 0, 0, 0, 0})},  // beyond the pages
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(Captions(c.page), c.captions);
        // The requested number is reported back even for page 15, which shows only blanks.
        EXPECT_EQ(panel().GetShownPage(), c.page);
        for (const QString& caption : c.captions)
            EXPECT_NE(caption, "???");
    }
}

TEST_F(SKeyPanel, TheCurrentTracesNameIsShortenedToEightCharacters)
{
    CDataObject().SetCurrentTrace(0);
    struct Case {
        const char* name;
        uint16_t points;
        const char* caption;
    };
    // The extension is dropped and the rest put in lower case. Eight characters still fit, as in
    // "abcdefgh"; the nine of LONGFIBRE become the first seven plus "~".
    const Case cases[] = {
        {"UNNAMED.SOR", 1000, "unnamed"},
        {"ABCDEFGH.SOR", 1000, "abcdefgh"},
        {"LONGFIBRE.SOR", 1000, "longfib~"},
        {"NODOTATALLHERE", 1000, "nodotat~"},
        {"UNNAMED.SOR", 0, ""},  // no samples, no name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slot(0, c.name, c.points);
        panel().SetLabels(3);
        EXPECT_EQ(Caption(5), c.caption);
        EXPECT_EQ(Caption(1), GetPhrase(phrase::kSkParamDialog));
        EXPECT_EQ(Caption(6), GetPhrase(phrase::kSkToMenus));
    }
}

TEST_F(SKeyPanel, SlotNamesAndTheStorageMedium)
{
    Slot(0, "FIBRE01.SOR", 500);
    Slot(1, "VERYLONGNAME.SOR", 500);
    Slot(2, "X.SOR", 0);
    Slot(3, "Mixed.Sor", 10);
    io.SetCurrentStorage(STORAGE_FLOPPY);
    // Unlike page 3, slot names are cut to eight characters with the extension still attached and
    // no "~", so FIBRE01.SOR gives "fibre01.". Slot 2 has a name but no samples and counts as
    // empty.
    EXPECT_EQ(Captions(11), std::vector<QString>({"fibre01.", "verylong", GetPhrase(phrase::kSkEmptySlot), "mixed.so",
                                                  GetPhrase(phrase::kSkFloppy), GetPhrase(phrase::kSkCancel)}));
    io.SetCurrentStorage(STORAGE_HARDDISK);
    EXPECT_EQ(Captions(14), Phrases({0, 0, 0, phrase::kSkHardDisk, phrase::kSkCancel, phrase::kSkOk}));
}

TEST_F(SKeyPanel, UserKeysShowFourNamesAPageAndTheFifthKeyPagesOn)
{
    const std::vector<QString> more = Phrases({phrase::kSkMoreUserKeys});
    const QString expert = GetPhrase(phrase::kSkExpertMode);

    // Seven names need two pages: four on page 0, three on page 1 with key 4 blank. Key 5 pages on
    // from both.
    UserKeys({"SPLICE.SET", "LONG.MAC", "CW.SET", "OTDR1.MAC", "FIVE.SET", "SIX.SET", "SEVEN.MAC"});
    EXPECT_EQ(Captions(4), std::vector<QString>({"splice", "long", "cw", "otdr1", more[0], expert}));
    panel().SetUserKeyPage(1);
    EXPECT_EQ(Captions(4), std::vector<QString>({"five", "six", "seven", "", more[0], expert}));

    panel().SetUserKeyPage(0);
    // With exactly five names the fifth key shows the last name instead of paging.
    UserKeys({"A.SET", "B.SET", "C.SET", "D.SET", "E.MAC"});
    EXPECT_EQ(Captions(4), std::vector<QString>({"a", "b", "c", "d", "e", expert}));
    UserKeys({"A.SET", "ABC", "C.SET", "D.SET"});  // a name of fewer than four characters is blank
    EXPECT_EQ(Captions(4), std::vector<QString>({"a", "", "c", "d", "", expert}));

    // The last page with exactly five keys has no sixth name to read.
    UserKeys({"A.SET", "B.SET", "C.SET", "D.SET", "E.MAC"});
    panel().SetUserKeyPage(4);
    EXPECT_EQ(Captions(4)[4], "");
}

TEST_F(SKeyPanel, TheMacroKeyOffersHaltWhilePlayingOrWaiting)
{
    struct Case {
        int32_t state;
        uint16_t phrase;
    };
    // The shell's default state, 1, is not among the cases; key 2 offers stop in all four.
    const Case cases[] = {{0, phrase::kSkHaltMacro},
                          {3, phrase::kSkHaltMacro},
                          {2, phrase::kSkContinueMacro},
                          {4, phrase::kSkContinueMacro}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        shell.macroState = c.state;
        EXPECT_EQ(Captions(12), Phrases({c.phrase, phrase::kSkStopMacro, 0, 0, 0, 0}));
    }
}

TEST_F(SKeyPanel, EachButtonActsAsItsSoftKey)
{
    CPressedKeys keys;
    CHKeyHandler hard;
    CRPGHandler knob;
    shell.m_DialogStack.Push(main.get(), &keys, &hard, &knob);
    // Item 122 is key 6 and 189 to 193 are keys 1 to 5, hence the expected order starting with 6.
    for (int item : {122, 189, 190, 191, 192, 193})
        panel().GetDlgItem(item)->click();
    EXPECT_EQ(keys.pressed, std::vector<int>({6, 1, 2, 3, 4, 5}));
    EXPECT_EQ(panel().GetDlgItem(100), nullptr);
}

TEST_F(SKeyPanel, LooksLikeSixLabelledKeys)
{
    auto grab = [&](uint32_t page) {
        panel().SetLabels(page);
        return panel().grab().toImage();
    };
    const QImage blank = grab(0);
    const QImage subtract = grab(6);
    const QImage params = grab(2);
    // Fatal on mismatch, since the comparisons below cut key rectangles out of these images.
    ASSERT_EQ(params.size(), QSize(78, 476));
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        params.save(QDir(dir).filePath("skeypanel-page2.png"));

    // A labelled key differs from the blank row; page 6 has no label on key 6.
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const QRect key = panel().GetDlgItem(CSKeyPanel::kButtonItems[k - 1])->geometry();
        EXPECT_GE(key.height(), 70);
        EXPECT_NE(params.copy(key), blank.copy(key));
        // Equality must hold for key 6 and fail for keys 1 to 5, so one line checks both the drawn
        // labels and the blank key.
        EXPECT_EQ(subtract.copy(key) == blank.copy(key), k == 6);
    }
}

}  // namespace
