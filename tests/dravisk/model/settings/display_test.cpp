/*
 * Tests CDisplayData, which keeps display settings for four traces and a contrast and brightness
 * level that steps the panel. A setter is judged by its return value, the events an EventWatch
 * takes, the text added to the macro file, and the stored record, which Probe reaches directly so
 * that a setter is not checked by its own getter. The panel tests compare step counts from glimra
 * instead. Other tests hold the named mutex, or hand the user interface role to another process,
 * to show what a setter then leaves out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "platform/glimra/glimra.h"
#include "settings_test_util.h"
#include "tests/support/fresh_record.h"

using namespace settings_test;

namespace {

// The panel's level lives in the process: a case starts from the level a
// process starts with (35), on a panel that has not been stepped.
class DisplayData : public testsupport::FreshRecord {
protected:
    // The order matters: a level left by an earlier case, such as 61, takes panel steps to bring
    // back to 35, and the reset afterwards clears those steps from the counts. A temporary object
    // is enough, because the level is not kept in the instance.
    void SetUp() override
    {
        CDisplayData().SetContrast(35);
        glimra::Reset();
    }
};

// One call with everything it may change. A result of 0 means stored; a refused call returns
// nonzero and must come with no events and an empty line. The predicate in holds runs after the
// call and looks at the record through the probe.
struct DisplayCase {
    const char* what;
    std::function<int16_t(CDisplayData&)> call;
    int16_t result;
    Events events;
    const char* line;  // appended to the macro file
    std::function<bool(Probe&)> holds;
};

// Replacing a whole record signals these together, whether it comes from SetDisplaySettings or
// Copy. EV_TRACE_STYLE is not among them, even though the record carries a trace colour.
const Events kRecordEvents{EV_ZOOM_MODE, EV_LOSS_ATT_MODE, EV_ANALYSIS_MODE, EV_DISPLAY_MODE, EV_ZOOMED,
                           EV_AUTO_OFFSET};

// The cases share one record and run in order, so many depend on what an earlier one stored. The
// refused x-scale modes 0 and 7 must leave the 1 set by the first case, and the final Copy(1)
// finds in trace 1 what the whole-record case put there.
TEST_F(DisplayData, SettersStoreSignalAndRecord)
{
    CDisplayData display;
    Probe probe;
    // Trace 2 is neither the first nor the last, so a setter that wrongly wrote to trace 0 instead
    // of the current trace would show.
    ASSERT_EQ(display.SetCurrentTrace(2), 0);
    EventWatch watch;
    MacroRecording macro;
    auto cur = [&probe] { return probe.GetDisplayAddr(2); };
    // 40535 does not fit a signed 16-bit number, where it would read as -25001, so the macro line
    // also proves that the level is printed unsigned.
    const Zooming_st zoom{123456, 40535, 3, 2};
    Display_st whole{};
    whole.xScaleMode = XSCALE_AROUND_B;
    // Colour 9 keeps this record distinct from trace 3, which has colour 7 by the time the whole
    // record for trace 4 is refused. The comparison there must find a difference.
    whole.traceColor = 9;

    const DisplayCase cases[] = {
        {"x-scale mode", [](auto& d) { return d.SetxScaleMode(XSCALE_AROUND_A); }, 0, {EV_ZOOM_MODE},
         "SetxScaleMode    1\r\n", [&](auto&) { return cur()->xScaleMode == 1; }},
        {"x-scale mode 0 refused", [](auto& d) { return d.SetxScaleMode(static_cast<xscale_mode>(0)); }, 1, {}, "",
         [&](auto&) { return cur()->xScaleMode == 1; }},
        {"x-scale mode 7 refused", [](auto& d) { return d.SetxScaleMode(static_cast<xscale_mode>(7)); }, 1, {}, "",
         [&](auto&) { return cur()->xScaleMode == 1; }},
        {"read-out into all four traces", [](auto& d) { return d.SetABReadOut(READOUT_LSA); }, 0,
         {EV_LOSS_ATT_MODE}, "SetABReadOut 3\r\n",
         [](auto& p) {
             // The read-out is shared by the traces, so checking the current one alone would miss
             // a setter that skipped the others.
             for (int16_t s = 0; s < 4; ++s)
                 if (p.GetDisplayAddr(s)->abReadout != 3)
                     return false;
             return true;
         }},
        {"read-out 5 refused", [](auto& d) { return d.SetABReadOut(static_cast<AB_readoutmode>(5)); }, 1, {}, "",
         [](auto& p) { return p.GetDisplayAddr(0)->abReadout == 3; }},
        {"display mode", [](auto& d) { return d.SetDisplayMode(DISPLAY_EVENT_TABLE); }, 0, {EV_DISPLAY_MODE},
         "SetDisplayMode 2\r\n", [&](auto&) { return cur()->displayMode == 2; }},
        {"display mode 0 refused", [](auto& d) { return d.SetDisplayMode(static_cast<display_mode>(0)); }, 1, {},
         "", [&](auto&) { return cur()->displayMode == 2; }},
        {"analysis mode", [](auto& d) { return d.SetAnalysisMode(ANALYSIS_REFLEX); }, 0, {EV_ANALYSIS_MODE},
         "SetAnalysisMode 2\r\n", [&](auto&) { return cur()->analysisMode == 2; }},
        {"analysis mode 3 refused", [](auto& d) { return d.SetAnalysisMode(static_cast<analysis_mode>(3)); }, 1, {},
         "", [&](auto&) { return cur()->analysisMode == 2; }},
        {"dotted lines of trace 1", [](auto& d) { return d.SetDottedLines(1, 1); }, 0, {EV_TRACE_STYLE},
         "SetDottedLines 1 1\r\n", [](auto& p) { return p.GetDisplayAddr(1)->dottedLines == 1; }},
        {"dotted lines of the current trace, -1 recorded", [](auto& d) { return d.SetDottedLines(1, -1); }, 0,
         {EV_TRACE_STYLE}, "SetDottedLines 1 -1\r\n", [&](auto&) { return cur()->dottedLines == 1; }},
        {"dotted lines of trace 4 refused", [](auto& d) { return d.SetDottedLines(1, 4); }, 1, {}, "",
         [](auto& p) { return p.GetDisplayAddr(3)->dottedLines == 0; }},
        {"automatic offset", [](auto& d) { return d.SetAutoOffset(0); }, 0, {EV_AUTO_OFFSET}, "SetAutoOffset 0\r\n",
         [&](auto&) { return cur()->autoOffset == 0; }},
        {"auxiliary windows, no line", [](auto& d) { return d.SetAuxiliaryWindows(0); }, 0, {EV_DISPLAY_MODE}, "",
         [&](auto&) { return cur()->auxiliaryWindows == 0; }},
        {"event bar lives in trace 0", [](auto& d) { return d.SetEventBar(0); }, 0, {EV_DISPLAY_MODE},
         "SetEventBar 0\r\n", [](auto& p) { return p.GetDisplayAddr(0)->flags == 0 && p.GetDisplayAddr(2)->flags == 1; }},
        {"all-events flag lives in trace 0, no line", [](auto& d) { return d.SetAllEventsFlag(1); }, 0,
         {EV_DISPLAY_MODE}, "", [](auto& p) { return p.GetDisplayAddr(0)->flags == DISPLAY_FLAG_ALL_EVENTS; }},
        {"file kind 0 refused", [](auto& d) { return d.SetFileType(static_cast<file_type>(0), 1); }, 2, {}, "",
         [](auto& p) { return p.GetDisplayAddr(1)->fileType == 0; }},
        {"file kind 8 refused", [](auto& d) { return d.SetFileType(static_cast<file_type>(8), 1); }, 2, {}, "",
         [](auto& p) { return p.GetDisplayAddr(1)->fileType == 0; }},
        {"file kind of trace 4 refused", [](auto& d) { return d.SetFileType(FILE_TYPE_DIFFERENCE, 4); }, 1, {}, "",
         [](auto& p) { return p.GetDisplayAddr(3)->fileType == 0; }},
        {"file kind, silently", [](auto& d) { return d.SetFileType(FILE_TYPE_DIFFERENCE, 1); }, 0, {}, "",
         [](auto& p) { return p.GetDisplayAddr(1)->fileType == 5; }},
        {"masks, silently", [](auto& d) { return d.SetNumMasks(3); }, 0, {}, "",
         [&](auto&) { return cur()->numMasks == 3; }},
        {"trace colour", [](auto& d) { return d.SetTraceColor(7, 3); }, 0, {EV_TRACE_STYLE}, "SetTraceColor 7 3\r\n",
         [](auto& p) { return p.GetDisplayAddr(3)->traceColor == 7; }},
        {"zoom window of trace 1", [&](auto& d) { return d.SetZoomingInfo(&zoom, 1); }, 0, {EV_ZOOMED},
         "SetZooming     123456 40535     3     2\r\n",
         [&](auto& p) { return std::memcmp(&p.GetDisplayAddr(1)->zoom, &zoom, sizeof zoom) == 0; }},
        {"zoom window of trace 4 refused", [&](auto& d) { return d.SetZoomingInfo(&zoom, 4); }, 1, {}, "",
         [&](auto& p) { return std::memcmp(&p.GetDisplayAddr(3)->zoom, &zoom, sizeof zoom) != 0; }},
        {"whole record", [&](auto& d) { return d.SetDisplaySettings(&whole, 1); }, 0, kRecordEvents, "",
         [&](auto& p) { return std::memcmp(p.GetDisplayAddr(1), &whole, sizeof whole) == 0; }},
        {"whole record of trace 4 refused", [&](auto& d) { return d.SetDisplaySettings(&whole, 4); }, 1, {}, "",
         [&](auto& p) { return std::memcmp(p.GetDisplayAddr(3), &whole, sizeof whole) != 0; }},
        {"copy of trace 1 over the current", [](auto& d) { return d.Copy(1); }, 0, kRecordEvents, "",
         [&](auto&) { return std::memcmp(cur(), &whole, sizeof whole) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = macro.Text();
        EXPECT_EQ(c.call(display), c.result);
        // Take also empties the watch. Without that, the EV_ZOOM_MODE of the first case would turn
        // up again in the refused case after it, which expects no events.
        EXPECT_EQ(watch.Take(), c.events);
        const std::string after = macro.Text();
        // This has to stop the test, since substr throws when its start lies beyond the end of the
        // text. The prefix check that follows shows that earlier lines were left alone, so the
        // remainder is what this call added.
        ASSERT_GE(after.size(), before.size());
        EXPECT_EQ(after.substr(0, before.size()), before);
        EXPECT_EQ(after.substr(before.size()), c.line);
        EXPECT_TRUE(c.holds(probe));
    }
}

// The fields are filled through the probe and not by the setters, so a getter cannot pass merely
// because a setter makes the matching mistake.
TEST_F(DisplayData, Getters)
{
    CDisplayData display;
    Probe probe;
    ASSERT_EQ(display.SetCurrentTrace(1), 0);
    Display_st* d = probe.GetDisplayAddr(1);
    d->xScaleMode = XSCALE_USER;
    d->abReadout = READOUT_ORL;
    d->displayMode = DISPLAY_REFLECTANCE_CHART;
    d->analysisMode = ANALYSIS_SPLICE;
    d->autoOffset = 0;
    d->auxiliaryWindows = 0;
    d->numMasks = 4;
    d->traceColor = 11;
    d->dottedLines = 1;
    d->fileType = static_cast<file_type>(0);
    // The current trace is 1, yet the event bar and the all-events flag are read from trace 0.
    // With only the all-events bit set there, GetEventBar gives 0 and GetAllEventsFlag gives 1.
    probe.GetDisplayAddr(0)->flags = DISPLAY_FLAG_ALL_EVENTS;
    probe.GetDisplayAddr(3)->fileType = FILE_TYPE_TWO_WAY;

    EXPECT_EQ(display.GetxScaleMode(), XSCALE_USER);
    EXPECT_EQ(display.GetABReadOut(), READOUT_ORL);
    EXPECT_EQ(display.GetDisplayMode(), DISPLAY_REFLECTANCE_CHART);
    EXPECT_EQ(display.GetAnalysisMode(), ANALYSIS_SPLICE);
    EXPECT_EQ(display.GetAutoOffset(), 0);
    EXPECT_EQ(display.GetAuxiliaryWindows(), 0);
    EXPECT_EQ(display.GetNumMasks(), 4);
    EXPECT_EQ(display.GetTraceColor(-1), 11);
    EXPECT_EQ(display.GetDottedLines(1), 1);
    // Trace 0 was not given dotted lines, so the 1 above comes from the trace asked for and not
    // from a shared value.
    EXPECT_EQ(display.GetDottedLines(0), 0);
    EXPECT_EQ(display.GetEventBar(), 0);
    EXPECT_EQ(display.GetAllEventsFlag(), 1);
    EXPECT_EQ(display.GetFileType(-1), FILE_TYPE_TRACE);  // a stored 0
    EXPECT_EQ(display.GetFileType(3), FILE_TYPE_TWO_WAY);
    Display_st out{};
    EXPECT_EQ(display.GetDisplaySettings(&out, -1), 0);
    EXPECT_EQ(std::memcmp(&out, d, sizeof out), 0);
    EXPECT_EQ(display.GetDisplaySettings(&out, 4), 1);
    Zooming_st zoom{};
    EXPECT_EQ(display.GetZoomingInfo(&zoom), 0);
    EXPECT_EQ(uint16_t{zoom.verticalLevel}, 40535);  // the default window
}

// A setter of this kind overwrites the last macro line when that line is its own, so turning a
// knob leaves one line and not one for each position. With another command's line last, it
// appends.
TEST_F(DisplayData, KnobLinesReplaceTheirOwnLastLine)
{
    CDisplayData display;
    MacroRecording macro;
    const Zooming_st first{1000, 40535, 1, 1};
    const Zooming_st second{-2000, 30000, 18, 7};
    ASSERT_EQ(display.SetxScaleMode(XSCALE_FULL), 0);
    ASSERT_EQ(display.SetxScaleMode(XSCALE_USER), 0);
    EXPECT_EQ(macro.Text(), "SetxScaleMode    6\r\n");
    ASSERT_EQ(display.SetZoomingInfo(&first, 0), 0);
    EXPECT_EQ(macro.Text(), "SetxScaleMode    6\r\n"
                            "SetZooming       1000 40535     1     1\r\n");
    // The zoom line names no trace, so the window of trace 2 replaces the line written for trace
    // 0. The numbers are right-aligned in fixed columns, which a negative position must not shift.
    ASSERT_EQ(display.SetZoomingInfo(&second, 2), 0);
    EXPECT_EQ(macro.Text(), "SetxScaleMode    6\r\n"
                            "SetZooming      -2000 30000    18     7\r\n");
    ASSERT_EQ(display.SetAutoOffset(1), 0);
    // The SetAutoOffset line now stands last, so the earlier x-scale line with 6 stays and the one
    // with 3 is added at the end.
    ASSERT_EQ(display.SetxScaleMode(XSCALE_AROUND_C), 0);
    EXPECT_EQ(macro.Text(), "SetxScaleMode    6\r\n"
                            "SetZooming      -2000 30000    18     7\r\n"
                            "SetAutoOffset 1\r\n"
                            "SetxScaleMode    3\r\n");
}

TEST_F(DisplayData, OnlyTheUserInterfaceRecords)
{
    CDisplayData display;
    MacroRecording macro;
    Probe probe;
    probe.GetMessageAddr()->processId[PROC_UI] = 1;  // another process is the user interface
    // The setters still return 0 when another process has the role; only the macro lines are
    // withheld.
    ASSERT_EQ(display.SetxScaleMode(XSCALE_FULL), 0);
    ASSERT_EQ(display.SetAutoOffset(1), 0);
    EXPECT_EQ(macro.Text(), "");
}

// A setter that cannot get the mutex returns 1, the same code as for a refused value, and neither
// signals nor records.
TEST_F(DisplayData, LockTimeOutChangesNothing)
{
    CDisplayData display;
    EventWatch watch;
    MacroRecording macro;
    LockHeldElsewhere held("__DisplayDataMutex");
    EXPECT_EQ(display.SetxScaleMode(XSCALE_USER), 1);
    EXPECT_EQ(display.SetTraceColor(5, 0), 1);
    // The getters still deliver stored values while the mutex is held elsewhere. The values tried
    // above differ from the starting ones, XSCALE_FULL and colour 4, so a write that slipped
    // through would be seen.
    EXPECT_EQ(display.GetxScaleMode(), XSCALE_FULL);
    EXPECT_EQ(display.GetTraceColor(0), 4);
    EXPECT_EQ(watch.Take(), Events{});
    EXPECT_EQ(macro.Text(), "");
}

TEST_F(DisplayData, ContrastSteps)
{
    CDisplayData display;
    glimra::Reset();
    EXPECT_EQ(display.GetContrast(), 35);
    // Within the range 1 to 64 the panel gets one step for each level: 35 to 40 is five up, and 40
    // to 38 below is two down.
    EXPECT_EQ(display.SetContrast(40), 40);
    EXPECT_EQ(glimra::GetState().contrastSteps.up, 5u);
    EXPECT_EQ(display.GetBrightness(), 40);
    EXPECT_EQ(display.SetContrast(38), 38);
    EXPECT_EQ(glimra::GetState().contrastSteps.down, 2u);
    // A value outside the range sets the level to the nearest end but sends a single step. From 38
    // to 1 the down count goes from 2 to 3, and from 1 to 64 the up count goes from 5 to 6.
    EXPECT_EQ(display.SetContrast(0), 1);
    EXPECT_EQ(display.SetContrast(65), 64);
    const auto s = glimra::GetState();
    EXPECT_EQ(s.contrastSteps.up, 6u);
    EXPECT_EQ(s.contrastSteps.down, 3u);
    // The panel follows the steps and not the level: 5 - 2 - 1 + 1 = 3 above its start, although
    // the level now reads 64.
    EXPECT_EQ(s.contrast, glimra::kStartContrast + 3);
    EXPECT_EQ(s.brightnessSteps.up + s.brightnessSteps.down + s.luminanceSteps.up + s.luminanceSteps.down, 0u);
}

TEST_F(DisplayData, BrightnessStepsFollowTheDisplayKind)
{
    CDisplayData display;
    Probe probe;
    glimra::Reset();
    probe.GetIoHandleAddr()->options = OPTION_COLOR_DISPLAY;
    // On a colour display each level moves brightness and luminance together and leaves contrast
    // alone; 35 to 37 gives two steps of both.
    EXPECT_EQ(display.SetBrightness(37), 37);
    auto s = glimra::GetState();
    EXPECT_EQ(s.brightnessSteps.up, 2u);
    EXPECT_EQ(s.luminanceSteps.up, 2u);
    EXPECT_EQ(s.contrastSteps.up, 0u);
    EXPECT_EQ(display.SetBrightness(0), 1);
    EXPECT_EQ(display.SetBrightness(70), 64);
    s = glimra::GetState();
    EXPECT_EQ(s.brightnessSteps.down, 1u);
    EXPECT_EQ(s.luminanceSteps.down, 1u);
    EXPECT_EQ(s.brightnessSteps.up, 3u);  // above the top: no luminance step
    EXPECT_EQ(s.luminanceSteps.up, 2u);

    glimra::Reset();
    probe.GetIoHandleAddr()->options = 0;  // monochrome
    // The reset cleared the counts but not the level, which is still 64 from the colour part,
    // hence three steps down. A monochrome display takes them as contrast steps.
    EXPECT_EQ(display.SetBrightness(61), 61);
    s = glimra::GetState();
    EXPECT_EQ(s.contrastSteps.down, 3u);
    EXPECT_EQ(s.brightnessSteps.down + s.luminanceSteps.down, 0u);
    EXPECT_EQ(display.GetContrast(), 61);
}

TEST_F(DisplayData, InitDrivesThePanelOnce)
{
    CDisplayData display;
    glimra::Reset();
    // Moves the level away from 35, so that the reading after Init shows it was put back. The
    // reset that follows drops the steps made here.
    ASSERT_EQ(display.SetContrast(20), 20);
    glimra::Reset();
    EXPECT_EQ(display.Init(), 0);
    auto s = glimra::GetState();
    EXPECT_EQ(s.brightnessSteps.up, 65u);
    // These four steps are fixed by Init and are not the distance from 20 to 35, which would be
    // 15.
    EXPECT_EQ(s.contrastSteps.up, 4u);
    EXPECT_EQ(display.GetContrast(), 35);
    glimra::Reset();
    EXPECT_EQ(display.Init(), 0);  // the brightness is at its top now
    s = glimra::GetState();
    EXPECT_EQ(s.brightnessSteps.up + s.contrastSteps.up, 0u);
}

TEST_F(DisplayData, DeviceAndDisplaySettersShareOneLock)
{
    CDeviceSettings device;
    LockHeldElsewhere held("__DisplayDataMutex");
    // CDeviceSettings waits for the same named mutex as CDisplayData, so whoever holds it blocks
    // the setters of both classes.
    EXPECT_EQ(device.SetFCWarningThreshold(99), 1);
}

}  // namespace
