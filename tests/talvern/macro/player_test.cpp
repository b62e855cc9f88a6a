// The macro player over the data model, a recording host and a clock whose
// pauses cost nothing, one test per group of keywords.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/macrolines.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/event.h"
#include "platform/os/macro_stream.h"
#include "tests/dravisk/tracefile/save/trace_fixture.h"
#include "tests/talvern/macro/macro_fixture.h"

using namespace macrotest;

namespace {

// Puts CR LF after each line, the last included, so Lines({"END"}) yields the five characters of
// END, CR and LF. A test that needs a macro whose last line is not ended has to write its text by
// hand.
std::string Lines(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* l : lines)
        text += std::string(l) + "\r\n";
    return text;
}

// Compares whole entries, so "Push" matches an entry that reads exactly so and not one that merely
// starts with it. The position in the log is not looked at; where the order counts, a test
// compares the whole vector or looks at its back.
bool Contains(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Reads the comment back through the data model, which is how the tests see whether a SETCOMMENT
// line has run. The buffer starts zeroed, so the result is an empty text unless GetComment writes
// something. The turn callbacks call it too, while a macro is still in progress.
std::string Comment(uint16_t n)
{
    char text[64] = {};
    CDocumentary().GetComment(text, n);
    return text;
}

using MacroFile = MacroFixture;
using MacroFlow = MacroFixture;
using MacroMeasurement = MacroFixture;
using MacroSettings = MacroFixture;
using MacroKeys = MacroFixture;
using MacroBoxes = MacroFixture;
using MacroTraceFiles = MacroFixture;
using MacroPlayback = MacroFixture;

// --- the file and the start ------------------------------------------------

TEST_F(MacroFile, ATooShortOrMissingFileIsRefusedWithoutAThread)
{
    // A text of two characters is refused before play starts, and -1 sets this apart from the 1 of
    // a macro that started and then failed. The error number tells the two refusals here apart:
    // 110 for the short file, 130 for the missing one.
    EXPECT_EQ(Play("EN"), -1);
    EXPECT_EQ(Error(), 110);
    EXPECT_FALSE(player->Playing());
    EXPECT_EQ(player->Control().State(), kMacroIdle);
    // The whole log is compared, so a refusal may reach the host with this single call: no
    // AddMessage, no Push and no Frame call.
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"RemoveMessage 491"}));

    EXPECT_EQ(PlayFile("C:\\QM6203\\MACROS\\NONE.MAC"), -1);
    EXPECT_EQ(Error(), 130);
    EXPECT_FALSE(player->Playing());
}

TEST_F(MacroFile, PlayingPreparesTheInstrumentAndEndsTidily)
{
    UseManualClock();  // the context is pushed before the first line runs
    // A mode other than the trace view, so that the start of play has something to switch away
    // from.
    CDisplayData().SetDisplayMode(DISPLAY_EVENT_TABLE);
    CMeasParameters meas;
    // Plants a start index of 500 in entry 1. The check for kSectorEndMark further down then
    // proves that the start of play cleared it; without the planted value an entry that was
    // already clear would pass as well.
    meas.SetRefIndexStartIndex(500, 1);
    // The event is found by its name, so the test and the player work on the same one although
    // neither hands it to the other.
    auto reset = os::Event::OpenOrCreate(kResetRemoteCtrlEvent);
    ASSERT_TRUE(reset);

    // The event is clear again by the time Play returns, so it has to be sampled in the callback
    // while the macro plays. One sighting is enough, and the flag keeps it.
    std::atomic<bool> setWhilePlaying{false};
    EXPECT_EQ(Play(Lines({"SETGRID 1", "END"}), [&] {
                  if (player->Playing() && reset->IsSet())
                      setWhilePlaying = true;
              }),
              0);
    // An exact comparison in order: the message goes up first, the three frame changes come before
    // the push, and the message is taken down before the pop. SETGRID adds no entry, as its effect
    // is read from the device settings below.
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"AddMessage 491", "Frame ShowAveraging 0",
                                                      "Frame TraceEventView 0", "Frame ViewTrace 0", "Push",
                                                      "RemoveMessage 491", "Pop"}));
    EXPECT_EQ(meas.GetMeasurementState(-1), MEAS_STATE_AVERAGING);
    EXPECT_EQ(meas.GetRefIndexStartIndex(1, -1), kSectorEndMark);
    EXPECT_EQ(CDeviceSettings().GetGrid(), 1);
    EXPECT_TRUE(setWhilePlaying.load());
    // Must be clear once the macro has ended, although the callback saw it set during play.
    EXPECT_FALSE(reset->IsSet());
    EXPECT_EQ(player->Control().State(), kMacroIdle);
}

TEST_F(MacroFile, OneMacroAtATime)
{
    // The box of the MESSAGE line stays open, which keeps the first macro in play while the second
    // is tried.
    host.confirmBoxes = false;
    WriteInstrumentFile(kMacroPath, Lines({"MESSAGE \"wait\" \"here\"", "END"}));
    // Goes to the player directly instead of through Play, because control has to come back while
    // the macro still runs. The wait for its end is left to RunToEnd. The start returns 0, and a
    // second start during play returns 1 with error 108.
    ASSERT_EQ(player->PlayMacro(kMacroPath), 0);
    EXPECT_EQ(player->PlayMacro(kMacroPath), 1);
    EXPECT_EQ(Error(), 108);
    // Stop releases a macro whose box was never confirmed. RunToEnd then reports 0, since being
    // stopped does not count as an error.
    player->Control().Stop();
    EXPECT_EQ(RunToEnd(), 0);
    // A macro that ended before its context was pushed has none to pop.
    player->PushMacroContext();
    // The push arrives after the end and must do nothing. If it still reached the host, there
    // would be a Push that no Pop follows.
    EXPECT_FALSE(Contains(host.Calls(), "Push"));
    EXPECT_FALSE(Contains(host.Calls(), "Pop"));
}

// --- labels, loops, jumps, halts -------------------------------------------

struct FlowCase {
    // Shown by SCOPED_TRACE when a check of this case fails.
    const char* name;
    // The complete text with its line ends, so that one case can leave out the CR LF after END.
    std::string macro;
    // 0 for a macro that ends without an error, 1 for one that an error ends; for a 1 the loop
    // below also expects error 110.
    int exitCode;
    const char* comment0;  // comment 0 afterwards
};

TEST_F(MacroFlow, LabelsLoopsAndJumps)
{
    // Comment 0 shows how far each macro got. The bad label and the overlong line leave it empty
    // although a SETCOMMENT stands before them, so both are found before the first command runs.
    // The unknown command and the open quote leave "ran", so they are met only when play reaches
    // them. In the loop case %% becomes 01, 02 and 03 in turn, and the last pass leaves "pass 03".
    const FlowCase cases[] = {
        {"a bad label ends the macro before its first command",
         Lines({"SETCOMMENT \"ran\" 0", "LABEL 12", "END"}), 1, ""},
        {"without END the last line runs once", Lines({"SETCOMMENT \"ran\" 0"}), 0, "ran"},
        {"END without a line end", "SETCOMMENT \"ran\" 0\r\nEND", 0, "ran"},
        {"nothing after END runs", Lines({"END", "SETCOMMENT \"ran\" 0"}), 0, ""},
        {"the body of a loop runs n times",
         Lines({"LOOPSTART", "SETCOMMENT \"pass %%\" 0", "SETCOMMENT \"pass %%\" 1", "LOOPENDCOUNT 3", "END"}), 0,
         "pass 03"},
        {"GOTO jumps forward", Lines({"GOTO 4", "SETCOMMENT \"skipped\" 0", "LABEL 4", "END"}), 0, ""},
        {"GOTO to a label after its own", Lines({"LABEL 1", "SETCOMMENT \"ran\" 0", "GOTO 2", "LABEL 2", "END"}), 0,
         "ran"},
        {"a jump to a label the file lacks", Lines({"GOTO 3", "SETCOMMENT \"ran\" 0", "END"}), 1, ""},
        {"a loop end without a start", Lines({"LOOPENDCOUNT 2", "END"}), 1, ""},
        {"a line longer than the buffer",
         Lines({"SETCOMMENT \"ran\" 0", ("REM " + std::string(130, 'x')).c_str(), "END"}), 1, ""},
        {"a text without its closing quote", Lines({"SETCOMMENT \"ran\" 0", "SETCOMMENT \"open 1", "END"}), 1, "ran"},
        {"an unknown command", Lines({"SETCOMMENT \"ran\" 0", "FROBNICATE 1", "SETCOMMENT \"later\" 0"}), 1, "ran"},
        {"command words in any case", Lines({"setcomment \"lower\" 0", "eNd"}), 0, "lower"},
        {"blank lines and REM", Lines({"", "   ", "REM SETCOMMENT \"x\" 0", "SETCOMMENT \"ran\" 0"}), 0, "ran"},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The comment outlives a macro. Without this a "ran" left by one case would satisfy the
        // next one even if its own line never ran.
        CDocumentary().SetComment("", 0);
        EXPECT_EQ(Play(c.macro), c.exitCode);
        EXPECT_EQ(Comment(0), c.comment0);
        if (c.exitCode == 1) {
            EXPECT_EQ(Error(), 110);
        }
        // Clears the number so that the next failing case has to set 110 itself.
        CDataObject().SetErrorNumber(0);
    }
    // The loop's comments count from 01, and the second comment too.
    CDocumentary().SetComment("", 1);
    // Pass one writes "01" and pass two "02" over it, so the text left at the end is that of the
    // last pass.
    Play(Lines({"LOOPSTART", "SETCOMMENT \"%%\" 1", "LOOPENDCOUNT 2", "END"}));
    EXPECT_EQ(Comment(1), "02");
}

TEST_F(MacroFlow, AnErrorShowsTheLineAndLeavesTheMeasurementRunning)
{
    // The first line starts a measurement, and the error comes two lines later. SETGRID is given
    // more numbers than its one value and still does not end the macro: the line reported below is
    // the one after it.
    EXPECT_EQ(Play(Lines({"STARTMEASUREMENT", "SETGRID 1 2 3", "SETWHATEVER 5"})), 1);
    EXPECT_EQ(Error(), 110);
    const auto calls = host.Calls();
    // Stops the test here on a short log, since back() on an empty vector is undefined.
    ASSERT_GE(calls.size(), 2u);
    // The text of the failing line has to be the last entry, so it is shown after the macro's own
    // message has been removed.
    EXPECT_EQ(calls.back(), "Text SETWHATEVER 5");
    EXPECT_TRUE(Contains(calls, "RemoveMessage 491"));
    EXPECT_NE(CMeasParameters().MeasurementStarted(), 0);
    // The error leaves the measurement running, so the test stops it itself.
    CMeasParameters().StopMeasurement();
}

TEST_F(MacroFlow, HaltMacroWaitsForTheContinueAndStopEndsIt)
{
    // Continued: the next line runs.
    std::atomic<bool> continued{false};
    EXPECT_EQ(Play(Lines({"HALTMACRO", "SETCOMMENT \"after\" 0", "END"}), [&] {
                  // The flag limits this to one call, because Halt switches back and forth between
                  // playing and halted.
                  if (!continued && player->Control().State() == kMacroHalted) {
                      EXPECT_EQ(Comment(0), "");
                      // Halt reports in its field to the state it has moved to. From kMacroHalted
                      // that is kMacroPlaying, so the same call serves as the continue.
                      continued = player->Control().Halt().to == kMacroPlaying;
                  }
              }),
              0);
    EXPECT_TRUE(continued.load());
    EXPECT_EQ(Comment(0), "after");

    // Stopped while halted: it ends without another command.
    CDocumentary().SetComment("", 0);
    EXPECT_EQ(Play(Lines({"HALTMACRO", "SETCOMMENT \"after\" 0", "END"}), [&] {
                  // Stop also works from the halted state and needs no continue first. The macro
                  // then ends with 0, as it does at END.
                  if (player->Control().State() == kMacroHalted)
                      player->Control().Stop();
              }),
              0);
    EXPECT_EQ(Comment(0), "");

    // Halted by the user between lines, then stopped.
    host.confirmBoxes = false;
    EXPECT_EQ(Play(Lines({"MESSAGE \"one\" \"T\"", "SETCOMMENT \"after\" 0", "END"}), [&] {
                  if (!host.openBoxes.empty()) {
                      // The halt has to come before the confirmation. The macro is still held by
                      // its box at this point, so once confirmed it meets the halt before
                      // SETCOMMENT; the other way round that line could run first.
                      EXPECT_EQ(player->Control().Halt().to, kMacroHalted);
                      // The confirmation is copied out, since clear() destroys the stored one. The
                      // list is emptied before the call so that a later turn does not find the
                      // same box and confirm it again.
                      auto confirm = host.openBoxes.back();
                      host.openBoxes.clear();
                      confirm();
                      // Real time, not the test clock: it gives the macro's thread the chance to
                      // run on past the box. The comment still being empty afterwards shows that
                      // the halt holds it.
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                      EXPECT_EQ(Comment(0), "");
                      player->Control().Stop();
                  }
              }),
              0);
    EXPECT_EQ(Comment(0), "");
}

// --- measurement parameters ------------------------------------------------

TEST_F(MacroMeasurement, ParametersAndTheirRefusals)
{
    CMeasParameters meas;
    // A command without its number ends the macro with 110, unlike a number that is out of range,
    // which is skipped over below.
    EXPECT_EQ(Play(Lines({"SETSTARTVALUE"})), 1);
    EXPECT_EQ(Error(), 110);

    EXPECT_EQ(Play(Lines({"SETSTOPVALUE 20000000", "SETSTARTVALUE 5000", "SETPULSEWIDTH 300",
                          "SETWAVELENGTH 1545", "SETAVERAGINGTIME 30", "SETAUTOMEASUREMENT 1 -1", "END"})),
              0);
    EXPECT_EQ(meas.GetStartValue(-1), 5000);
    EXPECT_EQ(meas.GetStopValue(-1), 20000000u);
    EXPECT_EQ(meas.GetPulseWidth(-1), 300);
    EXPECT_EQ(meas.GetWavelength(-1), 1545);
    EXPECT_EQ(meas.GetAveragingTime(), 30);
    EXPECT_EQ(meas.GetAutoMeasurement(-1), AUTO_MEAS_FULL);  // played as value + 1

    // Errors 111, 112 and 113 skip the line and the macro goes on.
    struct Skip {
        // Played as the first line, followed by a SETCOMMENT that shows whether the macro went on.
        const char* line;
        // The number still set after the macro has ended, although its exit code is 0.
        int16_t error;
    };
    // The start value 30000000 lies above the stop value of 20000000 set by the macro before, and
    // -5 lies below zero; both give 111.
    for (const Skip& s : {Skip{"SETSTARTVALUE 30000000", 111}, Skip{"SETSTARTVALUE -5", 111},
                          Skip{"SETPULSEWIDTH 200", 112}, Skip{"SETWAVELENGTH 1400", 113}}) {
        SCOPED_TRACE(s.line);
        CDocumentary().SetComment("", 0);
        // A skipped line does not count as a failure, so the exit code is 0 and only the error
        // number tells that something was refused. The line after it succeeds and does not clear
        // that number.
        EXPECT_EQ(Play(Lines({s.line, "SETCOMMENT \"on\" 0"})), 0);
        EXPECT_EQ(Error(), s.error);
        EXPECT_EQ(Comment(0), "on");
        CDataObject().SetErrorNumber(0);
    }
    // The values of the first macro are still there, so a refused line changes nothing.
    EXPECT_EQ(meas.GetStartValue(-1), 5000);
    EXPECT_EQ(meas.GetPulseWidth(-1), 300);
}

TEST_F(MacroMeasurement, ARefusalWhileMeasuringEndsTheMacro)
{
    // Sets a stop value far above 100 beforehand, so that the start value below is refused because
    // of the running measurement and not because of its range.
    Play(Lines({"SETSTOPVALUE 20000000"}));
    // The same command is skipped when its value is out of range, but a refusal during a
    // measurement ends the macro with 1, and SETCOMMENT is not reached.
    EXPECT_EQ(Play(Lines({"STARTMEASUREMENT", "SETSTARTVALUE 100", "SETCOMMENT \"on\" 0"})), 1);
    EXPECT_EQ(Error(), 110);  // after 45
    EXPECT_EQ(Comment(0), "");
    EXPECT_NE(CMeasParameters().GetStartValue(-1), 100);
    CMeasParameters().StopMeasurement();
}

TEST_F(MacroMeasurement, WaitForStopMeasurementSuspendsUntilTheMeasurementEnds)
{
    CMeasParameters meas;
    int turnsWaiting = 0;
    // STARTMEASUREMENT can carry the parameters itself. The last three numbers arrive as pulse
    // width 1000, wavelength 1310 and averaging time 5, which the checks at the end read back.
    EXPECT_EQ(Play(Lines({"STARTMEASUREMENT 0 20000000 1000 1310 5", "WAITFORSTOPMEASUREMENT",
                          "SETCOMMENT \"after\" 0", "END"}),
                   [&] {
                       // Turns before the wait begins or after it is over are not counted.
                       if (player->Control().State() != kMacroWaitingForStop)
                           return;
                       EXPECT_EQ(Comment(0), "");
                       // The measurement process ends it; the user interface
                       // handles the stop event.
                       if (++turnsWaiting == 5) {
                           meas.StopMeasurement();
                           player->Control().MeasurementStopped();
                       }
                   }),
              0);
    // Exactly five: four turns pass with the macro held and the fifth releases it. If the wait had
    // survived MeasurementStopped, a further turn would have raised the count to six.
    EXPECT_EQ(turnsWaiting, 5);
    EXPECT_EQ(Comment(0), "after");
    EXPECT_EQ(meas.GetPulseWidth(-1), 1000);
    EXPECT_EQ(meas.GetWavelength(-1), 1310);
    EXPECT_EQ(meas.GetAveragingTime(), 5);
}

// The user halts while the macro waits, the measurement ends: it stays
// halted until continued.
TEST_F(MacroMeasurement, AHaltWhileWaitingKeepsTheMacroHaltedAfterTheEnd)
{
    CMeasParameters meas;
    // 0 until the halt has been made, 1 to 9 while the macro is watched in its halted state, 10
    // once it has been continued.
    int stage = 0;
    EXPECT_EQ(Play(Lines({"STARTMEASUREMENT", "WAITFORSTOPMEASUREMENT", "SETCOMMENT \"after\" 0", "END"}), [&] {
                  // Read once per turn. In the turn that halts, this copy is out of date after the
                  // Halt, so the check below asks for the state again.
                  const int32_t state = player->Control().State();
                  if (stage == 0 && state == kMacroWaitingForStop) {
                      // A halt during the wait has a state of its own, so the player remembers
                      // both. When the measurement ends, the wait falls away and the halt remains:
                      // the macro goes to kMacroHalted and not on to the next line.
                      EXPECT_EQ(player->Control().Halt().to, kMacroHaltedWhileWaiting);
                      meas.StopMeasurement();
                      player->Control().MeasurementStopped();
                      EXPECT_EQ(player->Control().State(), kMacroHalted);
                      stage = 1;
                  } else if (stage >= 1 && stage < 10) {
                      EXPECT_EQ(state, kMacroHalted);
                      EXPECT_EQ(Comment(0), "");
                      // Counts from 1 to 10, so nine turns see the macro halted with its comment
                      // still empty before the last of them continues it.
                      if (++stage == 10)
                          player->Control().Halt();  // continue
                  }
              }),
              0);
    EXPECT_EQ(stage, 10);
    EXPECT_EQ(Comment(0), "after");
}

// --- display and device settings --------------------------------------------

TEST_F(MacroSettings, SettingsAndTheLinesThatChangeNothing)
{
    CDisplayData display;
    CDeviceSettings device;
    // A known mode to start from. SETDISPLAYMODE 3 has to leave it as it is, just as SETUSERMODE 1
    // has to leave the user mode read in the next line.
    display.SetDisplayMode(DISPLAY_TRACE);
    const user_mode mode = device.GetUserMode();
    // Lines that change nothing are still accepted, so the macro ends with 0. SETTRACECOLOR takes
    // the colour first and the trace second: 4 1 gives trace 1 the colour 4.
    EXPECT_EQ(Play(Lines({"SETDISPLAYMODE 3", "SETUSERMODE 1", "SETLENGTHUNIT 2", "SETXSCALEMODE 5", "SETGRID 1",
                          "SETEVENTBAR 1", "LOCKTABLE 1", "SETTRACECOLOR 4 1", "SETCOMMENTLABEL \"Cable\" 2",
                          "SETAUXILIARYWINDOWS", "END"})),
              0);
    EXPECT_EQ(display.GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(device.GetUserMode(), mode);
    EXPECT_EQ(device.GetLengthUnit(), LU_MI);
    EXPECT_EQ(display.GetxScaleMode(), XSCALE_AROUND_AB);
    EXPECT_EQ(display.GetTraceColor(1), 4);
    EXPECT_EQ(CScanTrace().GetEvTabState(-1), EVTAB_LOCKED);
    const auto frame = host.Calls("Frame");
    EXPECT_TRUE(Contains(frame, "Frame SetEventBar 1"));
    EXPECT_TRUE(Contains(frame, "Frame LockTable 1"));
    EXPECT_TRUE(Contains(frame, "Frame RelabelComment 2"));

    // There is no fourth length unit.
    EXPECT_EQ(Play(Lines({"SETLENGTHUNIT 3"})), 1);
    EXPECT_EQ(device.GetLengthUnit(), LU_MI);

    // Without samples, the lines that need a trace are skipped.
    EXPECT_EQ(Play(Lines({"SETANALYSISMODE 2", "END"})), 0);
    EXPECT_EQ(display.GetAnalysisMode(), ANALYSIS_NONE);
    savetest::MakeTrace();
    // The first splice line has rising positions and is taken. The second has falling ones and
    // ends the macro with 1.
    EXPECT_EQ(Play(Lines({"SETANALYSISMODE 2", "SETSPLICEMARKER 1 2 3 4 -1", "SETSPLICEMARKER 5 4 3 2 -1"})), 1);
    EXPECT_EQ(display.GetAnalysisMode(), ANALYSIS_REFLEX);
    SpliceMarker_st s{};
    CMarkerData().GetSpliceMarker(&s, -1);
    // Still the fourth number of the accepted line; the refused one would have left 2 here.
    EXPECT_EQ(s.afterEnd, 4);
}

TEST_F(MacroSettings, MarkersByIndexAndByMetres)
{
    savetest::MakeTrace();  // 200 samples of 10 m
    CMarkerData marker;
    // SETPOSMARKER takes the sample index as it is, so marker 1 stands at 120. The _M form takes
    // metres: 500 m at 10 m a sample gives index 50.
    EXPECT_EQ(Play(Lines({"SETPOSMARKER 120 1", "SETPOSMARKER_M 500 2", "END"})), 0);
    EXPECT_EQ(marker.GetPosMarker(1), 120);
    EXPECT_EQ(marker.GetPosMarker(2), 50);
    // The marker set last becomes the active one, here marker 2.
    EXPECT_EQ(marker.GetActiveMarker(), MRKR_C);
    // Both positions are in metres, so 100 and 900 become the indexes 10 and 90. A is left active,
    // although B is given second.
    EXPECT_EQ(Play(Lines({"SETMARKER_AB 100 900", "END"})), 0);
    EXPECT_EQ(marker.GetPosMarker(0), 10);
    EXPECT_EQ(marker.GetPosMarker(1), 90);
    EXPECT_EQ(marker.GetActiveMarker(), MRKR_A);
    // Beyond the trace's stop value, or B before A.
    EXPECT_EQ(Play(Lines({"SETPOSMARKER_M 5000 0"})), 1);
    EXPECT_EQ(Play(Lines({"SETMARKER_AB 900 100"})), 1);
}

// --- keys -------------------------------------------------------------------

TEST_F(MacroKeys, KeySimulationPressesTheFrontPanelKeys)
{
    // The keys are listed in the order they must go down and up; an empty list stands for a value
    // that presses nothing.
    struct KeyCase {
        int value;
        std::vector<std::string> keys;
    };
    // The function keys follow 112 + value: 1 gives 113 and 8 gives 120. The soft keys follow 38 +
    // value: 11 gives 49 and 16 gives 54, each pressed and released while key 18 is held. The
    // values 0 and 18 press nothing, yet the macro still ends with 0.
    const KeyCase cases[] = {
        {1, {"Key 113 down", "Key 113 up"}},                                    // F2: next marker
        {8, {"Key 120 down", "Key 120 up"}},                                    // F9: run/stop
        {10, {"Key 40 down", "Key 40 up"}},                                     // knob down
        {11, {"Key 18 down", "Key 49 down", "Key 49 up", "Key 18 up"}},         // soft key 1
        {16, {"Key 18 down", "Key 54 down", "Key 54 up", "Key 18 up"}},         // soft key 6
        {17, {"Key 13 down", "Key 13 up"}},                                     // knob push
        {18, {}},
        {0, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.value);
        // The host's log keeps growing through the loop, so the count taken here marks where the
        // keys of this case begin.
        const auto before = host.Calls("Key").size();
        EXPECT_EQ(Play("KEY_SIMULATION " + std::to_string(c.value) + "\r\nEND"), 0);
        const auto keys = host.Calls("Key");
        EXPECT_EQ(std::vector<std::string>(keys.begin() + static_cast<long>(before), keys.end()), c.keys);
    }
}

// --- boxes ------------------------------------------------------------------

TEST_F(MacroBoxes, MessagesAndWarningsWaitForTheirConfirmation)
{
    host.confirmBoxes = false;
    // Counts the turns in which the box is open and the macro has not gone on. The fifth confirms
    // it, and the exact 5 checked afterwards shows that it was not shown again.
    int turnsOpen = 0;
    EXPECT_EQ(Play(Lines({"MESSAGE \"Connect fibre 2\" \"Next step\"", "SETCOMMENT \"after\" 0", "END"}), [&] {
                  if (host.openBoxes.empty())
                      return;
                  EXPECT_EQ(Comment(0), "");
                  if (++turnsOpen == 5) {
                      auto confirm = host.openBoxes.back();
                      host.openBoxes.clear();
                      confirm();
                  }
              }),
              0);
    EXPECT_EQ(turnsOpen, 5);
    EXPECT_TRUE(Contains(host.Calls(), "Box Connect fibre 2|Next step"));
    EXPECT_EQ(Comment(0), "after");

    // A warning only above its limit; the jump likewise.
    host.confirmBoxes = true;
    savetest::MakeTrace();
    CMarkerData marker;
    marker.SetPosMarker(10, 0);
    marker.SetPosMarker(150, 1);
    int32_t loss = 0;
    // Takes the loss from the analysis itself at the same two indexes as the markers, so the
    // limits below fit the trace without a fixed figure.
    CLoss().TwoPtLoss(&loss, 10, 150);
    // The names tell how the loss compares with the limit. With loss - 1 the loss is above it;
    // with the loss itself it is not, since an equal value does not count as exceeding.
    const std::string above = std::to_string(loss - 1), below = std::to_string(loss);
    CDocumentary().SetComment("", 0);
    // The first WARN stays silent and the second opens the box. The first IF does not jump; the
    // second jumps to label 2, past the SETCOMMENT. If the first jumped, or the second did not,
    // play would run through label 1 and leave "not jumped".
    EXPECT_EQ(Play("WARN_2PTLOSS " + below + "\r\nWARN_2PTLOSS " + above + "\r\nIF_2PTLOSS_GOTO " + below +
                   " 1\r\nIF_2PTLOSS_GOTO " + above + " 2\r\nLABEL 1\r\nSETCOMMENT \"not jumped\" 0\r\nLABEL 2\r\nEND"),
              0);
    const auto boxes = host.Calls("Box A<->B");
    // Exactly one box for two WARN lines; the test stops here otherwise, as the next check reads
    // the first entry.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Box A<->B 2Pt-Loss = " + std::to_string(loss) + "mdB!|WARNING");
    EXPECT_EQ(Comment(0), "");
}

// --- trace files ------------------------------------------------------------

TEST_F(MacroTraceFiles, SaveAsInALoopAndLoadBack)
{
    savetest::MakeTrace();
    CioHandle().SetCurrentStorage(STORAGE_HARDDISK);
    savetest::HostPath("C:\\QM6203\\TRACES\\X");
    // The two uses of %% count differently: file names start at 00, comments at 01. The third pass
    // therefore saves TRACE02.SOR and writes the comment "03".
    EXPECT_EQ(Play(Lines({"LOOPSTART", "SAVEAS TRACE%%.SOR", "SETCOMMENT \"%%\" 0", "LOOPENDCOUNT 3", "END"})), 0);
    for (const char* name : {"TRACE00.SOR", "TRACE01.SOR", "TRACE02.SOR"})
        EXPECT_TRUE(os::FileReadable(std::string("C:\\QM6203\\TRACES\\") + name)) << name;
    EXPECT_FALSE(os::FileReadable("C:\\QM6203\\TRACES\\TRACE03.SOR"));
    EXPECT_EQ(Comment(0), "03");

    CTraceHandle traces;
    // Empties the trace, so that the 200 points found after the LOAD can only have come from the
    // file.
    traces.CloseTrace(-1);
    ASSERT_EQ(traces.GetNumPoints(-1), 0);
    // Lower case and forward slashes must lead to the same file that was saved as TRACE01.SOR.
    EXPECT_EQ(Play(Lines({"LOAD c:/qm6203/traces/trace01.sor", "END"})), 0);
    EXPECT_EQ(traces.GetNumPoints(-1), 200);
    // One entry for the one load; the three saves before it add none.
    EXPECT_EQ(host.Calls("Frame ResetPlotOffset").size(), 1u);

    // Out of the traces folder, or a load that fails.
    for (const char* line : {"SAVEAS ..\\CONFIG\\X.SOR", "SAVEAS C:TRACE.SOR", "LOAD A:..\\X.SOR",
                             "LOAD C:\\QM6203\\CONFIG\\LASTMEAS.SET", "LOAD C:\\QM6203\\TRACES\\NONE.SOR",
                             "SETDEFAULTFILENAME C:\\QM6203\\TRACES\\..\\..\\X.SOR 0"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Play(std::string(line) + "\r\nEND"), 1);
        EXPECT_EQ(Error(), 110);
    }
    // The first refused line must not leave a file behind either, so the path is judged before
    // anything is written.
    EXPECT_FALSE(std::filesystem::exists(*os::MapPath("C:\\QM6203\\CONFIG\\X.SOR")));
}

TEST_F(MacroTraceFiles, DefaultFileNameAndSave)
{
    savetest::MakeTrace();
    CioHandle io;
    // Starts on the floppy, so that the hard disk found afterwards must have been chosen by the
    // drive in the file name.
    io.SetCurrentStorage(STORAGE_FLOPPY);
    // The path is taken apart: C: selects the hard disk, the folder below TRACES becomes the
    // current path SITE, and the name is kept in capitals as FIBRE7.SOR.
    EXPECT_EQ(Play(Lines({"SETDEFAULTFILENAME C:\\QM6203\\TRACES\\SITE\\fibre7.sor -1", "SAVE", "END"})), 0);
    EXPECT_EQ(io.GetCurrentStorage(), STORAGE_HARDDISK);
    char text[256] = {};
    io.GetCurrentPath(text, STORAGE_HARDDISK);
    EXPECT_STREQ(text, "SITE");
    CDocumentary().GetDefaultFilename(text, -1);
    EXPECT_STREQ(text, "FIBRE7.SOR");
    // The save is the Save key's, on the user-interface thread.
    EXPECT_TRUE(Contains(host.Calls(), "Frame Save 0"));
}

// --- a recording played back --------------------------------------------------

// What the recorder writes, the player reads: thresholds as the scan record
// keeps them, and the knob-driven lines.
TEST_F(MacroPlayback, ARecordingPlaysBackItsValues)
{
    savetest::MakeTrace();
    CScanTrace scan;
    // 65432 does not fit a signed 16-bit number. A threshold cut down to that size on its way into
    // the file or back would come out as -104 and fail the comparison.
    const int32_t refl = 65432, nonRefl = 123;
    WriteInstrumentFile(kMacroPath, "");
    {
        // The stream lives only inside this block, so it is gone before PlayFile opens the same
        // path.
        auto stream = os::MacroStream::Open(*os::MapPath(kMacroPath), os::MacroStream::Mode::Create);
        ASSERT_TRUE(stream);
        // The pulse width is recorded twice. The lines play in order, so 1000 must be the one left
        // at the end.
        RecordMacroLine(*stream, ML_SET_PULSE_WIDTH, {300, -1});
        RecordMacroLine(*stream, ML_SET_PULSE_WIDTH, {1000, -1});
        RecordMacroLine(*stream, ML_SET_REFL_EVENT_THRESHOLD, {refl, -1});
        RecordMacroLine(*stream, ML_SET_NON_REFL_EVENT_THRESHOLD, {nonRefl, -1});
        RecordMacroLine(*stream, ML_SET_ZOOM_B, {500000, 40000, 3, 2, -1});
        RecordMacroLine(*stream, ML_SET_AUTO_MEASUREMENT, {1, -1});
        RecordMacroLine(*stream, ML_END, {});
    }
    // Overwrites both thresholds with 1, so that the recorded values can only come back through
    // the playback.
    scan.SetReflEventThreshold(1, -1);
    scan.SetNonReflEventThreshold(1, -1);
    EXPECT_EQ(PlayFile(kMacroPath), 0);
    int32_t got = 0;
    scan.GetReflEventThreshold(&got, -1);
    EXPECT_EQ(got, refl);
    scan.GetNonReflEventThreshold(&got, -1);
    EXPECT_EQ(got, nonRefl);
    EXPECT_EQ(CMeasParameters().GetPulseWidth(-1), 1000);
    Zooming_st z{};
    CMarkerData().GetZoomB(&z, -1);
    // The first number of the zoom line comes back as the centre and the third as the horizontal
    // step.
    EXPECT_EQ(z.centre, 500000);
    EXPECT_EQ(z.horizontalStep, 3);
    EXPECT_EQ(CMeasParameters().GetAutoMeasurement(-1), AUTO_MEAS_FULL);
}

}  // namespace
