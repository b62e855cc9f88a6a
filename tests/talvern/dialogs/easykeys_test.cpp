// The Easy-mode user keys: which entry each soft key runs on which page, what
// a macro entry and a setting entry do, the refusals, the way back to the
// Expert mode and the table read from DEVICE.INI.
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/paths.h"
#include "qt_fixture.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/easykeys.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/uiclock.h"
#include "talvern/shell/skeypanel.h"

#include <QCoreApplication>
#include <QPushButton>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stands in for the main frame and the macro player: records what the keys
// ask of them.
class EasyShell : public CShellApp {
public:
    CSKeyPanel* GetSKeyPanel() override { return panel; }
    // Each override below adds one text line to calls. The tests compare the whole vector, so an
    // extra call or a changed order fails them just as a missing call does.
    void Beep(uint32_t frequency, uint32_t duration) override
    {
        calls.push_back("beep " + std::to_string(frequency) + " " + std::to_string(duration));
    }
    int16_t PlayMacro(const char* path) override
    {
        calls.push_back(std::string("play ") + path);
        return macroResult;
    }
    void PushMacroContext() override { calls.push_back("macro context"); }
    // The request is recorded before it is decided, so a refused close still shows up in calls.
    // When it is not refused, the trace really is closed through CTraceHandle. That is why a test
    // can see the point count drop to 0 afterwards.
    int32_t CloseTrace(uint16_t trace, int32_t redraw) override
    {
        calls.push_back("close " + std::to_string(trace) + " " + std::to_string(redraw));
        if (refuseClose)
            return 1;
        CTraceHandle().CloseTrace(static_cast<int16_t>(trace));
        return 0;
    }

    CSKeyPanel* panel = nullptr;
    // Zero means that the macro started, and the macro context then follows. The tests set 1 for a
    // macro that did not start, which also keeps a delayed call out of their comparisons.
    int16_t macroResult = 0;
    bool refuseClose = false;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;
// Must match the text that EasyShell::Beep() builds from 800 and 500, including the single spaces
// between the parts.
const std::string kBeep = "beep 800 500";

class EasyKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        main = shelltest::OpenMainWindow(shell);
        // The root context is never popped, nor are its handlers freed.
        shell.m_DialogStack.Push(main.get(), &rootKeys, &rootHard, &rootKnob);
        keys = &rootKeys;
        fs::create_directories(*os::MapPath("C:\\QM6203\\MACROS\\"));
        fs::create_directories(*os::MapPath("C:\\QM6203\\CONFIG\\"));
        fs::create_directories(*os::MapPath("A:\\"));
        CMeasIniData().InitPath("C:\\QM6203\\CONFIG\\");
        CMeasParameters().StopMeasurement();
        GenerateError(0);
    }
    void TearDown() override
    {
        shell.m_DialogStack.PopToRoot();
        // No event loop runs between the tests, so objects waiting on deleteLater() would stay
        // alive. With a null receiver this call destroys all of them at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        torvik::CleanUpRPG();
        FreePhrases();
    }

    // Assigns the names from entry 0 on, as the assign dialog leaves them.
    void Assign(const std::vector<std::string>& names)
    {
        // The whole table is zeroed first, so a shorter list leaves no names behind from a longer
        // one. The strcpy() below checks no length: every name must fit its entry together with
        // the closing zero.
        std::memset(shell.m_UserKeyNames, 0, sizeof shell.m_UserKeyNames);
        for (std::size_t i = 0; i < names.size(); ++i)
            std::strcpy(shell.m_UserKeyNames[i], names[i].c_str());
        // The count is the length of the list, empty names included: {"X.MAC", ""} counts as 2.
        // Count and page are set before ShowLabels(), so that the captions are drawn from the new
        // state.
        shell.panel->SetUserKeyCount(static_cast<uint16_t>(names.size()));
        shell.panel->SetUserKeyPage(0);
        keys->ShowLabels();
    }
    static void MakeFile(const std::string& instrumentPath, const std::string& text = "x")
    {
        std::ofstream(*os::MapPath(instrumentPath)) << text;
    }
    // Keys are numbered from 1 as on the panel, while kButtonItems starts at 0, so key 5 uses
    // kButtonItems[4]. The calls are cleared first and click() runs its slots before it returns,
    // so afterwards calls holds just what this press caused.
    void Press(int key)
    {
        shell.calls.clear();
        shell.panel->GetDlgItem(CSKeyPanel::kButtonItems[key - 1])->click();
    }
    // The caption as one line (the panel breaks it to fit the key).
    QString Caption(int key) const
    {
        return shell.panel->GetDlgItem(CSKeyPanel::kButtonItems[key - 1])->text().replace(u'\n', u' ');
    }
    static int Error() { return CDeviceSettings().GetErrorNumber(); }

    EasyShell shell;
    std::unique_ptr<QWidget> main;
    CCraftSKeyHandler rootKeys;
    CHKeyHandler rootHard;
    CRPGHandler rootKnob;
    CCraftSKeyHandler* keys = nullptr;
};

// Seven assignments: key 5 pages through all five pages, and keys 1..4 run
// the entries of the page they show.
TEST_F(EasyKeys, SevenKeysPageThroughAllFivePages)
{
    // Each page shows four entries, so soft key k on page p runs entry p * 4 + k - 1. Key 1 on
    // page 1 is entry 4, which is A5.MAC, and key 3 there is entry 6, A7.MAC. Seven names fill
    // page 0 and three keys of page 1.
    Assign({"A1.MAC", "A2.MAC", "A3.MAC", "A4.MAC", "A5.MAC", "A6.MAC", "A7.MAC"});
    for (int i = 1; i <= 7; ++i)
        MakeFile("C:\\QM6203\\MACROS\\A" + std::to_string(i) + ".MAC");
    EXPECT_EQ(Caption(1), "a1");
    EXPECT_EQ(Caption(5), GetPhrase(phrase::kSkMoreUserKeys));

    struct PageCase {
        uint16_t page;
        const char* key1;  // what soft key 1 does on the page
    };
    // The rows stand in the order in which key 5 reaches the pages, so they cannot be rearranged.
    // The first press leaves page 0 for page 1, and the press after page 4 wraps round to page 0.
    const PageCase kPages[] = {
        {1, "play C:\\QM6203\\MACROS\\A5.MAC"},
        {2, "beep 800 500"},  // the later pages are empty
        {3, "beep 800 500"},
        {4, "beep 800 500"},
        {0, "play C:\\QM6203\\MACROS\\A1.MAC"},
    };
    for (const auto& c : kPages) {
        SCOPED_TRACE(c.page);
        Press(5);
        EXPECT_EQ(shell.calls, Calls{});
        EXPECT_EQ(shell.panel->GetUserKeyPage(), c.page);
        // The page of the panel's labels stays at 4 throughout. It is separate from the page of
        // user keys, which is what key 5 changes.
        EXPECT_EQ(shell.panel->GetShownPage(), 4u);
        shell.macroResult = 1;  // not started: no context, no wait
        Press(1);
        EXPECT_EQ(shell.calls, Calls{c.key1});
    }
    // Page 1 shows entries 4..7: A5 to A7 and an empty key 4.
    Press(5);
    EXPECT_EQ(Caption(1), "a5");
    EXPECT_EQ(Caption(3), "a7");
    EXPECT_EQ(Caption(4), "");
    Press(4);
    EXPECT_EQ(shell.calls, Calls{kBeep});
    Press(3);
    EXPECT_EQ(shell.calls, Calls{"play C:\\QM6203\\MACROS\\A7.MAC"});
}

// With five names, key 5 runs entry 4 and the page stays at 0. With four names it has no caption
// and does nothing at all, not even the beep that an empty key 1 to 4 gives.
TEST_F(EasyKeys, KeyFiveIsTheFifthKeyOnlyWithExactlyFive)
{
    MakeFile("C:\\QM6203\\MACROS\\E.MAC");
    shell.macroResult = 1;

    Assign({"A.MAC", "B.MAC", "C.MAC", "D.MAC", "E.MAC"});
    EXPECT_EQ(Caption(5), "e");
    Press(5);
    EXPECT_EQ(shell.calls, Calls{"play C:\\QM6203\\MACROS\\E.MAC"});
    EXPECT_EQ(shell.panel->GetUserKeyPage(), 0);

    Assign({"A.MAC", "B.MAC", "C.MAC", "D.MAC"});
    EXPECT_EQ(Caption(5), "");
    Press(5);
    EXPECT_EQ(shell.calls, Calls{});
    EXPECT_EQ(shell.panel->GetUserKeyPage(), 0);
}

TEST_F(EasyKeys, AStartedMacroGetsItsContext)
{
    Assign({"RUN.MAC"});
    MakeFile("C:\\QM6203\\MACROS\\RUN.MAC");
    // Any value other than 0 will do here. It lets the check further down see that the help
    // context has been cleared.
    shell.m_HelpContext = 1000000046;
    // The context follows 500 ms later, on the clock, without blocking.
    CManualUiClock clock;
    shell.SetClock(&clock);
    Press(1);
    EXPECT_EQ(shell.calls, Calls{"play C:\\QM6203\\MACROS\\RUN.MAC"});
    // The two steps of 499 ms and 1 ms enclose the delay: nothing may come before 500 ms, and the
    // context must be there at exactly 500 ms.
    clock.Advance(std::chrono::milliseconds(499));
    EXPECT_EQ(shell.calls.size(), 1u);
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(shell.calls, (Calls{"play C:\\QM6203\\MACROS\\RUN.MAC", "macro context"}));
    EXPECT_EQ(shell.m_HelpContext, 0u);

    shell.macroResult = 1;  // the player reported why
    Press(1);
    clock.Advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(shell.calls, Calls{"play C:\\QM6203\\MACROS\\RUN.MAC"});
    // The clock is a local of this test while the shell belongs to the fixture and outlives it, so
    // the shell has to let go of the clock before the test returns.
    shell.SetClock(nullptr);
}

TEST_F(EasyKeys, AMacroOfTheNameWinsOverTheSetting)
{
    // Any extension: the macro folder decides.
    Assign({"BOTH.SET"});
    // The same name exists in both folders and ends in .SET, yet it is played as a macro. The
    // setting would be recalled only if the macro folder had no such file.
    MakeFile("C:\\QM6203\\MACROS\\BOTH.SET");
    MakeFile("C:\\QM6203\\CONFIG\\BOTH.SET");
    shell.macroResult = 1;
    Press(1);
    EXPECT_EQ(shell.calls, Calls{"play C:\\QM6203\\MACROS\\BOTH.SET"});
}

// A setting key empties the current trace and recalls the setting from the
// hard disk, also while the process's settings folder is the floppy's.
TEST_F(EasyKeys, ASettingKeyRecallsFromTheHardDisk)
{
    CMeasParameters params;
    CMeasIniData ini;
    ASSERT_EQ(params.SetStartValue(0, -1), 0);
    ASSERT_EQ(params.SetStopValue(40000000, -1), 0);
    // The setting is stored with a stop value of 40,000,000, and the live value is then lowered to
    // 2,000,000. Only a real recall can bring the 40,000,000 back.
    ASSERT_EQ(ini.Store("LONG.SET"), 0);
    ASSERT_EQ(params.SetStopValue(2000000, -1), 0);
    ASSERT_EQ(ini.InitPath("A:\\"), 0);  // as after a floppy measurement
    std::vector<uint16_t> samples(100, 5000);
    // The current trace gets 100 points, so that the later count of 0 shows that the key emptied
    // it.
    ASSERT_EQ(CTraceHandle().SetTrace(samples.data(), 100, -1), 0);

    Assign({"LONG.SET"});
    Press(1);
    const uint16_t current = params.GetCurrentTrace();
    EXPECT_EQ(shell.calls, Calls{"close " + std::to_string(current) + " 0"});
    EXPECT_EQ(params.GetStopValue(-1), 40000000u);
    EXPECT_EQ(CTraceHandle().GetNumPoints(-1), 0);
    EXPECT_EQ(ini.GetPath(), "A:\\");  // given back
    EXPECT_EQ(Error(), 0);
}

struct RefusalCase {
    const char* what;
    const char* entry;  // "" unassigned
    bool measuring;
    bool refuseClose;
    Calls calls;
    int error;
};

// Every case starts with a stop value of 2,000,000 and a trace of 50 points, and must end with
// both. A recall that went through would set 8,000,000 and empty the trace.
TEST_F(EasyKeys, RefusalsChangeNothing)
{
    MakeFile("C:\\QM6203\\CONFIG\\S.SET", "[Setting]\nStart_value=0\nStop_value=8000000\n");
    MakeFile("A:\\FLOPPY.SET", "[Setting]\nStart_value=0\nStop_value=8000000\n");
    // Damaged settings that cannot be recalled: the trace is not closed for them.
    MakeFile("C:\\QM6203\\CONFIG\\NOSTART.SET", "[Setting]\nStop_value=8000000\n");
    MakeFile("C:\\QM6203\\CONFIG\\NEGATIVE.SET", "[Setting]\nStart_value=-5\nStop_value=8000000\n");
    MakeFile("C:\\QM6203\\CONFIG\\GARBLED.SET", "\x01\x02 not an ini file at all\n");
    fs::create_directories(*os::MapPath("C:\\QM6203\\MACROS\\DIR.MAC"));
    const std::string close = "close " + std::to_string(CMeasParameters().GetCurrentTrace()) + " 0";
    // A missing file gives 115, and a file that is found but cannot be recalled gives 414. In all
    // of these cases the trace must not even be asked to close. Only the frame's refusal comes
    // after the close request, and it sets no error. The name with "..\" would lead to a file that
    // exists, and is still refused with 115.
    const RefusalCase kCases[] = {
        {"unassigned key", "", false, false, {kBeep}, 0},
        {"setting while measuring", "S.SET", true, false, {}, 45},
        {"setting file missing", "GONE.SET", false, false, {}, 115},
        {"setting only on the floppy", "FLOPPY.SET", false, false, {}, 115},
        {"name leaving its folder", "..\\CONFIG\\S.SET", false, false, {}, 115},
        {"a folder is no macro", "DIR.MAC", false, false, {}, 115},
        {"frame refuses to close", "S.SET", false, true, {close}, 0},
        {"setting without a start", "NOSTART.SET", false, false, {}, 414},
        {"setting with a negative start", "NEGATIVE.SET", false, false, {}, 414},
        {"setting file garbled", "GARBLED.SET", false, false, {}, 414},
    };
    CMeasParameters params;
    std::vector<uint16_t> samples(50, 7000);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GenerateError(0);
        ASSERT_EQ(params.SetStopValue(2000000, -1), 0);
        ASSERT_EQ(CTraceHandle().SetTrace(samples.data(), 50, -1), 0);
        if (c.measuring) {
            ASSERT_EQ(params.StartMeasurement(), 0);
        }
        shell.refuseClose = c.refuseClose;
        // The entry under test is the second one, so key 2 runs it. For the unassigned case the
        // count is still 2: the key lies within the count but has no name.
        Assign({std::string("X.MAC"), std::string(c.entry)});
        if (!*c.entry)
            std::memset(shell.m_UserKeyNames[1], 0, kUserKeyNameSize);
        Press(2);
        // Stopped before the checks, so that the next case can set its stop value and trace while
        // no measurement runs.
        if (c.measuring)
            params.StopMeasurement();
        EXPECT_EQ(shell.calls, c.calls);
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(params.GetStopValue(-1), 2000000u);
        EXPECT_EQ(CTraceHandle().GetNumPoints(-1), 50);
    }
}

// The key only pushes the confirmation dialog. The user mode stays as it was, because the change
// has to wait for the answer. The help context is cleared when the dialog opens.
TEST_F(EasyKeys, KeySixOnlyAsksForTheExpertMode)
{
    shell.m_HelpContext = 1000000005;
    const int depth = shell.m_DialogStack.GetCount();
    const user_mode before = CDeviceSettings().GetUserMode();
    EXPECT_EQ(Caption(6), GetPhrase(phrase::kSkExpertMode));
    Press(6);
    ASSERT_EQ(shell.m_DialogStack.GetCount(), depth + 1);
    EXPECT_NE(dynamic_cast<CExpertModeConfDia*>(shell.m_pCurrentDialog), nullptr);
    EXPECT_STREQ(shell.m_pCurrentSKeyHandler->GetClassName(), "CDummySKeyHandler");
    EXPECT_STREQ(shell.m_pCurrentHKeyHandler->GetClassName(), "CDummyHKeyHandler");
    EXPECT_STREQ(shell.m_pCurrentRPGHandler->GetClassName(), "CConfRPGHandler");
    EXPECT_EQ(shell.m_HelpContext, 0u);
    EXPECT_EQ(CDeviceSettings().GetUserMode(), before);
}

TEST_F(EasyKeys, TheHandlerNamesItsClass)
{
    EXPECT_STREQ(keys->GetClassName(), "CCraftSKeyHandler");
    EXPECT_TRUE(keys->IsKindOf(RUNTIME_CLASS(CSKeyHandler)));
    EXPECT_EQ(keys->GetLabelPage(), 4u);
}

// DEVICE.INI's names fill the table up to the first empty one; the count is
// the number of names read, so five names make key 5 the fifth key.
TEST_F(EasyKeys, TheTableIsReadFromDeviceIni)
{
    CDevIniData ini;
    ASSERT_EQ(ini.InitPath(fs::current_path().c_str()), 0);
    ASSERT_EQ(ini.SetEasyModeFileName("", -1), 0);
    struct IniCase {
        const char* what;
        std::vector<std::string> stored;  // keys 0.. in order
        int read;
    };
    // Reading stops at the first name that is empty or does not fit an entry, and later names are
    // ignored. The long name has 64 + 4 = 68 characters, so only A.MAC is read and C.MAC is never
    // reached.
    const IniCase kCases[] = {
        {"none", {}, 0},
        {"five", {"A.MAC", "B.SET", "C.MAC", "D.SET", "E.MAC"}, 5},
        {"a gap ends it", {"A.MAC", "", "C.MAC"}, 1},
        {"too long for an entry", {"A.MAC", std::string(64, 'L') + ".SET", "C.MAC"}, 1},
        {"twenty", std::vector<std::string>(20, "K.MAC"), 20},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ini.SetEasyModeFileName("", -1), 0);
        for (std::size_t i = 0; i < c.stored.size(); ++i)
            ASSERT_EQ(ini.SetEasyModeFileName(c.stored[i].c_str(), static_cast<int16_t>(i)), 0);
        // A leftover in the last entry shows that loading also clears the entries beyond the names
        // it read. Only the case of twenty names overwrites it with a name.
        std::strcpy(shell.m_UserKeyNames[19], "OLD.MAC");
        EXPECT_EQ(LoadUserKeys(shell), c.read);
        EXPECT_EQ(shell.panel->GetUserKeyCount(), c.read);
        for (int i = 0; i < kUserKeyCount; ++i)
            EXPECT_EQ(std::string(shell.m_UserKeyNames[i]), i < c.read ? c.stored[i] : "") << i;
    }
}

}  // namespace
