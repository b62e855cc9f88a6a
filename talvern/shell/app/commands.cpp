// The frame's command table: every menu and accelerator command id with the
// frame's member that carries it out. A null member belongs to a part of the
// program that is not built yet: the command acknowledges the knob and
// beeps. Ids of the Events popup and of the accelerators the frame has no
// handler for reach nothing.
#include "talvern/shell/app/mainframe.h"

#include "talvern/shell/keymap.h"

namespace {

using Kind = CMainFrame::CommandKind;
using C = CMainFrame;

// Short form of the kind that most rows carry, which leaves the exceptions easy to spot. The five
// knob rows spell out Kind::Knob, the event table lock and the two file revision rows
// Kind::MenuNoAck, and the rows without a member Kind::NoHandler. The kind is separate from the
// member, so a new row needs both chosen: picking kMenu out of habit for a command that belongs to
// one of the other groups still compiles.
constexpr Kind kMenu = Kind::Menu;

}  // namespace

// Hands out the one shared list of commands that FindCommand searches. A row gives the id, a name,
// the member to call and the kind. The name identifies the command and not the member: 33052 to
// 33057 and the five label ids share OnTraceInfo, and the ten language ids share OnLanguage, yet
// each row has its own name. A shared member gets no id through its row. OnLanguage reads
// m_CurrentCommand instead, so that field must hold the id of the command being carried out before
// the member is called, or the wrong language or none is chosen.
const std::vector<CMainFrame::Command>& CMainFrame::CommandTable()
{
    // Built on the first call and kept until the program ends; later calls cost nothing. An id may
    // stand in one row only, because the search stops at the first match and a second row with the
    // same id would never be reached. Apart from that the order of the rows has no effect, so the
    // grouping is free to follow the menus. A member that is null always comes with an empty name
    // and Kind::NoHandler here; keep the three together in a new row, so that the kind and the
    // pointer never disagree.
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
        {32934, "OnOptimizeResolution", &C::OnOptimizeResolution, kMenu},
        {32935, "OnOptimizeDynamic", &C::OnOptimizeDynamic, kMenu},
        {32936, "OnOptimizeLinearity", &C::OnOptimizeLinearity, kMenu},
        {32980, "OnOptimizeStandard", &C::OnOptimizeStandard, kMenu},
        {33071, "OnOptimizeMode5", &C::OnOptimizeMode5, kMenu},
        {32788, "OnRefractiveIndexTotal", &C::OnRefractiveIndexTotal, kMenu},
        {33000, "OnRefractiveIndexPartial", &C::OnRefractiveIndexPartial, kMenu},
        {32823, "OnScatterTotal", &C::OnScatterTotal, kMenu},
        {32999, "OnScatterPartial", &C::OnScatterPartial, kMenu},
        {32838, "OnModeAveraging", &C::OnModeAveraging, kMenu},
        {32839, "OnModeRefresh", &C::OnModeRefresh, kMenu},
        {33013, "OnContinueMeasurement", &C::OnContinueMeasurement, kMenu},
        {33010, "OnModeReflChart", &C::OnModeReflChart, kMenu},
        {33014, "OnModeContinuousWave", &C::OnModeContinuousWave, kMenu},
        {32987, "OnThresholdNonReflective", &C::OnThresholdNonReflective, kMenu},
        {32988, "OnThresholdReflective", &C::OnThresholdReflective, kMenu},
        {33100, "OnThresholdFiberEnd", &C::OnThresholdFiberEnd, kMenu},
        {33066, "OnFrontConnectorThreshold", &C::OnFrontConnectorThreshold, kMenu},
        {32950, "OnRecallSettings", &C::OnRecallSettings, kMenu},
        {32946, "OnStoreSetting", &C::OnStoreSetting, kMenu},
        {33064, "OnCopySettings", &C::OnCopySettings, kMenu},
        {33065, "OnDeleteSettings", &C::OnDeleteSettings, kMenu},

        // Analysis: events, comments, landmarks, loss analyses, two-trace
        // operations, scan, lock, read-out modes.
        {32982, "OnAddNonReflectiveEvent", &C::OnAddNonReflectiveEvent, kMenu},
        {32983, "OnAddReflectiveEvent", &C::OnAddReflectiveEvent, kMenu},
        {33101, "OnDeclareEndEvent", &C::OnDeclareEndEvent, kMenu},
        {32986, "OnDeleteEvent", &C::OnDeleteEvent, kMenu},
        {33107, "OnEventComment", &C::OnEventComment, kMenu},
        {33108, "OnDeleteEventComment", &C::OnDeleteEventComment, kMenu},
        {33021, "OnLandmarkAddModify", &C::OnLandmarkAddModify, kMenu},
        {33023, "OnLandmarkDelete", &C::OnLandmarkDelete, kMenu},
        {33024, "OnLandmarkDeleteAll", &C::OnLandmarkDeleteAll, kMenu},
        {32799, "OnAnalyseInsertionLoss", &C::OnAnalyseInsertionLoss, kMenu},
        {32893, "OnAnalyseReflectanceLoss", &C::OnAnalyseReflectanceLoss, kMenu},
        {32796, "OnReadOutTwoPointLoss", &C::OnReadOutTwoPointLoss, kMenu},
        {32871, "OnReadOutTwoPointAttenuation", &C::OnReadOutTwoPointAttenuation, kMenu},
        {32797, "OnReadOutLsaAttenuation", &C::OnReadOutLsaAttenuation, kMenu},
        {33114, "OnReadOutReturnLoss", &C::OnReadOutReturnLoss, kMenu},
        {32803, "OnSubtractMeasurements", &C::OnSubtractMeasurements, kMenu},
        {32082, "OnTwoWayMeasurement", &C::OnTwoWayMeasurement, kMenu},
        {32801, "OnScanTrace", &C::OnScanTrace, kMenu},
        {33103, "OnLockEventTable", &C::OnLockEventTable, Kind::MenuNoAck},

        // Events popup: the soft keys never open it, the frame has no handler.
        {32789, "", nullptr, Kind::NoHandler},
        {32791, "", nullptr, Kind::NoHandler},
        {32792, "", nullptr, Kind::NoHandler},
        {32894, "", nullptr, Kind::NoHandler},
        {32793, "", nullptr, Kind::NoHandler},

        // File: trace files, trace information, directories, floppy.
        {57601, "OnFileOpen", &C::OnFileOpen, kMenu},
        {57600, "OnCloseAll", &C::OnCloseAll, kMenu},
        {32859, "OnCloseTrace0", &C::OnCloseTrace0, kMenu},
        {32860, "OnCloseTrace1", &C::OnCloseTrace1, kMenu},
        {32861, "OnCloseTrace2", &C::OnCloseTrace2, kMenu},
        {32862, "OnCloseTrace3", &C::OnCloseTrace3, kMenu},
        {33116, "OnFileRevision10", &C::OnFileRevision10, Kind::MenuNoAck},
        {33117, "OnFileRevision11", &C::OnFileRevision11, Kind::MenuNoAck},
        {57603, "OnFileSave", &C::OnFileSave, kMenu},
        {57604, "OnFileSaveAs", &C::OnFileSaveAs, kMenu},
        {33012, "OnDeleteFiles", &C::OnDeleteFiles, kMenu},
        {32770, "OnDeleteTrace", &C::OnDeleteTrace, kMenu},
        {32899, "OnDeleteDirectory", &C::OnDeleteDirectory, kMenu},
        {32898, "OnCreateDirectory", &C::OnCreateDirectory, kMenu},
        {33077, "OnFormatHighDensity", &C::OnFormatHighDensity, kMenu},
        {33078, "OnFormatDoubleDensity", &C::OnFormatDoubleDensity, kMenu},
        {33009, "OnCopyTraces", &C::OnCopyTraces, kMenu},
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
        {32772, "OnViewTrace", &C::OnViewTrace, kMenu},
        {32783, "OnViewEventTable", &C::OnViewEventTable, kMenu},
        {32896, "OnViewReturnLossChart", &C::OnViewReturnLossChart, kMenu},
        {32897, "OnEventBar", &C::OnEventBar, kMenu},
        {32870, "OnGrid", &C::OnGrid, kMenu},
        {32867, "OnLineSolid", &C::OnLineSolid, kMenu},
        {32868, "OnLineDotted", &C::OnLineDotted, kMenu},
        {32881, "OnTraceColor1", &C::OnTraceColor1, kMenu},
        {32882, "OnTraceColor2", &C::OnTraceColor2, kMenu},
        {32883, "OnTraceColor3", &C::OnTraceColor3, kMenu},
        {32884, "OnTraceColor4", &C::OnTraceColor4, kMenu},
        {32885, "OnTraceColor5", &C::OnTraceColor5, kMenu},
        {32886, "OnTraceColor6", &C::OnTraceColor6, kMenu},
        {32887, "OnTraceColor7", &C::OnTraceColor7, kMenu},
        {32888, "OnTraceColor8", &C::OnTraceColor8, kMenu},
        {32851, "OnCurrentTrace0", &C::OnCurrentTrace0, kMenu},
        {32852, "OnCurrentTrace1", &C::OnCurrentTrace1, kMenu},
        {32853, "OnCurrentTrace2", &C::OnCurrentTrace2, kMenu},
        {32854, "OnCurrentTrace3", &C::OnCurrentTrace3, kMenu},
        {32937, "OnAdjustLevel", &C::OnAdjustLevel, kMenu},
        {33069, "OnClearAdjustLevel", &C::OnClearAdjustLevel, kMenu},
        {32815, "OnCenterTrace", &C::OnCenterTrace, kMenu},
        {33112, "OnSetHorizontalOffset", &C::OnSetHorizontalOffset, kMenu},
        {33113, "OnClearHorizontalOffset", &C::OnClearHorizontalOffset, kMenu},
        {33109, "OnEventsBeforeOffset", &C::OnEventsBeforeOffset, kMenu},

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
        {32995, "OnStartRecording", &C::OnStartRecording, kMenu},
        {32996, "OnStopRecording", &C::OnStopRecording, kMenu},
        {32992, "OnPlayMacro", &C::OnPlayMacro, kMenu},
        {32993, "OnHaltMacro", &C::OnHaltMacro, kMenu},
        {32994, "OnStopMacro", &C::OnStopMacro, kMenu},
        {33067, "OnCopyMacros", &C::OnCopyMacros, kMenu},
        {33068, "OnDeleteMacros", &C::OnDeleteMacros, kMenu},
        {33084, "OnSelftest", &C::OnSelftest, kMenu},
        {32997, "OnAbout", &C::OnAbout, kMenu},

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
    // The list is const and is never changed after it is built, so its rows do not move.
    // References to the list and pointers to single rows therefore stay good for as long as the
    // program runs, and a caller may keep them without copying.
    return table;
}

// Looks a command up by its id and gives back a pointer to its row, owned by the table. There are
// two ways to find nothing to call, and a caller has to tell them apart. An id such as 999 has no
// row and yields null. An id such as 33058 does have a row, so the pointer is valid, but the
// member in it is null and the kind is Kind::NoHandler. Testing the returned pointer alone is thus
// not enough before calling through the member.
const CMainFrame::Command* CMainFrame::FindCommand(uint32_t id)
{
    // The loop variable must stay a reference. With a copy the address returned below would be
    // that of a local which is gone on return. The scan is linear from the top: 32768 is found at
    // the first row, 110 only after all the others, which does not matter at the rate at which
    // keys and menu items arrive.
    for (const Command& c : CommandTable()) {
        // Only an exact match counts; there are no ranges. Neighbouring ids that do similar work,
        // such as 32859 to 32862 for closing traces 0 to 3, each need a row of their own, and
        // leaving one out makes just that command unknown.
        if (c.id == id)
            return &c;
    }
    // An unknown id is an ordinary result and not an error, so nothing is reported here. The
    // caller decides what to do with it and must test for null before reading the row.
    return nullptr;
}

// Maps keys to command ids, which then go through the command table like those of the menus. A row
// uses either its first field, a virtual key, or its second, a character, and leaves the other at
// 0. Up gives 115, whose row names OnKnobUp; Return gives 116 and so OnKnobPush. The function keys
// count on from kF1, so kF1 + 5 is F6 with 193, while kF1 + 6, F7, breaks the run with 122. Each
// id listed here also has a row in CommandTable, and a new key needs one too, or FindCommand
// returns null for it.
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
    // Whoever searches these rows has to skip the field that is 0. A key press without a
    // character, compared by character alone, would match the very first row and turn the knob up.
    // The letters are listed in lower case only, so a typed 'A' is not the same entry as 'a'. As
    // with the commands, the list lives until the program ends and its rows stay in place.
    return table;
}
