// The frame's command table: every menu and accelerator command id with the
// frame's member that carries it out. A null member belongs to a part of the
// program that is not built yet: the command acknowledges the knob and
// beeps. Ids of the Events popup and of the accelerators the frame has no
// handler for reach nothing.
#include "talvern/shell/mainframe.h"

#include "talvern/shell/keymap.h"

namespace {

using Kind = CMainFrame::CommandKind;
using C = CMainFrame;

// Shortens the kind that the bulk of the rows carry. The Knob and NoHandler rows spell theirs out,
// so they stand out when the table is read or extended.
constexpr Kind kMenu = Kind::Menu;

}  // namespace

// Each row joins an id, a name, a member pointer and a kind. The name need not match the member:
// 33052 is named OnViewTraceInfo but runs OnTraceInfo. Eleven ids share OnTraceInfo (33046 to
// 33050 and 33052 to 33057) and ten share OnLanguage, so the member pointer alone does not
// identify a command; the id does. The kind matters too, since a null member occurs with both Menu
// and NoHandler. To connect a command whose member is null, put the member's address in its
// existing row; a second row with the same id would never be found by FindCommand.
const std::vector<CMainFrame::Command>& CMainFrame::CommandTable()
{
    // Built on the first call and kept until the program ends, with the language guarding that
    // first construction against concurrent callers. The vector is const, so its elements do not
    // move and pointers to rows stay good after the call. Rows are grouped by menu for the reader;
    // lookup goes by id, so a row can move between groups without changing what its id finds, as
    // long as ids stay unique. All members go into one field, so a new handler must have the
    // signature that field is declared with.
    static const std::vector<Command> table = {
        // Closing items of the popup menus and their submenus.
        {32768, "OnCloseEventsMenu", &C::OnCloseEventsMenu, kMenu},
        {33016, "OnCloseSettingsSubmenu", &C::OnCloseSettingsSubmenu, kMenu},
        {33017, "OnCloseAnalysisSubmenu", &C::OnCloseAnalysisSubmenu, kMenu},
        {33018, "OnCloseFileSubmenu", &C::OnCloseFileSubmenu, kMenu},
        {33019, "OnCloseViewSubmenu", &C::OnCloseViewSubmenu, kMenu},
        {33020, "OnCloseConfigSubmenu", &C::OnCloseConfigSubmenu, kMenu},
        // The knob from the keyboard.
        {115, "OnKnobUp", &C::OnKnobUp, Kind::Knob},
        {117, "OnKnobDown", &C::OnKnobDown, Kind::Knob},
        {32939, "OnKnobPageUp", &C::OnKnobPageUp, Kind::Knob},
        {32940, "OnKnobPageDown", &C::OnKnobPageDown, Kind::Knob},
        {116, "OnKnobPush", &C::OnKnobPush, Kind::Knob},

        // Settings: optimisation, refractive index and scatter, measurement
        // mode, thresholds, settings files.
        {32934, "OnOptimizeResolution", nullptr, kMenu},
        {32935, "OnOptimizeDynamic", nullptr, kMenu},
        {32936, "OnOptimizeLinearity", nullptr, kMenu},
        {32980, "OnOptimizeStandard", nullptr, kMenu},
        {33071, "OnOptimizeMode5", nullptr, kMenu},
        {32788, "OnRefractiveIndexTotal", nullptr, kMenu},
        {33000, "OnRefractiveIndexPartial", nullptr, kMenu},
        {32823, "OnScatterTotal", nullptr, kMenu},
        {32999, "OnScatterPartial", nullptr, kMenu},
        {32838, "OnModeAveraging", nullptr, kMenu},
        {32839, "OnModeRefresh", nullptr, kMenu},
        {33013, "OnContinueMeasurement", nullptr, kMenu},
        {33010, "OnModeReflChart", nullptr, kMenu},
        {33014, "OnModeContinuousWave", nullptr, kMenu},
        {32987, "OnThresholdNonReflective", nullptr, kMenu},
        {32988, "OnThresholdReflective", nullptr, kMenu},
        {33100, "OnThresholdFiberEnd", nullptr, kMenu},
        {33066, "OnFrontConnectorThreshold", nullptr, kMenu},
        {32950, "OnRecallSettings", nullptr, kMenu},
        {32946, "OnStoreSetting", nullptr, kMenu},
        {33064, "OnCopySettings", nullptr, kMenu},
        {33065, "OnDeleteSettings", nullptr, kMenu},

        // Analysis: events, comments, landmarks, loss analyses, two-trace
        // operations, scan, lock, read-out modes.
        {32982, "OnAddNonReflectiveEvent", nullptr, kMenu},
        {32983, "OnAddReflectiveEvent", nullptr, kMenu},
        {33101, "OnDeclareEndEvent", nullptr, kMenu},
        {32986, "OnDeleteEvent", nullptr, kMenu},
        {33107, "OnEventComment", nullptr, kMenu},
        {33108, "OnDeleteEventComment", nullptr, kMenu},
        {33021, "OnLandmarkAddModify", nullptr, kMenu},
        {33023, "OnLandmarkDelete", nullptr, kMenu},
        {33024, "OnLandmarkDeleteAll", nullptr, kMenu},
        {32799, "OnAnalyseInsertionLoss", nullptr, kMenu},
        {32893, "OnAnalyseReflectanceLoss", nullptr, kMenu},
        {32796, "OnReadOutTwoPointLoss", nullptr, kMenu},
        {32871, "OnReadOutTwoPointAttenuation", nullptr, kMenu},
        {32797, "OnReadOutLsaAttenuation", nullptr, kMenu},
        {33114, "OnReadOutReturnLoss", nullptr, kMenu},
        {32803, "OnSubtractMeasurements", nullptr, kMenu},
        {32082, "OnTwoWayMeasurement", nullptr, kMenu},
        {32801, "OnScanTrace", nullptr, kMenu},
        {33103, "OnLockEventTable", nullptr, kMenu},

        // Events popup: the soft keys never open it, the frame has no handler.
        {32789, "", nullptr, Kind::NoHandler},
        {32791, "", nullptr, Kind::NoHandler},
        {32792, "", nullptr, Kind::NoHandler},
        {32894, "", nullptr, Kind::NoHandler},
        {32793, "", nullptr, Kind::NoHandler},

        // File: trace files, trace information, directories, floppy.
        {57601, "OnFileOpen", nullptr, kMenu},
        {57600, "OnCloseAll", nullptr, kMenu},
        {32859, "OnCloseTrace0", nullptr, kMenu},
        {32860, "OnCloseTrace1", nullptr, kMenu},
        {32861, "OnCloseTrace2", nullptr, kMenu},
        {32862, "OnCloseTrace3", nullptr, kMenu},
        {33116, "OnFileRevision10", nullptr, kMenu},
        {33117, "OnFileRevision11", nullptr, kMenu},
        {57603, "OnFileSave", nullptr, kMenu},
        {57604, "OnFileSaveAs", nullptr, kMenu},
        {33012, "OnDeleteFiles", nullptr, kMenu},
        {32770, "OnDeleteTrace", nullptr, kMenu},
        {32899, "OnDeleteDirectory", nullptr, kMenu},
        {32898, "OnCreateDirectory", nullptr, kMenu},
        {33077, "OnFormatHighDensity", nullptr, kMenu},
        {33078, "OnFormatDoubleDensity", nullptr, kMenu},
        {33009, "OnCopyTraces", nullptr, kMenu},
        {33052, "OnViewTraceInfo", &C::OnTraceInfo, kMenu},
        {33053, "OnTraceInfoCableId", &C::OnTraceInfo, kMenu},
        {33054, "OnTraceInfoFiberId", &C::OnTraceInfo, kMenu},
        {33055, "OnTraceInfoOrigLoc", &C::OnTraceInfo, kMenu},
        {33056, "OnTraceInfoTermLoc", &C::OnTraceInfo, kMenu},
        {33057, "OnTraceInfoOperator", &C::OnTraceInfo, kMenu},

        // File: printing.
        {57607, "OnPrintCurrent", &C::OnPrintCurrent, kMenu},
        {32941, "OnPrintAllLoaded", &C::OnPrintAllLoaded, kMenu},
        {32903, "OnPrintMultiple", &C::OnPrintMultiple, kMenu},
        {32773, "OnPrintDirectory", &C::OnPrintDirectory, kMenu},
        {32942, "OnCancelPrint", &C::OnCancelPrint, kMenu},
        {33083, "OnPrintManual", &C::OnPrintManual, kMenu},
        {33037, "OnPrintLayoutTrace", &C::OnPrintLayoutTrace, kMenu},
        {33039, "OnPrintLayoutEvents", &C::OnPrintLayoutEvents, kMenu},
        {33038, "OnPrintLayoutMarkers", &C::OnPrintLayoutMarkers, kMenu},
        {33041, "OnPrintLayoutParameters", &C::OnPrintLayoutParameters, kMenu},
        {33040, "OnPrintLayoutLogo", &C::OnPrintLayoutLogo, kMenu},
        {33043, "OnPaperA4", &C::OnPaperA4, kMenu},
        {33044, "OnPaperLetter", &C::OnPaperLetter, kMenu},

        // View: display modes, event bar, line style, colours, grid, current
        // trace, offsets.
        {32772, "OnViewTrace", nullptr, kMenu},
        {32783, "OnViewEventTable", nullptr, kMenu},
        {32896, "OnViewReturnLossChart", nullptr, kMenu},
        {32897, "OnEventBar", nullptr, kMenu},
        {32870, "OnGrid", nullptr, kMenu},
        {32867, "OnLineSolid", nullptr, kMenu},
        {32868, "OnLineDotted", nullptr, kMenu},
        {32881, "OnTraceColor1", nullptr, kMenu},
        {32882, "OnTraceColor2", nullptr, kMenu},
        {32883, "OnTraceColor3", nullptr, kMenu},
        {32884, "OnTraceColor4", nullptr, kMenu},
        {32885, "OnTraceColor5", nullptr, kMenu},
        {32886, "OnTraceColor6", nullptr, kMenu},
        {32887, "OnTraceColor7", nullptr, kMenu},
        {32888, "OnTraceColor8", nullptr, kMenu},
        {32851, "OnCurrentTrace0", nullptr, kMenu},
        {32852, "OnCurrentTrace1", nullptr, kMenu},
        {32853, "OnCurrentTrace2", nullptr, kMenu},
        {32854, "OnCurrentTrace3", nullptr, kMenu},
        {32937, "OnAdjustLevel", nullptr, kMenu},
        {33069, "OnClearAdjustLevel", nullptr, kMenu},
        {32815, "OnCenterTrace", nullptr, kMenu},
        {33112, "OnSetHorizontalOffset", nullptr, kMenu},
        {33113, "OnClearHorizontalOffset", nullptr, kMenu},
        {33109, "OnEventsBeforeOffset", nullptr, kMenu},

        // Config: easy mode, languages, time, units, labels, storage,
        // printers, power-on setting, user keys, interfaces.
        {32880, "OnEnableEasyMode", &C::OnEnableEasyMode, kMenu},
        {33005, "OnLanguageEnglish", &C::OnLanguage, kMenu},
        {33006, "OnLanguageGerman", &C::OnLanguage, kMenu},
        {33089, "OnLanguageFrench", &C::OnLanguage, kMenu},
        {33087, "OnLanguageSpanish", &C::OnLanguage, kMenu},
        {33090, "OnLanguageItalian", &C::OnLanguage, kMenu},
        {33096, "OnLanguageChinese", &C::OnLanguage, kMenu},
        {33091, "OnLanguageCzech", &C::OnLanguage, kMenu},
        {33099, "OnLanguagePolish", &C::OnLanguage, kMenu},
        {33088, "OnLanguagePortuguese", &C::OnLanguage, kMenu},
        {33104, "OnLanguageTurkish", &C::OnLanguage, kMenu},
        {32808, "OnDateTime", &C::OnDateTime, kMenu},
        {32930, "OnUnitMeter", &C::OnUnitMeter, kMenu},
        {32931, "OnUnitFeet", &C::OnUnitFeet, kMenu},
        {32929, "OnUnitMiles", &C::OnUnitMiles, kMenu},
        {33050, "OnTraceInfoLabel0", &C::OnTraceInfo, kMenu},
        {33046, "OnTraceInfoLabel1", &C::OnTraceInfo, kMenu},
        {33047, "OnTraceInfoLabel2", &C::OnTraceInfo, kMenu},
        {33048, "OnTraceInfoLabel3", &C::OnTraceInfo, kMenu},
        {33049, "OnTraceInfoLabel4", &C::OnTraceInfo, kMenu},
        {32849, "OnStorageHardDisk", &C::OnStorageHardDisk, kMenu},
        {32848, "OnStorageFloppy", &C::OnStorageFloppy, kMenu},
        {33115, "OnLoadMarkerZoom", &C::OnLoadMarkerZoom, kMenu},
        {32989, "OnInternalPrinter", &C::OnInternalPrinter, kMenu},
        {32990, "OnExternalPrinter", &C::OnExternalPrinter, kMenu},
        {33060, "OnSetupExternalPrinter", &C::OnSetupExternalPrinter, kMenu},
        {33082, "OnPowerOnSetting", &C::OnPowerOnSetting, kMenu},
        {33080, "OnAssignUserKeys", &C::OnAssignUserKeys, kMenu},
        {33081, "OnUnassignUserKeys", &C::OnUnassignUserKeys, kMenu},
        {32840, "OnRemoteQMIB", &C::OnRemoteQMIB, kMenu},
        {32841, "OnRemoteSerialB", &C::OnRemoteSerialB, kMenu},
        {33061, "OnSerialASettings", &C::OnSerialASettings, kMenu},
        {33062, "OnSerialBSettings", &C::OnSerialBSettings, kMenu},
        {32925, "OnBusAddress", &C::OnBusAddress, kMenu},
        {33085, "OnLanSettings", &C::OnLanSettings, kMenu},
        {33086, "OnModemSetup", &C::OnModemSetup, kMenu},

        // Config: macros, self-test, about.
        {32995, "OnStartRecording", nullptr, kMenu},
        {32996, "OnStopRecording", nullptr, kMenu},
        {32992, "OnPlayMacro", nullptr, kMenu},
        {32993, "OnHaltMacro", nullptr, kMenu},
        {32994, "OnStopMacro", nullptr, kMenu},
        {33067, "OnCopyMacros", nullptr, kMenu},
        {33068, "OnDeleteMacros", nullptr, kMenu},
        {33084, "OnSelftest", nullptr, kMenu},
        {32997, "OnAbout", nullptr, kMenu},

        // Accelerators that reach no handler of the frame.
        {33058, "", nullptr, Kind::NoHandler},
        {189, "", nullptr, Kind::NoHandler},
        {190, "", nullptr, Kind::NoHandler},
        {191, "", nullptr, Kind::NoHandler},
        {192, "", nullptr, Kind::NoHandler},
        {193, "", nullptr, Kind::NoHandler},
        {122, "", nullptr, Kind::NoHandler},
        {109, "", nullptr, Kind::NoHandler},
        {108, "", nullptr, Kind::NoHandler},
        {107, "", nullptr, Kind::NoHandler},
        {106, "", nullptr, Kind::NoHandler},
        {102, "", nullptr, Kind::NoHandler},
        {103, "", nullptr, Kind::NoHandler},
        {101, "", nullptr, Kind::NoHandler},
        {113, "", nullptr, Kind::NoHandler},
        {114, "", nullptr, Kind::NoHandler},
        {111, "", nullptr, Kind::NoHandler},
        {110, "", nullptr, Kind::NoHandler},
    };
    // The reference is what lets FindCommand hand out addresses of rows. Were the table returned
    // by value, the loop there would walk a temporary copy and the pointer it returns would dangle
    // as soon as the function ended.
    return table;
}

// Looks an id up among menu, knob and accelerator commands alike, since they share one table and
// one number space. There are three outcomes to tell apart. 115 gives a Knob row with a member to
// run. 32934 gives a Menu row whose member is null. 33058 gives a NoHandler row, which also has a
// null member and an empty name. A non-null result therefore means only that the id is listed, and
// a caller has to look at the kind and the member before it calls through the row. The row belongs
// to the table and must not be deleted.
const CMainFrame::Command* CMainFrame::FindCommand(uint32_t id)
{
    // The search is linear because the rows are in menu order, not sorted by id: 32768 comes
    // before 115, for example. A binary search would need the table sorted first. Binding by
    // reference matters as well, because the address of the loop variable is returned.
    for (const Command& c : CommandTable()) {
        // The first match ends the search, so with a duplicate id the later row would be dead
        // without any message. A new row therefore needs an id not used in any group, the
        // accelerator rows at the end included.
        if (c.id == id)
            return &c;
    }
    // Reached for an id that has no row at all, such as 0. This differs from a NoHandler row,
    // which says that the id is known but the frame does nothing with it, so the pointer has to be
    // tested before the row is read.
    return nullptr;
}

// Each row gives a virtual key or a character, with 0 in the field not used, and then the command
// id. The key rows for F2 to F7 count up from kF1, which relies on consecutive function key codes:
// kF1 + 1 is F2 and kF1 + 6 is F7. The ids follow no such rule, as F1 sends 33058, F2 to F6 send
// 189 to 193 and F7 sends 122, so they cannot be computed from the key. Letters are listed in
// lower case only; a capital 'A' has no row of its own.
const std::vector<CMainFrame::Accelerator>& CMainFrame::AcceleratorTable()
{
    // Virtual keys without Alt, Ctrl or Shift; the characters as typed.
    static const std::vector<Accelerator> table = {
        {vk::kUp, 0, 115},           {vk::kDown, 0, 117},         {vk::kPrior, 0, 32939},
        {vk::kNext, 0, 32940},       {vk::kReturn, 0, 116},       {vk::kF1, 0, 33058},
        {vk::kF1 + 1, 0, 189},       {vk::kF1 + 2, 0, 190},       {vk::kF1 + 3, 0, 191},
        {vk::kF1 + 4, 0, 192},       {vk::kF1 + 5, 0, 193},       {vk::kF1 + 6, 0, 122},
        {0, '2', 109}, {0, '4', 108}, {0, '6', 107}, {0, '8', 106}, {0, 'a', 102}, {0, 'f', 103},
        {0, 'n', 101}, {0, 'p', 113}, {0, 'r', 114}, {0, 's', 111}, {0, 't', 110},
    };
    // Every id listed here also has a row in CommandTable, so FindCommand returns a row for each
    // accelerator. Only the five for up, down, page up, page down and return lead to a member, the
    // knob ones; the other eighteen end in NoHandler rows. A new key needs its id in both tables,
    // or its lookup gives null.
    return table;
}
