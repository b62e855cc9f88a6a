// A shell for the boxes, the help mode and the hard keys: a 640 x 480 main
// window titled "OTDR" at the screen's origin with the label panel and the
// message line, a clock that moves only when the test moves it, the help
// pages in the program folder, and seams that write what they are asked
// into a log. The trace view and the overview are recorders as well.
#pragma once

#include "dravisk/model/dataobject.h"
#include "qt_fixture.h"
#include "talvern/shell/dialogstack.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/helphooks.h"
#include "talvern/shell/helpmode.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/overviewops.h"
#include "talvern/shell/parambarops.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/traceviewops.h"
#include "talvern/shell/uiclock.h"
#include "platform/os/paths.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace boxtest {

using Log = std::vector<std::string>;

// Every operation of the trace view, by name.
class RecordingTraceView : public CTraceViewOps {
public:
    // Keeps a reference and not a copy, so that several recorders can write into one log and the
    // order of calls across them stays visible. The log has to outlive the recorder.
    explicit RecordingTraceView(Log& log) : m_log(log) {}
    void MoveCursor(int16_t steps) override { m_log.push_back("MoveCursor " + std::to_string(steps)); }
    // Logs the name without the index, so a test can see that the cursor was set but not where to.
    void SetCursorIndex(uint16_t) override { m_log.push_back("SetCursorIndex"); }
    void SetActiveMarker(uint16_t m) override { m_log.push_back("SetActiveMarker " + std::to_string(m)); }
    // The queries give fixed answers and write no entry, so code that merely asks does not disturb
    // a log that a test compares as a whole.
    uint16_t GetActiveMarker() const override { return 0; }
    void NextMarker() override { m_log.push_back("NextMarker"); }
    void SetMarkerCaption(uint16_t m) override { m_log.push_back("SetMarkerCaption " + std::to_string(m)); }
    void NextAnalysisMarker() override { m_log.push_back("NextAnalysisMarker"); }
    void ClearAnalysisMarkerSelection() override { m_log.push_back("ClearAnalysisMarkerSelection"); }
    void PlaceAnalysisMarkers(int32_t, int32_t) override { m_log.push_back("PlaceAnalysisMarkers"); }
    void ClearAnalysisMarkerPlacement() override { m_log.push_back("ClearAnalysisMarkerPlacement"); }
    uint32_t HasSpliceMarkers() const override { return 0; }
    uint32_t HasReflectanceMarkers() const override { return 0; }
    uint32_t HasAnalysisMarkers() const override { return 0; }
    // Storing and labelling marker positions is accepted in silence: such calls leave neither an
    // entry nor a state behind.
    void StoreSpliceMarkerIndexes(const uint16_t[4]) override {}
    void StoreReflectanceMarkerIndexes(const uint16_t[3]) override {}
    void PlaceSpliceMarkerLabels(const SpliceMarker_st&) override {}
    void PlaceReflectanceMarkerLabels(const ReflexMarker_st&) override {}
    void SelectZoomWindow(uint16_t) override { m_log.push_back("SelectZoomWindow"); }
    void ZoomFullTrace() override { m_log.push_back("ZoomFullTrace"); }
    void ZoomAroundMarker(int32_t r, int32_t k) override
    {
        // Both numbers are logged in the order they were passed, with a blank between them: 2 and
        // 5 give "ZoomAroundMarker 2 5".
        m_log.push_back("ZoomAroundMarker " + std::to_string(r) + " " + std::to_string(k));
    }
    void HorizontalZoomIn() override { m_log.push_back("HorizontalZoomIn"); }
    void HorizontalZoomOut() override { m_log.push_back("HorizontalZoomOut"); }
    void VerticalZoomIn() override { m_log.push_back("VerticalZoomIn"); }
    void VerticalZoomOut() override { m_log.push_back("VerticalZoomOut"); }
    void SyncZoomFromModel() override { m_log.push_back("SyncZoomFromModel"); }
    void StoreZoomInfo() override { m_log.push_back("StoreZoomInfo"); }
    void UpdateZoomInfo() override { m_log.push_back("UpdateZoomInfo"); }
    void StoreVerticalOffsets(int16_t t) override { m_log.push_back("StoreVerticalOffsets " + std::to_string(t)); }
    void SetAutoOffset(uint32_t) override {}
    uint32_t GetAutoOffset() const override { return 0; }
    void SetFullLayout(uint32_t) override {}
    void SetSmallLayout(uint32_t) override {}
    void Hide() override { m_log.push_back("Hide"); }
    // There is no object here to return a reference to, so a call ends the test process at once. A
    // test that needs the length info must bring its own view.
    CLengthInfo& GetLengthInfo() override { std::abort(); }
    // Null stands for no samples, so a caller has to cope with a view that has none.
    const uint16_t* GetSamplePointer() const override { return nullptr; }

private:
    Log& m_log;
};

// Unlike the trace view's recorder this one also keeps a value: what SetVerticalOffset stores,
// GetVerticalOffset returns, so code that reads the offset and then changes it sees its own
// earlier steps.
class RecordingOverview : public COverviewOps {
public:
    explicit RecordingOverview(Log& log) : m_log(log) {}
    void RestorePosition() override { m_log.push_back("RestorePosition"); }
    int32_t GetVerticalOffset() const override { return offset; }
    void SetVerticalOffset(int32_t level) override
    {
        offset = level;
        m_log.push_back("SetVerticalOffset " + std::to_string(level));
    }
    void Redraw() override { m_log.push_back("Redraw"); }
    // Public, so that a test can choose a starting offset without leaving an entry in the log.
    int32_t offset = 0;

private:
    Log& m_log;
};

// The parameter bar, as far as the hard keys reach it.
class RecordingParamBar : public CParamBarOps {
public:
    explicit RecordingParamBar(Log& log) : m_log(log) {}
    void UpdateAll(int16_t) override {}
    void SetRangeFields(int32_t, uint32_t) override {}
    void SetAveragingTime(uint16_t) override {}
    void UpdateAveragingTime() override {}
    void SetModeField(int32_t) override {}
    void SelectField(int32_t) override {}
    // The one call written down here, under a word of its own in place of the method's name. The
    // other operations of the bar pass in silence.
    void DeselectField() override { m_log.push_back("deselect"); }

private:
    Log& m_log;
};

// Stands in for the application: it hands out the recorders above, and it turns requests to the
// shell into entries of the same log. The order of, say, a beep and a view change can therefore be
// read from one list.
class BoxShell : public CShellApp {
public:
    // Null until BoxTest::SetUp has made the panel and the message line.
    CSKeyPanel* GetSKeyPanel() override { return panel; }
    CMessageLineDia* GetMessageLine() override { return line; }
    CTraceViewOps* GetTraceView() override { return withView ? &view : nullptr; }
    COverviewOps* GetOverviewPane() override { return withView ? &overview : nullptr; }
    void Beep(uint32_t, uint32_t) override
    {
        // Counted as well as logged, so a test can check the number of beeps without searching the
        // log.
        ++beeps;
        log.push_back("beep");
    }
    void ResetWaitEvent(int32_t index) override { log.push_back("reset " + std::to_string(index)); }
    // The format, the return-loss chart and the file list go through Operation, so a test can step
    // in while one of them is under way.
    void FormatFloppy(int32_t high) override { Operation("format " + std::to_string(high)); }
    void CalcReturnLossChart() override { Operation("return-loss chart"); }
    void PrintFileList() override { Operation("print files"); }
    void OnModeAveraging() override { log.push_back("averaging"); }
    void OnModeRefresh() override { log.push_back("refresh"); }
    void OnViewTrace() override { log.push_back("view trace"); }
    void SetAnalysisMode(int32_t mode) override { log.push_back("analysis mode " + std::to_string(mode)); }
    void SetEventTableEditMode(int32_t mode) override { log.push_back("edit mode " + std::to_string(mode)); }
    CParamBarOps* GetParamBar() override { return withView ? &paramBar : nullptr; }
    void SetDisplayMode(int32_t mode) override { log.push_back("display mode " + std::to_string(mode)); }
    void FillEventTable() override { log.push_back("fill event table"); }
    void RestoreTraceBackup() override { log.push_back("restore backup"); }
    // Returns what SetMacroState stored last. Neither call is logged, so a test looks at
    // macroState itself.
    int32_t GetMacroState() const override { return macroState; }
    void SetMacroState(int32_t state) override { macroState = state; }

    // The entry is written before the hook runs, so whatever the hook logs comes after the
    // operation's own line. The hook may be left unset; it is tested first because calling an
    // empty std::function throws.
    void Operation(const std::string& what)
    {
        log.push_back(what);
        if (during)
            during();
    }

    // Set by the fixture and not deleted by this class.
    CSKeyPanel* panel = nullptr;
    CMessageLineDia* line = nullptr;
    // Has to stand before the recorders, which take a reference to it. Members are built in the
    // order of declaration and destroyed in reverse, so the log is there first and goes last.
    Log log;
    RecordingTraceView view{log};
    RecordingOverview overview{log};
    RecordingParamBar paramBar{log};
    // Set to false, it makes the trace view, the overview and the parameter bar null together, for
    // testing the shell's users when there is no view.
    bool withView = true;
    int beeps = 0;
    int32_t macroState = 1;
    // Runs inside the busy box's operation.
    std::function<void()> during;
};

// The whole text of a file of this system.
inline std::string ReadText(const std::string& path)
{
    // Binary mode keeps CR LF as it stands in the file. If the file cannot be opened, the result
    // is an empty text and not an error, so a test for empty content should also check that the
    // file exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the shipped help pages into the program folder of the data folder.
inline void InstallHelpPages(std::initializer_list<const char*> names = {"EXPERT.HLP", "OTDREASY.HLP", "EASY.HLP"})
{
    namespace fs = std::filesystem;
    // The environment variable OTDR_SOURCE_DIR must be set before this is called, since the pages
    // are copied from its data/help folder. The target is the program folder as mapped onto this
    // system. A page already there is overwritten, so the function can be called again, and a page
    // that is missing from the source throws.
    const fs::path target(*os::MapPath("C:\\TALVERN\\BIN\\"));
    fs::create_directories(target);
    for (const char* name : names)
        fs::copy_file(fs::path(std::getenv("OTDR_SOURCE_DIR")) / "data" / "help" / name, target / name,
                      fs::copy_options::overwrite_existing);
}

// Gives each test a shell with a visible main window, a manual clock and one entry on the dialog
// stack. TearDown takes down what a test may have left open: hooks, popup, dialogs and stray
// windows.
class BoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The phrases are loaded before any window is made and freed as the last step of TearDown,
        // so they are there for as long as the windows are in use.
        shelltest::LoadShippedPhrases();
        // Without a frame, the 640 x 480 set below is the whole window, and position 0, 0 is the
        // corner of its contents.
        main = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        main->setWindowTitle(QStringLiteral("OTDR"));
        main->setGeometry(0, 0, 640, 480);
        shell.m_pMainWnd = main.get();
        shell.panel = new CSKeyPanel(main.get());
        shell.line = new CMessageLineDia(main.get());
        main->show();
        torvik::SetRPG_KEYB();
        torvik::SetRPGIRQ(main.get(), 0x414);
        shell.SetClock(&clock);
        // The bottom entry of the stack, with handlers owned by the fixture. A test's dialogs go
        // on top of it, and PopToRoot in TearDown comes back down to it.
        shell.m_DialogStack.Push(main.get(), &rootKeys, &rootHard, &rootKnob);
        // The help hooks keep their state outside the fixture, so it is cleared here before each
        // test.
        ResetHelpHookState();
        // Takes the place of the user at an OK box and keeps each one as "caption: text". The
        // lambda holds this, so it must not stay installed after the fixture is gone.
        SetOkBoxAnswerer([this](const QString& text, const QString& caption) {
            okBoxes.push_back((caption + ": " + text).toStdString());
        });
    }
    void TearDown() override
    {
        // First of all, as the boxes raised by the steps below should no longer reach the
        // fixture's list.
        SetOkBoxAnswerer(nullptr);
        shell.RemoveHelpHooks();
        DeInstallKeyboardMenuHook();
        shell.CloseErrorPopup();
        shell.m_DialogStack.PopToRoot();
        // The list is a copy, so closing windows inside the loop does not upset it. The main
        // window is left out, since the fixture owns it.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != main.get())
                w->close();
        }
        // A window that deletes itself on closing does so through a deferred event, which needs an
        // event loop to arrive. No loop runs here, so these events are delivered by hand while the
        // main window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        torvik::CleanUpRPG();
        FreePhrases();
    }

    // Qt creates the native window when the widget is first shown; before show() in SetUp this
    // would return null.
    QWindow* Window() { return main->windowHandle(); }
    // A key as the window system delivers it, through the main window.
    void SendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint32 scan = 0)
    {
        // The scan code travels as the native one, with native key and modifiers at zero. The
        // event goes to the window and not to a widget, so Qt's own routing picks the receiver.
        // sendEvent delivers at once, so the key has been handled on return and the event can live
        // on the stack.
        QKeyEvent e(type, key, modifiers, scan, 0, 0);
        QCoreApplication::sendEvent(Window(), &e);
    }
    // Posted events and the clock's due timers, until nothing is left.
    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents();
    }

    BoxShell shell;
    CManualUiClock clock;
    std::unique_ptr<QWidget> main;
    CSKeyHandler rootKeys;
    CHKeyHandler rootHard;
    CRPGHandler rootKnob;
    // The boxes answered so far, oldest first; empty at the start of each test, as every test gets
    // a fixture of its own.
    std::vector<std::string> okBoxes;
};

}  // namespace boxtest
