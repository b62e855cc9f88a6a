// The default hard keys and the hard-key rows of the editing and macro
// contexts, against a trace view and an overview that record their calls.
#include "boxes_fixture.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "platform/os/macro_stream.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/hkeyhandlers.h"
#include "talvern/shell/keymap.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace boxtest;
using namespace std::chrono_literals;

// Starts each test from the same measurement settings and an empty call log. Objects such as
// CDataObject() and CDisplayData() are made anew at each use, yet a value set through one is read
// back through the next, so a mode changed for one step has to be put back before a later step
// that relies on it.
class HardKeys : public BoxTest {
protected:
    void SetUp() override
    {
        BoxTest::SetUp();
        CDataObject().SetErrorNumber(0);
        params.SetMeasurementState(MEAS_STATE_REFRESH, -1);
        params.SetStartValue(0, -1);
        params.SetStopValue(100000000, -1);
        params.SetPulseWidth(1000, -1);
        RefIndex_st one{};
        one.startIndex = kSectorEndMark;
        params.SetRefIndexesStruct(&one, 1, -1);
        // Emptied last, because the tests compare the log as a whole and a call recorded during
        // the setup would make the first comparison fail.
        shell.log.clear();
    }
    void TearDown() override
    {
        // Some tests end with a measurement still running, for example after HoldRunStop, so it is
        // stopped here before the base fixture is taken down.
        if (params.MeasurementStarted())
            params.StopMeasurement();
        BoxTest::TearDown();
    }
    // Looks the handler up at each call. Pushing a context changes the current handler, so the
    // reference must not be kept across a push.
    CHKeyHandler& Keys() { return *shell.m_pCurrentHKeyHandler; }
    // F9 held for `held`, then released (the release after the wait ended
    // changes nothing).
    void HoldRunStop(std::chrono::milliseconds held)
    {
        Keys().OnRunStop();
        // The press only begins a wait on the test clock. Moving that clock before OnKeyUp is what
        // makes the press short or long, without real time passing.
        clock.Advance(held);
        Keys().OnKeyUp(vk::kF9);
    }

    CMeasParameters params;
};

TEST_F(HardKeys, TheZoomAndMarkerKeysActOnTheTraceView)
{
    struct Case {
        const char* key;
        void (CHKeyHandler::*slot)();
        Log calls;
    };
    const Case cases[] = {
        {"Alt+Left (HI) widens", &CHKeyHandler::OnHorizontalIn, {"HorizontalZoomOut"}},
        {"Alt+Right (HO) narrows", &CHKeyHandler::OnHorizontalOut, {"HorizontalZoomIn"}},
        {"Alt+Up (VI) widens", &CHKeyHandler::OnVerticalIn, {"VerticalZoomOut"}},
        {"Alt+Down (VO) narrows", &CHKeyHandler::OnVerticalOut, {"VerticalZoomIn"}},
        {"F4", &CHKeyHandler::OnFullTrace, {"ZoomFullTrace", "SetMarkerCaption 0", "StoreZoomInfo"}},
        {"F2", &CHKeyHandler::OnNextMarker, {"NextMarker", "Redraw", "StoreZoomInfo"}},
        {"F3", &CHKeyHandler::OnAroundMarker, {"ZoomAroundMarker 0 0", "SetMarkerCaption 0", "StoreZoomInfo"}},
    };
    // With marker A active the around-marker key logs caption 0. With the pair A-B active the same
    // key logs caption 3, as the next test shows.
    CMarkerData().SetActiveMarker(MRKR_A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        shell.log.clear();
        // Set to 0 before each key, so the topic expected below must come from this key and not
        // from the one before it.
        shell.m_HelpContext = 0;
        (Keys().*c.slot)();
        EXPECT_EQ(shell.log, c.calls);
        EXPECT_EQ(shell.m_HelpContext, 1000000206u);
    }
    // Without a trace view each of them beeps.
    shell.withView = false;
    // The log must hold the beep alone: without a view neither the caption nor the zoom is stored,
    // unlike F4 in the event table, which beeps and still stores both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        shell.log.clear();
        (Keys().*c.slot)();
        EXPECT_EQ(shell.log, Log{"beep"});
    }
}

TEST_F(HardKeys, TheMarkerKeysFollowTheirConditions)
{
    // Full trace in the event table: a beep, the caption and the zoom still kept.
    CDisplayData().SetDisplayMode(DISPLAY_EVENT_TABLE);
    Keys().OnFullTrace();
    EXPECT_EQ(shell.log, (Log{"beep", "SetMarkerCaption 0", "StoreZoomInfo"}));
    CDisplayData().SetDisplayMode(DISPLAY_TRACE);

    // While an event is placed, F2 steps the analysis markers.
    shell.log.clear();
    // The flag diverts F2 from its usual NextMarker, Redraw and StoreZoomInfo. It is cleared again
    // below, so that the later steps meet the ordinary state.
    shell.m_EventPromptOpen = 1;
    Keys().OnNextMarker();
    EXPECT_EQ(shell.log, Log{"NextAnalysisMarker"});
    shell.m_EventPromptOpen = 0;

    // Around A-B with A and B on one sample: error 397 and nothing else.
    CMarkerData markers;
    markers.SetActiveMarker(MRKR_AB);
    markers.SetPosMarker(500, 0);
    markers.SetPosMarker(500, 1);
    shell.log.clear();
    Keys().OnAroundMarker();
    EXPECT_EQ(CDataObject().GetErrorNumber(), 397);
    EXPECT_TRUE(shell.log.empty());
    // B moves from 500 to 900, so the pair now spans 400 samples and the zoom goes ahead. The log
    // is still empty from the refused press, and error 397, which nobody has cleared, does not
    // hold the key back.
    markers.SetPosMarker(900, 1);
    Keys().OnAroundMarker();
    EXPECT_EQ(shell.log, (Log{"ZoomAroundMarker 0 0", "SetMarkerCaption 3", "StoreZoomInfo"}));
}

TEST_F(HardKeys, RunStopStartsOnTheReleaseAndStopsARunningMeasurement)
{
    // 200 ms is a short press, so the measurement starts without a mode switch and the state is
    // still refresh afterwards.
    HoldRunStop(200ms);
    EXPECT_TRUE(params.MeasurementStarted());
    EXPECT_EQ(shell.m_HelpContext, 1000000057u);
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_REFRESH);
    // Pressed again: stopped at once, without waiting for the release.
    Keys().OnRunStop();
    EXPECT_FALSE(params.MeasurementStarted());
    // The release that belongs to the stopping press must not count as the end of a starting
    // press, or the measurement would run again at once.
    Keys().OnKeyUp(vk::kF9);
    EXPECT_FALSE(params.MeasurementStarted());
}

TEST_F(HardKeys, ALongPressSwitchesTheModeFirst)
{
    struct Case {
        const char* what;
        meas_state state;
        std::chrono::milliseconds held;
        Log calls;
    };
    const Case cases[] = {
        {"1000 ms is short", MEAS_STATE_REFRESH, 1000ms, {}},
        {"1001 ms in refresh: averaging", MEAS_STATE_REFRESH, 1001ms, {"averaging"}},
        {"held 2 s: the wait ends at 1.5 s", MEAS_STATE_REFRESH, 2000ms, {"averaging"}},
        {"long in averaging: refresh", MEAS_STATE_AVERAGING, 1200ms, {"refresh"}},
        {"long in continuous wave: no switch", MEAS_STATE_CW, 1200ms, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        params.SetMeasurementState(c.state, -1);
        shell.log.clear();
        // The pause total grows over the whole test, so each case measures its own share against
        // this starting value.
        const auto paused = clock.TotalPaused();
        Keys().OnRunStop();
        EXPECT_FALSE(params.MeasurementStarted()) << "nothing starts before the release";
        clock.Advance(c.held);
        Keys().OnKeyUp(vk::kF9);
        EXPECT_EQ(shell.log, c.calls);
        // A press longer than 1000 ms costs one pause of 500 ms, however long it lasts: 1001 ms
        // and 2000 ms both give 500 ms, exactly 1000 ms gives none. Continuous wave has the pause
        // too, although no mode is switched there.
        EXPECT_EQ(clock.TotalPaused() - paused, c.held > 1000ms ? 500ms : 0ms);
        EXPECT_TRUE(params.MeasurementStarted());
        // The next case needs a stopped measurement, since a press during a running one stops it
        // instead of starting the wait.
        params.StopMeasurement();
    }
}

TEST_F(HardKeys, RunStopRefusesOrCorrectsBeforeTheStart)
{
    // The reflectance chart starts at 0.
    params.SetMeasurementState(MEAS_STATE_REFLECTANCE, -1);
    params.SetStartValue(1000, -1);
    Keys().OnRunStop();
    EXPECT_EQ(CDataObject().GetErrorNumber(), 504);
    // Moves past the 1.5 s at which a held key would end its wait, which shows that the refused
    // press left no start behind.
    clock.Advance(2000ms);
    EXPECT_FALSE(params.MeasurementStarted());

    // Reflectance analysis in refresh: reported, and the start goes on.
    params.SetMeasurementState(MEAS_STATE_REFRESH, -1);
    params.SetStartValue(0, -1);
    CDisplayData().SetAnalysisMode(ANALYSIS_REFLEX);
    HoldRunStop(100ms);
    EXPECT_TRUE(params.MeasurementStarted());
    // Stopped so that the next HoldRunStop starts a measurement instead of ending this one.
    params.StopMeasurement();
    CDisplayData().SetAnalysisMode(ANALYSIS_NONE);

    // A wavelength the module is not calibrated for: the first calibrated one.
    shell.m_WavelengthCount = 2;
    shell.m_CalibratedWavelength[0] = 1310;
    shell.m_CalibratedWavelength[1] = 1550;
    // 1625 is in neither of the two calibrated entries, so entry 0, 1310, takes its place. Error
    // 113 is reported but does not prevent the start, whereas error 504 above does.
    params.SetWavelength(1625, -1);
    HoldRunStop(100ms);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 113);
    EXPECT_EQ(params.GetWavelength(-1), 1310);
    EXPECT_TRUE(params.MeasurementStarted());
}

TEST_F(HardKeys, PrintWhileRecordingWritesTheMacroLineOnly)
{
    CCommunicate().RegisterProcess(PROC_UI, static_cast<uint32_t>(getpid()));
    const std::string file = *os::MapPath("C:\\REC.MAC");
    // The folder that stands for the drive root must exist before the macro file can be created in
    // it.
    std::filesystem::create_directories(*os::MapPath("C:\\"));
    auto macro = os::MacroStream::Open(file, os::MacroStream::Mode::Create);
    ASSERT_TRUE(macro);
    // The data object gets a plain pointer to this local stream. It is set back to null right
    // after the key, so that it does not outlive the stream and the second print further down is
    // not recorded.
    CDataObject().SetMacroFilePtr(&*macro);
    Keys().OnPrint();
    CDataObject().SetMacroFilePtr(nullptr);
    // Written out before the file is read back, as the line may still be in the stream's buffer.
    macro->Flush();
    EXPECT_EQ(ReadText(file), "PrintCurrent\r\n");
    EXPECT_EQ(shell.log, Log{"StoreVerticalOffsets 0"});
    EXPECT_EQ(shell.m_HelpContext, 1000000208u);
    // While refreshing there is nothing to print.
    params.StartMeasurement();
    Keys().OnPrint();
    EXPECT_EQ(CDataObject().GetErrorNumber(), 45);
}

TEST_F(HardKeys, TraceAndEventTableSwitchBackAndForth)
{
    shell.overview.offset = 700;
    CDisplayData().SetDisplayMode(DISPLAY_TRACE);
    CDisplayData().SetAnalysisMode(ANALYSIS_SPLICE);
    shell.m_ParameterSelection = 3;
    shell.m_DialogStack.Push(nullptr, nullptr, new CParamHKeyHandler, nullptr);
    shell.log.clear();
    // Called directly and not through Keys(), because the CParamHKeyHandler just pushed is the
    // current handler. The key still has to drop the parameter and its context, which leaves a
    // count of 1.
    CHKeyHandler keys;
    keys.OnTraceEventView();
    EXPECT_EQ(shell.log, (Log{"RestorePosition", "SetVerticalOffset 0", "Redraw", "deselect", "display mode 2",
                              "fill event table"}));
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    EXPECT_EQ(shell.m_ParameterSelection, 0);

    // Back: the offset and the analysis mode as they were.
    CDisplayData().SetDisplayMode(DISPLAY_EVENT_TABLE);
    CDisplayData().SetAnalysisMode(ANALYSIS_NONE);
    shell.log.clear();
    keys.OnTraceEventView();
    EXPECT_EQ(shell.log, (Log{"RestorePosition", "SetVerticalOffset 700", "analysis mode 0", "edit mode 0", "Hide",
                              "display mode 1"}));
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_SPLICE);

    // The return-loss chart first becomes the trace.
    CDisplayData().SetDisplayMode(DISPLAY_RETURN_LOSS_CHART);
    shell.log.clear();
    keys.OnTraceEventView();
    // Guards the two index accesses below, which would read past the end of a shorter log.
    ASSERT_GE(shell.log.size(), 3u);
    EXPECT_EQ(shell.log[1], "view trace");
    EXPECT_EQ(shell.log[2], "reset 11");
    EXPECT_EQ(shell.log.back(), "fill event table");
}

TEST_F(HardKeys, TheEditingAndMacroRowsBeepWhereTheyMust)
{
    using Slot = void (CHKeyHandler::*)();
    struct Case {
        const char* key;
        Slot slot;
        bool eventModifyBeeps;
        bool macroBeeps;
    };
    const Case cases[] = {
        {"Up", &CHKeyHandler::OnUp, false, true},
        {"Alt+Left", &CHKeyHandler::OnHorizontalIn, false, true},
        {"Backspace", &CHKeyHandler::OnBackspace, true, true},
        {"Insert", &CHKeyHandler::OnInsert, true, true},
        {"Delete", &CHKeyHandler::OnDelete, true, true},
        {"Escape", &CHKeyHandler::OnEscape, true, true},
        {"F4", &CHKeyHandler::OnFullTrace, false, true},
        {"F2", &CHKeyHandler::OnNextMarker, false, true},
        {"F6", &CHKeyHandler::OnTraceEventView, true, true},
        {"F7", &CHKeyHandler::OnPrint, true, true},
        {"F5", &CHKeyHandler::OnSave, true, true},
        {"F8", &CHKeyHandler::OnAuto, true, true},
        {"F11", &CHKeyHandler::OnBrightnessUp, false, false},
        {"contrast", &CHKeyHandler::OnContrastDown, false, false},
    };
    CEventModifyHKeyHandler eventModify;
    CMacroRunningHKeyHandler macro;
    params.StartMeasurement();  // the keys that act would otherwise refuse or save
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        shell.log.clear();
        (eventModify.*c.slot)();
        // Only the first entry counts here, because a key that acts may log other calls or none.
        // The macro context is held to a stricter rule: its log must be exactly one beep.
        EXPECT_EQ(!shell.log.empty() && shell.log.front() == "beep", c.eventModifyBeeps);
        shell.log.clear();
        (macro.*c.slot)();
        EXPECT_EQ(shell.log == Log{"beep"}, c.macroBeeps);
    }
    shell.log.clear();
    eventModify.OnChar('x');
    macro.OnChar('x');
    EXPECT_EQ(shell.log, (Log{"beep", "beep"}));
    // Run/stop acts while a macro plays and beeps while an event is placed.
    macro.OnRunStop();
    // The measurement started before the loop is the one that the macro context's run/stop ends
    // here.
    EXPECT_FALSE(params.MeasurementStarted());
    EXPECT_EQ(shell.m_HelpContext, 1000000057u);
    shell.log.clear();
    eventModify.OnRunStop();
    EXPECT_EQ(shell.log, Log{"beep"});
}

TEST_F(HardKeys, TheParameterRowLeavesTheParameterBeforeTheKeyActs)
{
    struct Case {
        const char* key;
        void (CHKeyHandler::*slot)();
        bool deselects;
        uint32_t topic;
    };
    const Case cases[] = {
        {"F8", &CHKeyHandler::OnAuto, true, 1000000208},
        {"F2", &CHKeyHandler::OnNextMarker, true, 1000000206},
        {"F7", &CHKeyHandler::OnPrint, true, 1000000208},
        {"F9", &CHKeyHandler::OnRunStop, true, 1000000057},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        shell.m_ParameterSelection = 4;
        // Each key finds a selected parameter and its context on the stack again, since the key
        // before has removed that context.
        shell.m_DialogStack.Push(nullptr, nullptr, new CParamHKeyHandler, nullptr);
        shell.log.clear();
        (Keys().*c.slot)();
        EXPECT_EQ(shell.m_DialogStack.GetCount(), 1) << "the parameter's context is gone";
        EXPECT_EQ(!shell.log.empty() && shell.log.front() == "deselect", c.deselects);
        EXPECT_EQ(shell.m_HelpContext, c.topic);
        shell.m_ParameterSelection = 0;
        // F9 gets no release in this test, so 2000 ms let its wait run out at 1.5 s. A measurement
        // that has started by then is stopped, because F7, for one, refuses with an error while
        // one is running.
        clock.Advance(2000ms);
        if (params.MeasurementStarted())
            params.StopMeasurement();
    }
    // Read after the loop, so the three keys that follow F8 must have left its full automatic
    // setting alone.
    EXPECT_EQ(params.GetAutoMeasurement(-1), AUTO_MEAS_FULL);
}

}  // namespace
