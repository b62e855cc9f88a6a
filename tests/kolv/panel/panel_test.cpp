// The panel against the simulated mainframe: start-up, calibration and
// measurement with their refusals, files, zoom, cursors, clear, print and
// a screenshot.
#include "panel_fixture.h"

#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace paneltest;
using bench::ModuleKind;

namespace {

// The controls hold nanometres and the code works in metres, so NmToMetres must turn a typed value
// into a whole number of picometres. 1520.0004 nm is 1520000.4 pm and becomes 1520000, while
// 1520.0005 nm lies half way and goes up to 1520001.
TEST(PanelUnits, WavelengthControlsAreTakenInWholePicometres)
{
    struct Case {
        double nm;
        double pm;
    };
    const Case cases[] = {
        {1520.0004, 1520000}, {1520.0005, 1520001}, {0.01, 10}, {0.0099996, 10}, {1554.99, 1554990},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nm);
        // The comparison is exact, not within a tolerance: the result must be the same double as a
        // whole count times 1e-12. Two settings that round to the same picometre then compare
        // equal, with no last-bit differences.
        EXPECT_EQ(NmToMetres(c.nm), c.pm * 1e-12);
    }
    // WholePicometres does the same rounding for a value already in metres: 1550000.0004 pm
    // becomes 1550000 pm.
    EXPECT_EQ(WholePicometres(1550.0000004e-9), 1550000 * 1e-12);
}

TEST_F(Panel, StartsWithMeasureDimmedUntilACalibration)
{
    Start();
    EXPECT_TRUE(popups.questions.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Kolv().totalChannels, 4);
    EXPECT_TRUE(Dimmed(PANEL_MEASURE));
    // Measuring before any calibration was made or loaded.
    cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
    // The callback was called directly because a click on a dimmed button does nothing. The
    // refusal therefore has to come from cb_Measure itself and not just from the button's state.
    EXPECT_EQ(popups.Last().title, "Invalid calibration!");
    EXPECT_EQ(popups.Last().text, "You must calibrate the setup first!");
    EXPECT_TRUE(Traces().empty());
}

// Runs start-up three times against a bench without mainframes, once for each answer to the
// question. It calls KolvStartUp itself, since the fixture's Start asserts a return of 0 and two
// of these cases must return 1.
TEST_F(Panel, WithoutAnInstrumentTheUserContinuesOrQuits)
{
    struct Case {
        int answer;   // 1 Continue, 2 Quit, 3 Escape
        int rc;
    };
    const Case cases[] = {{1, 0}, {2, 1}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        bench::Config none = Bench();
        none.mainframes.clear();
        ASSERT_TRUE(bench::Configure(none));
        popups.questions.clear();
        // The answer has to be queued before start-up, because the recorder replies at once while
        // KolvStartUp is still running. With an empty queue it would reply 3, the same as Escape.
        popups.answers = {c.answer};
        EXPECT_EQ(KolvStartUp(), c.rc);
        ASSERT_EQ(popups.questions.size(), 1u);
        EXPECT_EQ(popups.questions[0].title, "Instrument not found");
        EXPECT_EQ(popups.questions[0].text, "The first Orvan was not found.Please check the connections.");
        EXPECT_EQ(popups.buttons, (std::vector<std::string>{"Continue", "Quit", ""}));
        if (c.rc == 0) {
            // Start normally fills in these two members. Dimmed, Range and Click below go through
            // them, so they must be set by hand here.
            panel = Kolv().panel;
            window = PanelWindow(panel);
            EXPECT_TRUE(Dimmed(PANEL_MEASURE));
            // Nothing to calibrate: the Measure button stays dimmed.
            Range(1545, 1555, 0.01);
            Click(PANEL_CAL_PM);
            Click(PANEL_CAL_LAMBDA);
            EXPECT_TRUE(Dimmed(PANEL_MEASURE));
            EXPECT_EQ(popups.Count("Connect patchcord!"), 0);
            cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
            EXPECT_EQ(popups.Last().title, "Invalid calibration!");
        }
        // The next turn needs a fresh start-up. The fixture's TearDown calls KolvShutDown once
        // more after the loop, so shutting down again with nothing open has to be harmless.
        KolvShutDown();
    }
}

TEST_F(Panel, CalibrateThenMeasureTheBandPassFilter)
{
    Start();
    Range(1545, 1555, 0.01, 1, 2);
    Click(PANEL_CAL_PM);
    // One request for each channel calibrated, in channel order: first channel 1 with a count of 2
    // gives channels 1 and 2 of slot 1. The text counts the mainframe from 0 but slot and channel
    // from 1.
    ASSERT_EQ(popups.messages.size(), 2u);
    EXPECT_EQ(popups.messages[0].title, "Connect patchcord!");
    EXPECT_EQ(popups.messages[0].text, "Please connect power meter in\nMainframe 0, slot 1, channel 1\nwith TLS!");
    EXPECT_EQ(popups.messages[1].text, "Please connect power meter in\nMainframe 0, slot 1, channel 2\nwith TLS!");
    EXPECT_FALSE(Dimmed(PANEL_MEASURE));

    Click(PANEL_MEASURE);
    EXPECT_EQ(popups.messages.size(), 2u);   // no refusal
    const auto traces = Traces();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0]->colour, QColor(255, 0, 0));
    EXPECT_EQ(traces[1]->colour, QColor(0, 128, 0));
    EXPECT_EQ(Kolv().displayedTraces, 2);
    EXPECT_EQ(Kolv().nextColour, 2);
    // The range with its 0.2 nm margin, losses -5..70 dB.
    EXPECT_NEAR(graph->XMin(), 1544.8 * nm, 1e-15);
    // The right edge is the stop plus the margin, 1555 + 0.2 = 1555.2 nm. The axis is in metres,
    // hence the factor nm.
    EXPECT_NEAR(graph->XMax(), 1555.2 * nm, 1e-15);
    EXPECT_EQ(graph->YMin(), -5.0);
    EXPECT_EQ(graph->YMax(), 70.0);

    for (const auto* t : traces) {
        // 10 nm in steps of 0.01 nm give 1000 points, not 1001: the grid begins at the start and
        // its last point, 1554.99 nm, lies one step before the stop.
        ASSERT_EQ(t->x.size(), 1000u);
        EXPECT_NEAR(t->x.front(), 1545 * nm, 1e-13);
        const auto least = std::min_element(t->y.begin(), t->y.end());
        EXPECT_NEAR(*least, 0.8, 0.02);
        EXPECT_NEAR(t->x[least - t->y.begin()], 1550.116 * nm, 0.15 * nm);   // anywhere on the flat top
        // The fixture's filter has 0.8 dB loss and 40 dB isolation, so the floor lies at 0.8 + 40
        // = 40.8 dB and the pass band at 0.8 dB. Both hold only if the calibrated reference was
        // taken off.
        EXPECT_NEAR(*std::max_element(t->y.begin(), t->y.end()), 40.8, 0.2);
    }

    // A stepped measurement starts the full range afresh and reads raw
    // powers (the patch cord's reference is not taken off).
    Set(PANEL_MODE, 0);
    Set(PANEL_START, 1549);
    Set(PANEL_STOP, 1551);
    Set(PANEL_CHANNELS, 1);
    Click(PANEL_MEASURE);
    EXPECT_EQ(Traces().size(), 3u);   // earlier plots stay
    // The axis follows the new range, 1549 - 0.2 = 1548.8 nm, although the two earlier plots are
    // still there and reach further out.
    EXPECT_NEAR(graph->XMin(), 1548.8 * nm, 1e-15);
    EXPECT_NEAR(graph->XMax(), 1551.2 * nm, 1e-15);
    EXPECT_GE(Traces()[2]->x.size(), 200u);   // the last step may fall just short of the stop
    EXPECT_LE(Traces()[2]->x.size(), 201u);
}

TEST_F(Panel, MeasurementOutsideTheCalibrationIsRefused)
{
    Start();
    Range(1545, 1555, 0.01, 1, 2);
    Click(PANEL_CAL_PM);
    struct Case {
        const char* what;
        double start, stop, step;
        int first, channels;
    };
    // Each row breaks one condition and keeps the others. Limits are checked to the picometre:
    // 1544.999 nm is 1 pm below the calibrated start and is refused. The last row asks for channel
    // 3 alone, within the count of two but not among channels 1 and 2.
    const Case cases[] = {
        {"step 1 pm off", 1545, 1555, 0.011, 1, 2},
        {"start below", 1544.999, 1555, 0.01, 1, 2},
        {"stop above", 1545, 1555.001, 0.01, 1, 2},
        {"more channels", 1545, 1555, 0.01, 1, 3},
        {"channels not calibrated", 1545, 1555, 0.01, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Range(c.start, c.stop, c.step, c.first, c.channels);
        // Cleared in each turn, so that the count of one below belongs to this case and shows a
        // single refusal with no second pop-up.
        popups.messages.clear();
        cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
        ASSERT_EQ(popups.messages.size(), 1u);
        EXPECT_EQ(popups.Last().title, "Invalid calibration!");
        EXPECT_EQ(popups.Last().text, "You must calibrate the setup first!");
        EXPECT_TRUE(Dimmed(PANEL_MEASURE));
        EXPECT_TRUE(Traces().empty());
    }
    // Inside the calibration, a narrower range of fewer channels is fine.
    Range(1548, 1552, 0.01, 2, 1);
    popups.messages.clear();
    cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_TRUE(popups.messages.empty());
    ASSERT_EQ(Traces().size(), 1u);
    // 4 nm in steps of 0.01 nm give 400 points. The range starts 3 nm into the calibrated one and
    // the channel is the second, so the matching part of the reference has to be found by
    // wavelength and channel, not taken from the beginning.
    EXPECT_EQ(Traces()[0]->x.size(), 400u);
}

TEST_F(Panel, InvalidParametersAreRefused)
{
    Start();
    Range(1545, 1555, 0.01);
    Click(PANEL_CAL_PM);
    // Looks at the last recorded pop-up. The title tells the two refusals apart: wrong settings
    // give "Invalid parameters", settings the calibration does not cover give "Invalid
    // calibration!".
    const auto expectRefused = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(popups.Last().title, "Invalid parameters");
        EXPECT_EQ(popups.Last().text, "The supplied parameter combination is invalid !");
    };
    // Inside the calibration but empty or backwards.
    Range(1550, 1550, 0.01);
    cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
    expectRefused("start = stop");
    Range(1552, 1548, 0.01);
    cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
    expectRefused("stop below start");
    EXPECT_TRUE(Traces().empty());

    // Calibrations: at most 3999 steps, and a first channel on the set-up.
    Range(1520, 1560, 0.01);
    popups.messages.clear();
    Click(PANEL_CAL_PM);
    // The single message shows that the refusal came instead of the patch-cord request: the
    // parameters are checked before the user is asked to connect anything. 40 nm / 0.01 nm = 4000
    // steps, one more than allowed.
    ASSERT_EQ(popups.messages.size(), 1u);
    expectRefused("4000 steps");
    Click(PANEL_CAL_LAMBDA);
    expectRefused("4000 steps, wavelength");
    Range(1550, 1549, 0.01);
    Click(PANEL_CAL_LAMBDA);
    expectRefused("stop below start, wavelength");
    // The default bench has four channels, so a first channel of 5 leaves nothing to calibrate. A
    // count that merely runs past the end is cut instead, as the five-head test shows.
    Range(1545, 1555, 0.01, 5, 1);
    Click(PANEL_CAL_PM);
    expectRefused("first channel beyond the set-up");

    // The largest range accepted: 39.99 nm / 0.01 nm = 3999 steps, which also gives 3999 points
    // when measured below.
    Range(1520, 1559.99, 0.01);
    popups.messages.clear();
    Click(PANEL_CAL_PM);
    ASSERT_EQ(popups.messages.size(), 1u);
    EXPECT_EQ(popups.Last().title, "Connect patchcord!");
    EXPECT_FALSE(Dimmed(PANEL_MEASURE));
    Click(PANEL_MEASURE);
    ASSERT_EQ(Traces().size(), 1u);
    EXPECT_EQ(Traces()[0]->x.size(), 3999u);
}

TEST_F(Panel, WavelengthCalibrationAloneServesASteppedMeasurementOnly)
{
    Start();
    Range(1549, 1551, 0.01);
    Click(PANEL_CAL_LAMBDA);
    // No patch-cord request appears, since a wavelength calibration takes no power-meter
    // reference.
    EXPECT_TRUE(popups.messages.empty());
    EXPECT_EQ(std::string(PanelStatus(panel)),
              "Wavelength calibration done from 1549.000 to 1551.000 nm in steps of 0.010 nm.");
    // A swept loss takes the reference off; there is none for this range,
    // so Measure is not offered until the mode needs none.
    EXPECT_TRUE(Dimmed(PANEL_MEASURE));
    cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(popups.Last().title, "Invalid calibration!");
    Set(PANEL_MODE, 0);
    // Changing the mode control is enough to update the button, with no new calibration: a stepped
    // measurement reads raw powers and so needs no reference. Going back to mode 1 dims it again.
    EXPECT_FALSE(Dimmed(PANEL_MEASURE));
    popups.messages.clear();
    Click(PANEL_MEASURE);
    EXPECT_TRUE(popups.messages.empty());
    EXPECT_EQ(Traces().size(), 1u);
    Set(PANEL_MODE, 1);
    EXPECT_TRUE(Dimmed(PANEL_MEASURE));

    // A wavelength calibration over another range drops the power-meter
    // references of the old one.
    Click(PANEL_CAL_PM);
    EXPECT_EQ(std::string(PanelStatus(panel)),
              "Power-meter calibration done for channel 1 from 1549.000 to 1551.000 nm.");
    EXPECT_FALSE(Dimmed(PANEL_MEASURE));
    Click(PANEL_MEASURE);
    EXPECT_EQ(Traces().size(), 2u);
    Range(1549, 1552, 0.01);
    Click(PANEL_CAL_LAMBDA);
    Range(1549, 1551, 0.01);
    popups.messages.clear();
    // 1549 to 1551 nm lies inside the new wavelength calibration of 1549 to 1552 nm, so the range
    // alone would pass. The refusal comes from the references, which were dropped when the range
    // changed while the mode is still a swept one.
    cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(popups.Last().title, "Invalid calibration!");
}

TEST_F(Panel, FirstChannelThreeOfFourOnFiveHeadsMeasuresThree)
{
    bench::Config five = Bench();
    // Two two-head modules and a one-head module make five channels, entries 0 to 4: slot 1 holds
    // 0 and 1, slot 2 holds 2 and 3, slot 3 holds 4. Asking for four from channel 3 would reach
    // entry 5, so the count is cut to three.
    five.mainframes = {{ModuleKind::TwoHeads, ModuleKind::TwoHeads, ModuleKind::OneHead}};
    Start(five);
    ASSERT_EQ(Kolv().totalChannels, 5);
    CalibrateAndMeasure(1549, 1551, 0.01, 3, 4);
    // The entries measured are the ones calibrated: 2, 3 and 4.
    ASSERT_EQ(popups.Count("Connect patchcord!"), 3);
    EXPECT_EQ(popups.messages[0].text, "Please connect power meter in\nMainframe 0, slot 2, channel 1\nwith TLS!");
    EXPECT_EQ(popups.messages[2].text, "Please connect power meter in\nMainframe 0, slot 3, channel 1\nwith TLS!");
    EXPECT_EQ(popups.Count("Invalid calibration!"), 0);
    ASSERT_EQ(Traces().size(), 3u);
    EXPECT_EQ(Kolv().displayedTraces, 3);
    // Entries count from 0 while the control counts from 1, so first channel 3 is entry 2.
    EXPECT_EQ(Kolv().firstDisplayed, 2);
    for (const auto* t : Traces())
        EXPECT_NEAR(*std::min_element(t->y.begin(), t->y.end()), 0.8, 0.02);
}

TEST_F(Panel, PlotColoursComeInTurnAndTheSeventeenthTakesTheFirstAgain)
{
    Start();
    std::string text;
    for (int t = 0; t < 9; ++t)
        text += "TRACE=\nDATA\n1550.000000 -1.000000\n1550.010000 -2.000000\n";
    // Nine traces in one file, loaded twice, make 18 plots, enough to pass the 16 colours of the
    // table. Loading adds to the plots already there.
    WriteText("nine.tra", text);
    Menu(MENU_LOAD, "nine.tra");
    Menu(MENU_LOAD, "nine.tra");
    const auto traces = Traces();
    ASSERT_EQ(traces.size(), 18u);
    // The expected index wraps, so trace 16 takes entry 0 and trace 17 entry 1, which leaves the
    // next colour at 18 % 16 = 2. The mask removes the alpha byte that QColor::rgb() sets to 0xFF
    // and the table lacks.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(traces[i]->colour.rgb() & 0xFFFFFF, kColourTable[i % 16]) << i;
    EXPECT_EQ(traces[16]->colour, QColor(255, 0, 0));
    EXPECT_EQ(Kolv().nextColour, 2);

    Click(PANEL_CLEAR);
    EXPECT_TRUE(graph->Plots().empty());
    EXPECT_EQ(Kolv().nextColour, 0);
    // Clear leaves an empty range, with the minimum above the maximum: any real wavelength is
    // below 1e99 and above 0.
    EXPECT_EQ(Kolv().xMin, 1e99);
    EXPECT_EQ(Kolv().xMax, 0.0);
}

TEST_F(Panel, SaveAndLoadAMeasurement)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01, 1, 2);
    const auto before = Traces();
    ASSERT_EQ(before.size(), 2u);
    // Copies, because the pointers in "before" refer to plots owned by the graph and are no longer
    // valid once Clear has removed them.
    const std::vector<double> x0 = before[0]->x, y1 = before[1]->y;

    Menu(MENU_SAVE, "run.tra");
    ASSERT_EQ(popups.fileDialogs.size(), 1u);
    EXPECT_EQ(popups.fileDialogs[0].title, "Save measurement");
    // The recorder joins the default name, the type list and the button number into one text.
    // Saving passes button 1 and loading passes 3.
    EXPECT_EQ(popups.fileDialogs[0].text, "default.tra *.tra 1");
    const std::string file = ReadText("run.tra");
    EXPECT_EQ(file.rfind("TRACE=\nDATA\n", 0), 0u);

    Click(PANEL_CLEAR);
    // Settings unlike those in the file, so that the checks on start, stop and step below can hold
    // only if the load wrote the controls.
    Range(1500, 1600, 0.5);
    Menu(MENU_LOAD, "run.tra");
    EXPECT_EQ(popups.fileDialogs[1].title, "Load measurement");
    EXPECT_EQ(popups.fileDialogs[1].text, "default.tra *.tra 3");
    const auto after = Traces();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(Kolv().displayedTraces, 2);
    ASSERT_EQ(after[0]->x.size(), x0.size());
    for (std::size_t i = 0; i < x0.size(); ++i) {
        // Six decimals of a nanometre resolve 1e-6 nm, which is 1e-15 m, so rounding in the file
        // stays within this tolerance.
        EXPECT_NEAR(after[0]->x[i], x0[i], 1e-15);     // six decimals of nm
        EXPECT_NEAR(after[1]->y[i], y1[i], 1e-6);
    }
    // Start and stop to whole nm, the step from the points.
    EXPECT_EQ(Get(PANEL_START), 1545.0);
    // The last point in the file is 1554.99 nm, one step before the stop. Rounding to a whole
    // nanometre brings back the 1555 that was set.
    EXPECT_EQ(Get(PANEL_STOP), 1555.0);
    EXPECT_NEAR(Get(PANEL_STEP), 0.01, 1e-4);
    EXPECT_NEAR(graph->XMin(), (x0.front() - 0.2 * nm), 1e-15);
    EXPECT_NEAR(graph->XMax(), (x0.back() + 0.2 * nm), 1e-15);

    // A file that cannot be opened, or a cancelled pop-up, changes nothing.
    Menu(MENU_LOAD, "absent.tra");
    // With no file queued the recorder returns 0, a cancelled pop-up. The absent file before it
    // returned 2, a name chosen that is not on disk, so the load got as far as trying to open it.
    Menu(MENU_LOAD);
    EXPECT_EQ(Traces().size(), 2u);
    EXPECT_EQ(Get(PANEL_START), 1545.0);
}

// A calibration between a measurement and its save touches neither: the
// file holds every point drawn, and an analysis reads the whole trace.
TEST_F(Panel, ACalibrationLeavesTheMeasurementWhole)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01, 1, 2);
    ASSERT_EQ(Traces().at(0)->x.size(), 1000u);
    // A shorter range than the measured one, over the same channels. If calibration and
    // measurement shared their point count or data, the save below would hold 200 points a trace
    // instead of 1000.
    Range(1549, 1551, 0.01, 1, 2);
    Click(PANEL_CAL_PM);
    Click(PANEL_CAL_LAMBDA);
    Menu(MENU_SAVE, "whole.tra");
    const std::string file = ReadText("whole.tra");
    int lines = 0;
    for (char ch : file)
        lines += ch == '\n';
    // Two traces, each with its two header lines TRACE= and DATA and 1000 points: 2 * 1002 = 2004
    // lines.
    EXPECT_EQ(lines, 2 * (2 + 1000));
    EXPECT_NE(file.find("\n1554.990000 "), std::string::npos);
    popups.messages.clear();
    Set(PANEL_WAVELENGTH, 1500);   // outside the range: the whole trace
    Click(PANEL_MINMAX);
    ASSERT_EQ(popups.messages.size(), 1u);
    EXPECT_EQ(popups.Last().text.rfind("Minimum 1550.", 0), 0u) << popups.Last().text;
}

TEST_F(Panel, SaveAndLoadACalibration)
{
    Start();
    Range(1546, 1554, 0.02, 1, 2);
    Click(PANEL_CAL_PM);
    Menu(MENU_SAVE_CAL, "two.cal");
    EXPECT_EQ(popups.fileDialogs[0].title, "Save calibration");
    EXPECT_EQ(popups.fileDialogs[0].text, "default.cal *.cal 1");
    const std::string saved = ReadText("two.cal");
    // rfind with position 0 finds the text at the very start or not at all, so this is a prefix
    // check. The PM sections count channels from 0: channels 1 and 2 are PM0 and PM1.
    EXPECT_EQ(saved.rfind("START = 1546.000000\nSTOP = 1554.000000\nSTEP = 0.020000\nPM0\n", 0), 0u);
    EXPECT_NE(saved.find("\nPM1\n"), std::string::npos);
    EXPECT_EQ(saved.find("\nPM2\n"), std::string::npos);   // only the channels calibrated

    // Another calibration, then the file's back.
    Range(1545, 1555, 0.01, 1, 1);
    // Differs from the file in range, step and channels, so nothing left over from it could
    // satisfy the checks after the load.
    Click(PANEL_CAL_PM);
    Menu(MENU_LOAD_CAL, "two.cal");
    EXPECT_EQ(popups.fileDialogs[1].title, "Load calibration");
    EXPECT_EQ(popups.fileDialogs[1].text, "default.cal *.cal 3");
    EXPECT_EQ(Get(PANEL_START), 1546.0);
    EXPECT_EQ(Get(PANEL_STOP), 1554.0);
    EXPECT_EQ(Get(PANEL_STEP), 0.02);
    EXPECT_FALSE(Dimmed(PANEL_MEASURE));
    EXPECT_EQ(Kolv().calStep, 20e-12);

    EXPECT_EQ(std::string(PanelStatus(panel)), "Calibration of channels 1 and 2 loaded from two.cal.");

    // The file held two channels, not all four of the set-up.
    Set(PANEL_CHANNELS, 3);
    EXPECT_TRUE(Dimmed(PANEL_MEASURE));
    popups.messages.clear();
    cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(popups.Last().title, "Invalid calibration!");
    Range(1546, 1554, 0.02, 1, 2);
    popups.messages.clear();
    cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_TRUE(popups.messages.empty());
    ASSERT_EQ(Traces().size(), 2u);
    for (const auto* t : Traces())
        EXPECT_NEAR(*std::min_element(t->y.begin(), t->y.end()), 0.8, 0.02);

    // A file without a reference says so, and Measure says why it is off.
    WriteText("range.cal", "START = 1546.000000\nSTOP = 1554.000000\nSTEP = 0.020000\n");
    // The load succeeds but brings no reference, and the references held before are not kept for
    // it: Measure goes off until two.cal is loaded again.
    Menu(MENU_LOAD_CAL, "range.cal");
    EXPECT_EQ(std::string(PanelStatus(panel)), "No power-meter reference was found in range.cal.");
    EXPECT_TRUE(Dimmed(PANEL_MEASURE));
    Menu(MENU_LOAD_CAL, "two.cal");
    EXPECT_FALSE(Dimmed(PANEL_MEASURE));

    // A calibration file that cannot be opened leaves the calibration as it was.
    Menu(MENU_LOAD_CAL, "absent.cal");
    EXPECT_EQ(std::string(PanelStatus(panel)), "No calibration could be read from absent.cal.");
    EXPECT_FALSE(Dimmed(PANEL_MEASURE));
    EXPECT_EQ(Kolv().calStart, 1546000 * 1e-12);
    // A bit mask with bit 0 for channel 1, so 3 is channels 1 and 2. The failed load changed
    // neither this nor the start.
    EXPECT_EQ(Kolv().calibrated, 3u);
}

// A calibration of channels 3 and 4 comes back as channels 3 and 4.
TEST_F(Panel, SavedCalibrationOfLaterChannelsKeepsThem)
{
    Start();
    Range(1546, 1554, 0.02, 3, 2);
    Click(PANEL_CAL_PM);
    Menu(MENU_SAVE_CAL, "later.cal");
    Range(1545, 1555, 0.01, 1, 1);
    Click(PANEL_CAL_PM);
    Menu(MENU_LOAD_CAL, "later.cal");
    // Bits 2 and 3, channels 3 and 4. Channel 1, calibrated just before the load, is gone from the
    // mask: a load replaces the calibration and does not add to it.
    EXPECT_EQ(Kolv().calibrated, 0b1100u);

    Range(1546, 1554, 0.02, 3, 2);
    popups.messages.clear();
    Click(PANEL_MEASURE);
    EXPECT_TRUE(popups.messages.empty());
    ASSERT_EQ(Traces().size(), 2u);
    for (const auto* t : Traces())
        EXPECT_NEAR(*std::min_element(t->y.begin(), t->y.end()), 0.8, 0.02);
    Range(1546, 1554, 0.02, 1, 1);
    cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(popups.Last().title, "Invalid calibration!");
}

TEST_F(Panel, RightDragZoomsOnlyPastTenPixelsRightAndDown)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01);
    const QRect area = graph->PlotArea();
    const double x0 = graph->XMin(), x1 = graph->XMax(), y0 = graph->YMin(), y1 = graph->YMax();
    const QPoint press = area.topLeft() + QPoint(100, 60);
    // X and Y turn a pixel into an axis value with the full ranges saved above, so they hold only
    // while the graph is zoomed out. Y grows downward, with the least loss at the top edge.
    const auto X = [&](int px) { return x0 + (x1 - x0) * (px - area.left()) / area.width(); };
    const auto Y = [&](int py) { return y0 + (y1 - y0) * (py - area.top()) / area.height(); };

    struct Case {
        int dx, dy;
        Qt::KeyboardModifiers modifiers;
        bool zooms;
    };
    const Case cases[] = {
        {10, 100, Qt::NoModifier, false},
        {100, 10, Qt::NoModifier, false},
        {-100, -100, Qt::NoModifier, false},
        {-100, 100, Qt::NoModifier, false},
        {150, 200, Qt::ShiftModifier, false},   // a modifier held: no rubber band at all
        {11, 11, Qt::NoModifier, true},
        {150, 200, Qt::NoModifier, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        // Brings back the full range first, since an earlier case may have zoomed and X and Y
        // would then no longer fit the axes. The callback is called directly, and the check after
        // it confirms the start state.
        cb_Zoomout(panel, PANEL_ZOOMOUT, EVENT_COMMIT, nullptr, 0, 0);
        ASSERT_EQ(graph->XMin(), x0);
        const QPoint end = press + QPoint(c.dx, c.dy);
        Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, press, c.modifiers);
        Mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, press + QPoint(c.dx / 2, c.dy / 2), c.modifiers);
        Mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, end, c.modifiers);
        const auto boxes = Plots(KolvGraph::Kind::Rectangle);
        if (c.modifiers == Qt::NoModifier) {
            // One red box while the button is held, at least 10 x 10 pixels.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0]->colour, QColor(255, 0, 0));
            EXPECT_EQ(boxes[0]->fill.alpha(), 0);
            EXPECT_DOUBLE_EQ(boxes[0]->x[0], X(press.x()));
            // The box has a minimum size even when the mouse goes the other way: dx = -100 gives
            // max(-100, 10) = 10 pixels. A box of the minimum size does not zoom, and 11 pixels
            // both ways do.
            EXPECT_DOUBLE_EQ(boxes[0]->x[1], X(press.x() + std::max(c.dx, 10)));
            EXPECT_DOUBLE_EQ(boxes[0]->y[1], Y(press.y() + std::max(c.dy, 10)));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // Qt reports the buttons still held after the event, so a release names the right button
        // but passes no held buttons. The box has to go on release whether or not the drag zooms.
        Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, end, c.modifiers);
        EXPECT_TRUE(Plots(KolvGraph::Kind::Rectangle).empty());
        if (c.zooms) {
            EXPECT_DOUBLE_EQ(graph->XMin(), X(press.x()));
            EXPECT_DOUBLE_EQ(graph->XMax(), X(end.x()));
            EXPECT_DOUBLE_EQ(graph->YMin(), Y(press.y()));
            EXPECT_DOUBLE_EQ(graph->YMax(), Y(end.y()));
        } else {
            EXPECT_EQ(graph->XMin(), x0);
            EXPECT_EQ(graph->XMax(), x1);
            EXPECT_EQ(graph->YMin(), y0);
            EXPECT_EQ(graph->YMax(), y1);
        }
    }
    Click(PANEL_ZOOMOUT);
    EXPECT_EQ(graph->XMin(), x0);
    EXPECT_EQ(graph->YMax(), y1);
}

TEST_F(Panel, ZoomOutBeforeAnythingKeepsTheWavelengthAxis)
{
    Start();
    const double x0 = graph->XMin(), x1 = graph->XMax();
    // Changes just the loss axis, so the click has something visible to put back. Nothing has been
    // measured, so there is no wavelength range to return to and that axis must stay as it is.
    graph->SetYRange(0, 10);
    Click(PANEL_ZOOMOUT);
    EXPECT_EQ(graph->XMin(), x0);
    EXPECT_EQ(graph->XMax(), x1);
    EXPECT_EQ(graph->YMin(), -5.0);
    EXPECT_EQ(graph->YMax(), 70.0);
}

TEST_F(Panel, CursorsSnapToTheTraceAndFillTheReadOuts)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01);
    const QRect area = graph->PlotArea();
    const auto* trace = Traces().at(0);
    const kolvgraph::Scale sx{graph->XMin(), graph->XMax(), area.left(), area.width()};
    const kolvgraph::Scale sy{graph->YMin(), graph->YMax(), area.top(), area.height()};
    const auto pixelOf = [&](std::size_t i) {
        return QPoint(static_cast<int>(std::lround(sx.ToPixel(trace->x[i]))),
                      static_cast<int>(std::lround(sy.ToPixel(trace->y[i]))));
    };
    // A click takes the cursor whose line is nearer: cursor 1 goes to the
    // trace near its point 100, cursor 2 is dragged to the pass band's bottom.
    graph->SetCursor(1, QPointF(1545 * nm, 0.0));
    // The cursors start at the two ends, so the nearer one is clear. Point 100 is at 1546 nm, 1 nm
    // from cursor 1 and 9 nm from cursor 2; point 900 is at 1554 nm, 1 nm from cursor 2 and 8 nm
    // from cursor 1 after its move.
    graph->SetCursor(2, QPointF(1555 * nm, 0.0));
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, pixelOf(100) + QPoint(0, 3));
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, pixelOf(100));
    const std::size_t bottom = std::min_element(trace->y.begin(), trace->y.end()) - trace->y.begin();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, pixelOf(900));
    // A stop on the way to the bottom: the cursor has to follow the whole drag and stay the one
    // taken at the press, even where the mouse moves away from its first position.
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, pixelOf(700));
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, pixelOf(bottom));
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, pixelOf(bottom));

    const QPointF c1 = graph->Cursor(1), c2 = graph->Cursor(2);
    // Each sits on a point of the trace, the one nearest the mouse.
    const auto indexOf = [&](QPointF c) {
        // Exact comparison on purpose: a snapped cursor holds the trace's own values, not ones
        // worked back from a pixel. A cursor lying between points gives -1 and fails the checks
        // below.
        for (std::size_t i = 0; i < trace->x.size(); ++i)
            if (trace->x[i] == c.x() && trace->y[i] == c.y())
                return static_cast<long>(i);
        return -1L;
    };
    EXPECT_NEAR(indexOf(c1), 100, 3);
    EXPECT_NEAR(indexOf(c2), static_cast<long>(bottom), 10);
    EXPECT_NEAR(Get(PANEL_CURSOR1_WL), c1.x() / nm, 1e-4);
    EXPECT_NEAR(Get(PANEL_CURSOR1_LOSS), c1.y(), 1e-3);
    EXPECT_NEAR(Get(PANEL_CURSOR2_WL), c2.x() / nm, 1e-4);
    EXPECT_NEAR(Get(PANEL_CURSOR2_LOSS), c2.y(), 1e-3);
    // The difference is cursor 2 minus cursor 1 and keeps its sign, so it is positive here with
    // cursor 2 on the right.
    EXPECT_NEAR(Get(PANEL_DELTA_WL), (c2.x() - c1.x()) / nm, 1e-4);
    EXPECT_NEAR(Get(PANEL_DELTA_LOSS), c2.y() - c1.y(), 1e-3);
    EXPECT_NEAR(Get(PANEL_CURSOR2_LOSS), 0.8, 0.02);
    // The lowest point lies anywhere on the flat top, within 0.15 nm of its
    // centre; cursor 1 within a pixel of point 100.
    EXPECT_NEAR(Get(PANEL_DELTA_WL), 1550.116 - 1546.0, 0.2);
}

// After a sweep the cursors stand on the new trace inside the plot, and
// their read-outs say where.
TEST_F(Panel, AMeasurementPutsBothCursorsOnItsTrace)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01);
    const auto* trace = Traces().at(0);
    for (int cursor = 1; cursor <= 2; ++cursor) {
        SCOPED_TRACE(cursor);
        const QPointF c = graph->Cursor(cursor);
        EXPECT_GE(c.x(), graph->XMin());
        EXPECT_LE(c.x(), graph->XMax());
        const auto at = std::find(trace->x.begin(), trace->x.end(), c.x());
        ASSERT_NE(at, trace->x.end());
        EXPECT_EQ(trace->y[at - trace->x.begin()], c.y());
    }
    EXPECT_NEAR(Get(PANEL_CURSOR1_WL), graph->Cursor(1).x() / nm, 1e-4);
    EXPECT_NEAR(Get(PANEL_CURSOR2_LOSS), graph->Cursor(2).y(), 1e-3);
    // The cursors are placed a third of the range apart: 10 nm / 3 is about 3.33 nm, with two
    // steps of 0.01 nm allowed for snapping to points.
    EXPECT_NEAR(Get(PANEL_DELTA_WL), 10.0 / 3, 0.02);
    EXPECT_NE(Get(PANEL_CURSOR1_LOSS), 0.0);

    // A second measurement over part of the range keeps a cursor that lies
    // on it at its wavelength.
    graph->SetCursor(1, QPointF(1550.5 * nm, 0.0));
    Range(1550, 1552, 0.01);
    Click(PANEL_MEASURE);
    // The nearest point is at most half a step away, 0.005 nm, and the tolerance leaves a little
    // over that. The loss of 0.0 given to the cursor is replaced by that of the new trace.
    EXPECT_NEAR(graph->Cursor(1).x(), 1550.5 * nm, 0.006 * nm);
    EXPECT_NEAR(Get(PANEL_CURSOR1_LOSS), graph->Cursor(1).y(), 1e-3);
}

TEST_F(Panel, PrintWritesThePanelToAPdfWithoutAPrinter)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01);
    // The variable names the output file and lets the print run with no printer. It is removed
    // right after the print, as the environment is shared by the whole process and later tests
    // would inherit it.
    setenv("KOLV_PRINT_PDF", "panel.pdf", 1);
    Menu(MENU_PRINT);
    unsetenv("KOLV_PRINT_PDF");
    EXPECT_STREQ(LastPrintFile(), "panel.pdf");
    const std::string pdf = ReadText("panel.pdf");
    // PDF files begin with this signature; the size check then asks for more than a nearly empty
    // page.
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
    EXPECT_GT(pdf.size(), 5000u);
}

TEST_F(Panel, QuitEndsTheEventLoopAndTheSession)
{
    Start();
    Range(1549, 1551, 0.01);
    Click(PANEL_CAL_PM);
    // The program's loop, ended by the Quit button.
    QTimer::singleShot(0, [&] { Click(PANEL_QUIT); });
    // If Quit did not end the loop, exec() would block the test run. After 30 seconds this timer
    // ends it with code 2, which differs from the 0 expected of a normal quit.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&failsafe, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(2);
    });
    failsafe.start(30000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    // The instruments are closed: a measurement has nothing left to drive.
    int32_t traces = 0;
    // The same range as the calibration above, so the -1 comes from the closed session and not
    // from the arguments.
    EXPECT_EQ(TOZSteppedKolv(0, 1549 * nm, 1551 * nm, 0.01 * nm, 1, 1, 0, &traces), -1);
}

TEST_F(Panel, ScreenshotAfterAMeasurement)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01, 1, 4);
    Set(PANEL_WAVELENGTH, 1500);   // outside the range: around the minimum
    Click(PANEL_PASSBAND);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, graph->PlotArea().center());
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, graph->PlotArea().center());
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The whole panel fits a 1024 x 768 screen, and could not be made
    // smaller than that either.
    EXPECT_LE(window->frameGeometry().width(), 1024);
    EXPECT_LE(window->frameGeometry().height(), 768);
    // A window smaller than its minimum size hint would have its contents squeezed or cut, so
    // fitting the screen counts only together with these two checks.
    EXPECT_LE(window->minimumSizeHint().width(), window->width());
    EXPECT_LE(window->minimumSizeHint().height(), window->height());
    EXPECT_EQ(shot.size(), window->size());
    const char* dir = std::getenv("KOLV_SCREENSHOT_DIR");
    const std::string path = std::string(dir && *dir ? dir : ".") + "/kolv-panel.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(path))) << path;
    // The traces are in it: the last one plotted lies on top of the others.
    int drawn = 0;
    // The plot area is in the graph's own coordinates and the screenshot in the window's, so the
    // rectangle is moved by the graph's position in the window before pixels are read.
    const QRect area = graph->PlotArea().translated(graph->mapTo(window, QPoint(0, 0)));
    for (int y = area.top(); y < area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x)
            drawn += (shot.pixelColor(x, y).rgb() & 0xFFFFFF) == kColourTable[3];
    // Four channels take colours 0 to 3, so entry 3 belongs to the last trace. A count well above
    // zero shows a drawn line and not a few stray pixels.
    EXPECT_GT(drawn, 500);
}

TEST_F(Panel, QtPopupsShowTheirTitleAndText)
{
    // Takes the recorder away, so that the pop-ups below are real Qt message boxes that block
    // until they are closed.
    SetPopupHandler(nullptr);
    std::string title, text;
    // The timer is set before the pop-up opens because MessagePopup does not return while the box
    // is up. It fires inside the box's own event loop, reads the texts and closes the box, which
    // lets the call return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle().toStdString();
        text = box->text().toStdString();
        box->accept();
    });
    MessagePopup("Passband", "This is not a Notchband");
    EXPECT_EQ(title, "Passband");
    EXPECT_EQ(text, "This is not a Notchband");

    struct Case {
        const char* press;   // a button's label, or nothing for Escape
        int answer;
    };
    // The same numbers the recorder's answers use: 1 and 2 for the first and second button, 3 for
    // Escape. reject() stands for the Escape key and needs no label.
    const Case cases[] = {{"Continue", 1}, {"Quit", 2}, {nullptr, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text().toStdString();
            if (!c.press) {
                box->reject();
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == c.press)
                    b->click();
        });
        // The third label is empty, so just two buttons are named. The timer's captures by
        // reference stay valid, since it runs before this call returns and the loop moves on.
        EXPECT_EQ(GenericMessagePopup("Instrument not found", "The first Orvan was not found.Please check the connections.",
                                      "Continue", "Quit", "", 1, 1, 3),
                  c.answer);
        EXPECT_EQ(text, "The first Orvan was not found.Please check the connections.");
    }
}

}  // namespace
