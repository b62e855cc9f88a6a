// What the data-model dispatch asks of the popup menus: the check marks and
// enable states that follow the settings. The menus belong to the
// application; it hands them out through CShellApp::GetPopupMenus().
//
// Every operation keeps the menu items in step with one setting and nothing
// else; without menus there is nothing to keep, and each does nothing.
#pragma once

#include <cstdint>
#include <vector>

// The items whose enable state follows the display mode: a submenu is named
// by its entry in the popup (its items keep their own states).
enum class ModeItem : uint8_t {
    RefractiveScatterTotal,    // Settings: refractive index and scatter, total
    RefractiveScatterPartial,  // the same, partial (per section)
    OptimizeModeSubmenu,       // Settings: "Optimize Mode"
    ThresholdsSubmenu,         // Settings: "Event Thresholds"
    EventEditItems,            // Analysis: "Add/Modify Event" submenu, "Delete Event" and the two comment items
    LandmarkSubmenu,           // Analysis: "Landmark"
    AnalyseItems,              // "Analyse Insertion Loss", "Analyse Reflectance Loss"
    ScanTrace,
    TwoTraceItems,             // "Two Way Measurement", "Subtract Measurements"
    ReadOutItems,              // the four A-B read-out modes
    CurrentTraceSubmenu,       // View: "Current Trace"
    VerticalOffsetSubmenu,     // View: "Vertical Offset"
    ReturnLossChart,           // View: "Return Loss Chart"
    ViewTrace,                 // View: "Trace "
};
inline constexpr int kModeItemCount = 14;
// Unchanged: left as it is; Restored: back to the state it had before a
// display mode greyed it.
enum class ItemState : uint8_t { Unchanged, Enabled, Grey, Restored };
// The command ids of an item (a submenu's: those of its items).
const std::vector<uint32_t>& ModeItemCommands(ModeItem item);

class CPopupMenuOps {
public:
    virtual ~CPopupMenuOps() = default;

    // Settings: the optimisation (1..5) and the measurement state checked.
    virtual void CheckOptimization(int32_t /*optimization*/) {}
    virtual void CheckMeasurementState(int32_t /*state*/) {}
    // "Continue Measurement" offered (1) or greyed (0); greyed, its check
    // mark goes to averaging or refresh.
    virtual void SetContinueMeasurement(int32_t /*on*/) {}
    // The items that cannot act while a measurement runs: greyed (0) or
    // enabled again (1); `twoTraceItems` 0 leaves "Two Way Measurement" and
    // "Subtract Measurements" greyed, and the display modes that grey "Return
    // Loss Chart" keep it greyed.
    virtual void EnableMeasurementItems(int32_t /*on*/, int32_t /*twoTraceItems*/) {}

    // Analysis: the A-B read-out mode (1..4), the analysis mode (0..2), the
    // scan running and the event table locked.
    virtual void CheckABReadOut(int32_t /*mode*/) {}
    virtual void CheckAnalysisMode(int32_t /*mode*/) {}
    virtual void CheckScanRunning(int32_t /*on*/) {}
    virtual void CheckEventTableLocked(int32_t /*on*/) {}
    // The View menu's event-table option (item 33004): the section columns.
    virtual void CheckEventTableOption(int32_t /*on*/) {}

    // View: the display mode (1..4), the event bar, the grid, the automatic
    // offset, the line style; "Set Hor. Offset" and "Clear Hor. Offset"
    // enabled (1) or greyed (0).
    virtual void CheckDisplayMode(int32_t /*mode*/) {}
    virtual void CheckEventBar(int32_t /*on*/) {}
    virtual void CheckGrid(int32_t /*on*/) {}
    virtual void CheckCentreTrace(int32_t /*on*/) {}
    virtual void CheckLineStyle(int32_t /*dotted*/) {}
    virtual void EnableHorizontalOffsetItems(int32_t /*on*/) {}
    // The display mode's state of an item (the frame's
    // EnableDisplayModeMenus); a greyed item keeps the state it had, which
    // Restored brings back.
    virtual void SetModeItemState(ModeItem /*item*/, ItemState /*state*/) {}

    // Config: the language code, the storage device (1 floppy, 2 hard disk),
    // the print device (1 internal, 2 external) and the length unit.
    virtual void CheckLanguage(int32_t /*code*/) {}
    virtual void CheckStorage(int32_t /*storage*/) {}
    virtual void CheckPrintDevice(int32_t /*device*/) {}
    virtual void CheckLengthUnit(int32_t /*unit*/) {}
    // "Enable Easy Mode", "Assign Settings/Macros", "Unassign
    // Settings/Macros" and "Play Macro": greyed (0) while a recording is
    // named or runs, enabled again (1) when it ends or never started.
    virtual void EnableRecordingItems(int32_t /*on*/) {}
};
