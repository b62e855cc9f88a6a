// The frame's trace-file commands: open (with the load into the current slot
// and its markers and zoom), close one or all slots, make a slot current,
// the trace-file revision, save and save as, the file dialogs (delete, copy,
// folders, settings files) and the floppy format.
#include "talvern/shell/app/mainframe.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/fileseldia.h"
#include "talvern/dialogs/multiseldia.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/dialogs/tracelistdia.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/overview.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/formattool.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/uiclock.h"

#include <chrono>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kHelpCloseTrace = 1000000103;
constexpr uint32_t kHelpSaveAs = 1000000102;
constexpr uint32_t kHelpOpen = 1000000186;
constexpr uint32_t kHelpCurrentTrace = 1000000091;
constexpr uint32_t kHelpDeleteTrace = 1000000187;   // also the copy of traces
constexpr uint32_t kHelpDirectory = 1000000107;
constexpr uint32_t kHelpRecallSettings = 1000000055;
constexpr uint32_t kNoHelpTopic = 0;
constexpr uint32_t kCmdLockEventTable = 33103;
constexpr uint32_t kCmdRevision10 = 33116;
constexpr uint32_t kCmdRevision11 = 33117;
constexpr int kRevision10 = 10;
constexpr int kRevision11 = 11;
constexpr std::chrono::milliseconds kCloseAllPause{50};
// LoadTrace multiplies this by the slot number, so slots 0 to 3 get 0, -1000, -2000 and -3000 and
// their traces do not lie on top of each other.
constexpr int16_t kSlotOffsetStep = -1000;
constexpr char kTraceFolder[] = "C:\\QM6203\\TRACES\\";
constexpr char kFloppyFolder[] = "A:\\";
constexpr char kSettingsFolder[] = "C:\\QM6203\\CONFIG\\";
constexpr char kMacroFolder[] = "C:\\QM6203\\MACROS\\";
// The file dialogs' categories: which hard-disk folder they fall back to.
constexpr uint32_t kCategorySettings = 1;
constexpr uint32_t kCategoryMacros = 2;
constexpr uint32_t kHelpPlayMacro = 1000000046;
constexpr uint32_t kHelpCopyMacros = 1000000253;
constexpr uint32_t kHelpDeleteMacros = 1000000293;
constexpr char kUnnamed[] = "UNNAMED.SOR";
// The first refractive-index record of an older file kept its fields on
// four-byte places; such values are out of reach of the newer layout.
constexpr uint32_t kMaxRefractiveIndex = 200000;
constexpr uint32_t kMaxScatterCoefficient = 80000;
// LoadTrace replaces this state with averaging after a load.
constexpr uint8_t kMeasStateNine = 9;
// The whole-trace zoom window of a load into another range.
constexpr Zooming_st kWholeTraceZoom{0, 40535, 0, 1};

COtdrApp* App()
{
    return GetOtdrApp();
}

// More than a question: a running measurement also raises the error message here, so callers
// simply return when the answer is true.
bool MeasurementRuns()
{
    if (CMeasParameters().MeasurementStarted() == 0)
        return false;
    GenerateError(phrase::kErrMeasuring);
    return true;
}

void StopScan()
{
    if (COtdrApp* app = App())
        if (app->m_pCommunicate)
            app->m_pCommunicate->StopScan();
}

storage_devices Device()
{
    return CurrentStorageDevice();
}

// Gives the root for trace files only. The settings and macro dialogs choose between their own
// hard-disk folder and the floppy.
std::string RootOf(storage_devices device)
{
    return device == STORAGE_HARDDISK ? kTraceFolder : kFloppyFolder;
}

std::string StoredPath(storage_devices device)
{
    // Zero-filled, so the result is an empty path if nothing is written into it.
    char path[256] = {};
    CioHandle().GetCurrentPath(path, device);
    return path;
}

// The dialog with its three handlers over the top context.
void PushDialog(QWidget* dialog, CSKeyHandler* softKeys, CRPGHandler* knob)
{
    if (COtdrApp* app = App())
        app->m_DialogStack.Push(dialog, softKeys, new CDummyHKeyHandler, knob);
}

void PushTraceCategory()
{
    // Category 0 is the trace files; settings and macros use 1 and 2. Callers set it before they
    // create the dialog.
    if (COtdrApp* app = App())
        app->m_FileCategory = 0;
}

// Copies between the category's hard-disk folder and the floppy, from the
// current device's side to the other.
void PushCopyFiles(uint32_t category, const char* hardDiskFolder)
{
    COtdrApp* app = App();
    if (!app)
        return;
    app->m_FileCategory = category;
    const bool hardDisk = Device() == STORAGE_HARDDISK;
    PushDialog(new CCopyFilesDia(hardDisk ? hardDiskFolder : kFloppyFolder, std::string(),
                                 hardDisk ? kFloppyFolder : hardDiskFolder, std::string()),
               new CMultiSKeyHandler(1), new CSMultiListRPGHandler);
}

void PushDeleteFiles(uint32_t category, const char* folder, const std::string& path)
{
    // The folder comes from the caller and the current storage device is not asked, unlike in
    // PushCopyFiles.
    COtdrApp* app = App();
    if (!app)
        return;
    app->m_FileCategory = category;
    PushDialog(new CDeleteFilesDia(folder, path), new CMultiSKeyHandler(1), new CSMultiListRPGHandler);
}

}  // namespace

// --- load --------------------------------------------------------------------------

int32_t CMainFrame::LoadTrace(const char* path)
{
    // Loads a file into the current slot and returns 1, or 0 if the load fails or there is no
    // application. The old range, display settings and markers are read before the load replaces
    // them, then one of three ways sets the zoom, and the current-trace event signalled at the end
    // redraws the rest.
    COtdrApp* app = App();
    if (!app)
        return 0;
    CMeasParameters params;
    CDisplayData display;
    CDataObject data;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());

    m_pTraceView->GetTraceWnd().m_plots[slot].SetVerticalOffset(static_cast<int16_t>(kSlotOffsetStep * slot));

    // These three values of the working copy are overwritten by the load and must be read first.
    // They tell afterwards whether the file has another range.
    const uint32_t sampleDistance = params.GetSampleDistance(0, -1);
    const int32_t start = params.GetStartValue(-1);
    const uint32_t stop = params.GetStopValue(-1);
    Display_st kept{};
    // Kept for a file of the same range, which then appears with the zoom and markers of the trace
    // it replaces.
    display.GetDisplaySettings(&kept, slot);
    int32_t markers[COtdrApp::kSavedMarkers] = {};
    app->SaveAnalysisMarkerPositions(markers, slot);
    app->SaveAnalysisMarkerPositions(app->m_SavedAnalysisMarkers, slot);

    if (data.Load(path, 0) != 0)
        return 0;

    // A change in one value is enough, as in the test OnTraceDataEvent makes for a measurement.
    const bool parametersChanged = params.GetSampleDistance(0, -1) != sampleDistance ||
                                   params.GetStartValue(-1) != start || params.GetStopValue(-1) != stop;

    RefIndex_st sectors[kNumSectors] = {};
    if (params.GetRefIndexes(sectors, slot) == 0) {
        RefIndex_st& first = sectors[0];
        // Values equal to the limits still pass. Only a record beyond one of them is read again
        // with the older layout, and only in sector 0; the remaining sectors are written back as
        // they were read.
        if (first.refractiveIndex > kMaxRefractiveIndex || first.scatterCoefficient > kMaxScatterCoefficient) {
            unsigned char raw[sizeof(RefIndex_st)];
            // The bytes are copied out first because the fields are rewritten in the same memory
            // they are read from. Without the copy, setting startPosition could destroy bytes that
            // a later field still needs.
            std::memcpy(raw, &first, sizeof raw);
            uint16_t sampleMetres = 0;
            std::memcpy(&first.startIndex, raw + 0, 2);
            std::memcpy(&first.startPosition, raw + 4, 4);
            std::memcpy(&first.refractiveIndex, raw + 8, 4);
            std::memcpy(&first.scatterCoefficient, raw + 12, 4);
            std::memcpy(&sampleMetres, raw + 16, 2);
            // The older record counts in units a thousand times larger, in two bytes: a stored 2
            // becomes 2000. Widening before the multiplication keeps 65535 in range as 65535000.
            first.sampleDistance = uint32_t{sampleMetres} * 1000u;
            params.SetRefIndexes(sectors, slot);
        }
    }

    // Taken before the context is popped and the settings change, for the decision in the
    // changed-range branch below.
    const display_mode mode = display.GetDisplayMode();
    app->m_DialogStack.Pop(1);
    display.SetAuxiliaryWindows(1);
    // The read-out mode goes to the model, the menu and the frame one after the other, because its
    // event is reset further down and will not spread it.
    display.SetABReadOut(static_cast<AB_readoutmode>(1));
    app->GetPopupMenus().CheckABReadOut(1);
    SetABReadOutMode(1);
    display.SetDottedLines(0, -1);
    display.SetAutoOffset(1);

    // Only these two spellings mark a template: the table stays as it is.
    const std::string file = path;
    const bool isTemplate = file.find(".TPL") != std::string::npos || file.find(".tpl") != std::string::npos;
    app->GetPopupMenus().CheckEventTableLocked(isTemplate ? 1 : 0);
    app->SetMenuCheck(kCmdLockEventTable, isTemplate ? 1 : 0);
    // The locked state is what keeps a template's events when the next measurement starts. For any
    // other file the table is marked as outdated.
    if (app->m_pScanTrace)
        app->m_pScanTrace->SetEvTabState(isTemplate ? EVTAB_LOCKED : EVTAB_OUTDATED,
                                         -1);

    CDevIniData ini;
    // There are three ways. With the load-zoom setting, the file's own markers and zoom are used;
    // otherwise another range shows the whole trace without analysis, and the same range gets back
    // what was on screen before.
    if (ini.GetLoadZoom()) {
        RestoreMarkerZoom();
    } else if (parametersChanged) {
        m_pOverview->ResetMarkerColumns();
        // The charts give way to the trace display, while an open event table stays.
        if (mode != DISPLAY_TRACE && mode != DISPLAY_EVENT_TABLE)
            app->SetDisplayMode(DISPLAY_TRACE);
        if (display.GetDisplayMode() == DISPLAY_TRACE)
            display.SetxScaleMode(XSCALE_FULL);
        CMarkerData marks;
        // The display and all three markers get the whole-trace window. A window left at one
        // marker would bring back a section of the old range as soon as that marker became active.
        display.SetZoomingInfo(&kWholeTraceZoom, -1);
        marks.SetZoomA(&kWholeTraceZoom, -1);
        marks.SetZoomB(&kWholeTraceZoom, -1);
        marks.SetZoomC(&kWholeTraceZoom, -1);
        display.SetAnalysisMode(ANALYSIS_NONE);
    } else {
        // The settings were read from the slot and go back into the working copy, which is what
        // the display uses.
        display.SetDisplaySettings(&kept, -1);
        app->RestoreAnalysisMarkers(markers);
        app->RestoreAnalysisMarkers(app->m_SavedAnalysisMarkers);
    }

    app->SetAnalysisMode(1);
    if (params.GetMeasurementState(-1) == kMeasStateNine) {
        // Changed in the working copy and in the slot, so that selecting the slot again does not
        // bring the old state back.
        params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
        params.SetMeasurementState(MEAS_STATE_AVERAGING, slot);
    }
    // Drops the signals of the changes made above. kWaitCurrentTrace is not in the list, since its
    // row has to run after this method.
    for (WaitIndex w : {kWaitZoom, kWaitZoomMode, kWaitActiveMarker, kWaitAutoMeas, kWaitLossAttMode, kWaitAnalysis})
        app->ResetWaitEvent(w);
    // The analysis windows placed so far are the replaced trace's: the new
    // current trace gets its own (the current-trace event places them).
    m_pTraceView->ClearAnalysisMarkerPlacement();
    // The slot is already the current one; the call is made for the event it signals, so it must
    // come after the resets.
    data.SetCurrentTrace(static_cast<uint16_t>(slot));
    return 1;
}

void CMainFrame::RestoreMarkerZoom()
{
    // Rebuilds markers, analysis and zoom from the marker record stored with the slot. If the
    // record holds an analysis, marker C becomes active and takes over the place and zoom of the
    // marker that was active in the file.
    COtdrApp* app = App();
    if (!app)
        return;
    CMeasParameters params;
    CMarkerData marks;
    CDisplayData display;
    CTraceHandle traces;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    RefIndex_st sectors[kNumSectors] = {};
    params.GetRefIndexes(sectors, slot);
    CLengthInfo scale;
    scale.Init(params.GetStartValue(slot), static_cast<int32_t>(params.GetStopValue(slot)), traces.GetNumPoints(slot),
               sectors);
    Marker_st record{};
    // Leaves before anything has been changed if the slot has no marker record.
    if (marks.GetMarker(&record, slot) != 0)
        return;
    int active = record.activeMarker;
    // The stored code is 1 to 4. Any other value, such as 0 or 9, is taken as 1, which gives index
    // 0 further down.
    if (active < 1 || active > 4)
        active = 1;

    display.SetAnalysisMode(ANALYSIS_NONE);
    m_pTraceView->ClearAnalysisMarkerSelection();
    // -1 means that no analysis was found. Otherwise it holds the zero-based index of the marker
    // that was active in the file.
    int remembered = -1;
    const SpliceMarker_st& s = record.splice;
    const ReflexMarker_st& r = record.reflex;
    const bool spliceSet = s.beforeStart || s.beforeEnd || s.afterStart || s.afterEnd;
    const bool reflexSet = r.start || r.end || r.peak;
    // Exactly one kind of analysis must have a nonzero index. With both or neither, the analysis
    // stays off and both parts of the record are cleared before it is written back.
    if (spliceSet && !reflexSet) {
        remembered = active - 1;
        display.SetAnalysisMode(ANALYSIS_SPLICE);
        active = 3;
        const uint16_t i[4] = {s.beforeStart, s.beforeEnd, s.afterStart, s.afterEnd};
        // The splice positions take places 0 to 3 of the saved markers, and the reflex positions
        // places 4 to 6. RestoreAnalysisMarkers is given the same array, so the places must not be
        // mixed up.
        for (int k = 0; k < 4; ++k)
            app->m_SavedAnalysisMarkers[k] = scale.GetPositionFromIndex(i[k]);
    } else if (reflexSet && !spliceSet) {
        remembered = active - 1;
        display.SetAnalysisMode(ANALYSIS_REFLEX);
        active = 3;
        const uint16_t i[3] = {r.start, r.end, r.peak};
        for (int k = 0; k < 3; ++k)
            app->m_SavedAnalysisMarkers[4 + k] = scale.GetPositionFromIndex(i[k]);
    } else {
        record.splice = {};
        record.reflex = {};
    }
    record.activeMarker = static_cast<mrkr_state>(active);
    // For example, a file with active code 2 and splice indexes gives remembered 1 and active 3: C
    // takes the index and zoom window of marker 1, which also becomes the display's window. A
    // remembered value of 2 already is C, so nothing needs copying.
    if (remembered == 0 || remembered == 1) {
        record.markers[2] = record.markers[remembered];
        record.zoom[2] = record.zoom[remembered];
        marks.SetMarker(&record, slot);
        display.SetZoomingInfo(&record.zoom[remembered], slot);
    } else {
        marks.SetMarker(&record, slot);
    }

    m_pTraceView->SetActiveMarker(static_cast<uint16_t>(active - 1));
    if (display.GetxScaleMode() == XSCALE_FULL)
        m_pTraceView->ZoomFullTrace();
    else
        m_pTraceView->ZoomAroundMarker(1, 1);
    // Read again because the calls above may have changed the record in the model; the loop then
    // works with what the model now holds.
    marks.GetMarker(&record, slot);
    m_pTraceView->SetMarkerCaption(static_cast<uint16_t>(active - 1));

    // Places each marker in the labels, the overview and the zoom windows. Only the first two have
    // a read-out of position and level.
    for (int m = 0; m < 3; ++m) {
        const uint16_t index = record.markers[m];
        const int32_t mm = scale.GetPositionFromIndex(index);
        const uint16_t level = traces.GetTracePoint(static_cast<int16_t>(index), slot);
        // C of its own only when nothing was remembered or C was the active one.
        if (m == 2 && remembered >= 0 && remembered != 2)
            continue;
        m_TraceLabels.SetMarkerPosition(static_cast<uint16_t>(m), mm);
        if (m == 0 && m_pReadOuts)
            m_pReadOuts->SetPositionA(mm, level);
        if (m == 1 && m_pReadOuts)
            m_pReadOuts->SetPositionB(mm, level);
        if (m == 0)
            m_pOverview->SetMarkerA(index);
        else if (m == 1)
            m_pOverview->SetMarkerB(index);
        else
            m_pOverview->SetMarkerC(index);
        if (m == 0)
            marks.SetZoomA(&record.zoom[0], slot);
        else if (m == 1)
            marks.SetZoomB(&record.zoom[1], slot);
        else
            marks.SetZoomC(&record.zoom[2], slot);
        // Places C together with the marker it was taken from, as its own round may be skipped.
        // With remembered 0, C gets its index, label and window in round 0, and round 2 does
        // nothing.
        if (m == remembered) {
            marks.SetPosMarker(index, 2);
            m_TraceLabels.SetMarkerPosition(2, mm);
            m_pOverview->SetMarkerC(index);
            marks.SetZoomC(&record.zoom[m], slot);
        }
    }
}

// --- select and close --------------------------------------------------------------

void CMainFrame::SelectTrace(uint16_t slot)
{
    // Makes another slot current and fits the display mode to the kind of trace found there. A
    // running measurement refuses the change with its message, and the scan is stopped before the
    // slot is left.
    COtdrApp* app = App();
    if (!app || MeasurementRuns())
        return;
    StopScan();
    CDisplayData display;
    CMeasParameters params;
    CTraceHandle traces;
    CDataObject data;
    display_mode mode = display.GetDisplayMode();
    if (mode == DISPLAY_RETURN_LOSS_CHART) {
        // The chart's backup has to return to the slot it came from, so this happens before the
        // current slot changes. The local mode is then set to match.
        app->OnViewTrace();
        mode = DISPLAY_TRACE;
    }
    const auto current = static_cast<int16_t>(data.GetCurrentTrace());
    // An empty slot has no analysis to carry over and gives 0. This is the frame's own member; the
    // application's member of the same name uses -1 for nothing saved.
    m_SavedAnalysisMode = traces.GetNumPoints(current) != 0 ? display.GetAnalysisMode() : 0;
    // Holds the slot that is being left, not the new one.
    app->m_LastChosenTrace = static_cast<uint16_t>(current);
    if (m_SavedAnalysisMode != 0)
        app->SaveAnalysisMarkerPositions(app->m_SavedAnalysisMarkers, current);

    // As after a load: the windows placed are the old trace's.
    m_pTraceView->ClearAnalysisMarkerPlacement();
    data.SetCurrentTrace(slot);
    if (m_pHorizontalOffset)
        m_pHorizontalOffset->Reapply();

    // Asked after SetCurrentTrace, so the working copy answers for the newly selected trace.
    const bool reflectance = params.GetMeasurementState(-1) == MEAS_STATE_REFLECTANCE;
    if (mode == DISPLAY_EVENT_TABLE) {
        app->SetDisplayMode(DISPLAY_EVENT_TABLE);
        display.SetDisplayMode(DISPLAY_EVENT_TABLE);
        if (reflectance)
            display.SetAnalysisMode(ANALYSIS_NONE);
    } else if (reflectance) {
        if (mode == DISPLAY_TRACE)
            app->SetDisplayMode(DISPLAY_REFLECTANCE_CHART);
        // A reflectance trace has no analysis, so the saved mode is cleared too and cannot be
        // applied to it later.
        display.SetAnalysisMode(ANALYSIS_NONE);
        m_SavedAnalysisMode = 0;
        display.SetxScaleMode(XSCALE_FULL);
    } else {
        if (mode == DISPLAY_REFLECTANCE_CHART)
            app->SetDisplayMode(DISPLAY_TRACE);
        // Carries the analysis of the trace just left over to the new one.
        display.SetAnalysisMode(static_cast<analysis_mode>(m_SavedAnalysisMode));
    }
    // Both modes were settled above, so their rows need not run for them.
    app->ResetWaitEvent(kWaitDisplayMode);
    app->ResetWaitEvent(kWaitAnalysis);
}

int32_t CMainFrame::CloseTrace(uint16_t slot, int32_t select)
{
    // Empties one slot and returns 0, or 1 if there is no application or a measurement runs. A
    // nonzero second argument also sets up the current trace again afterwards.
    COtdrApp* app = App();
    if (!app)
        return 1;
    app->m_HelpContext = kHelpCloseTrace;
    if (MeasurementRuns())
        return 1;
    StopScan();
    CDisplayData display;
    CTraceHandle traces;
    CMeasParameters params;
    const auto t = static_cast<int16_t>(slot);
    // The chart's backup belongs to the current slot: it goes back before
    // the slot is emptied, so nothing is written into the slot closed here.
    if (display.GetDisplayMode() == DISPLAY_RETURN_LOSS_CHART)
        app->OnViewTrace();

    traces.CloseTrace(t);
    traces.SetNumPoints(0, t);
    CDocumentary().SetFilename(kUnnamed, t);
    if (params.GetCurrentTrace() == slot)
        m_pOverview->setWindowTitle(QString::fromLatin1(kUnnamed));

    // Sector 1 becomes the end mark, so only sector 0 remains valid. It is written to the working
    // copy as well as to the closed slot, which keeps the next trace from inheriting the old
    // sectors.
    RefIndex_st end{};
    params.GetRefIndexesStruct(&end, 1, -1);
    end.startIndex = kSectorEndMark;
    end.startPosition = 0;
    params.SetRefIndexesStruct(&end, 1, -1);
    params.SetRefIndexesStruct(&end, 1, t);

    if (display.GetDisplayMode() == DISPLAY_REFLECTANCE_CHART) {
        // The chart would otherwise go on using the table values of the closed trace.
        const uint16_t none[2] = {0, 0};
        CHwData().SetRLTable(none);
    }
    // The landmark event table is built for the current slot only, so closing another slot must
    // leave it alone.
    if (params.GetCurrentTrace() == slot)
        if (CLandmarkEventTable* table = app->GetLandmarkEventTable())
            table->DeleteAllObjects(OUT_EVENT);
    // The offsets of all plots go back to 0, not just that of the closed slot.
    for (CTracePlot& plot : m_pTraceView->GetTraceWnd().m_plots)
        plot.SetHorizontalOffset(0);
    if (select) {
        app->InitCurrentTrace();
        if (m_pHorizontalOffset)
            m_pHorizontalOffset->Reapply();
    }
    return 0;
}

void CMainFrame::OnCloseAll()
{
    SetHelp(kHelpCloseTrace);
    StopScan();
    CTraceHandle traces;
    COtdrApp* app = App();
    // Empty slots are skipped. The pause follows each filled slot, the last one included, so three
    // traces take at least 150 ms.
    for (uint16_t slot = 0; slot < 4; ++slot)
        if (traces.GetNumPoints(static_cast<int16_t>(slot)) != 0) {
            CloseTrace(slot, 1);
            if (app)
                app->Clock().Pause(kCloseAllPause);
        }
}

// These four set no help topic of their own because CloseTrace does it.
void CMainFrame::OnCloseTrace0() { CloseTrace(0, 1); }
void CMainFrame::OnCloseTrace1() { CloseTrace(1, 1); }
void CMainFrame::OnCloseTrace2() { CloseTrace(2, 1); }
void CMainFrame::OnCloseTrace3() { CloseTrace(3, 1); }
void CMainFrame::OnCurrentTrace0()
{
    // SelectTrace leaves the help context alone, so each of its four commands sets it first, even
    // if the selection is then refused.
    SetHelp(kHelpCurrentTrace);
    SelectTrace(0);
}

void CMainFrame::OnCurrentTrace1()
{
    SetHelp(kHelpCurrentTrace);
    SelectTrace(1);
}

void CMainFrame::OnCurrentTrace2()
{
    SetHelp(kHelpCurrentTrace);
    SelectTrace(2);
}

void CMainFrame::OnCurrentTrace3()
{
    SetHelp(kHelpCurrentTrace);
    SelectTrace(3);
}

// --- open, save, revision ------------------------------------------------------------

void CMainFrame::OnFileOpen()
{
    COtdrApp* app = App();
    if (!app)
        return;
    // The help topic is set before the measurement test, so it also applies when the dialog is
    // refused.
    app->m_HelpContext = kHelpOpen;
    if (MeasurementRuns())
        return;
    StopScan();
    PushTraceCategory();
    const storage_devices device = Device();
    auto* dia = new COpenTraceDia(RootOf(device), StoredPath(device));
    PushDialog(dia, new CFileOpenSKeyHandler, new CSTraceListRPGHandler);
}

void CMainFrame::OnFileRevision10()
{
    CDevIniData ini;
    ini.StoreBellcoreRev(kRevision10);
    int revision = 0;
    // The revision is read back and not taken from the constant, so the menu marks show what is
    // really stored. If nothing can be read, revision stays 0 and both marks are cleared.
    ini.GetBellcoreRev(&revision);
    if (COtdrApp* app = App()) {
        app->SetMenuCheck(kCmdRevision10, revision == kRevision10);
        app->SetMenuCheck(kCmdRevision11, revision == kRevision11);
    }
}

void CMainFrame::OnFileRevision11()
{
    CDevIniData ini;
    ini.StoreBellcoreRev(kRevision11);
    int revision = 0;
    ini.GetBellcoreRev(&revision);
    if (COtdrApp* app = App()) {
        app->SetMenuCheck(kCmdRevision10, revision == kRevision10);
        app->SetMenuCheck(kCmdRevision11, revision == kRevision11);
    }
}

void CMainFrame::OnFileSave()
{
    // What saving means depends on the context, so the command goes to the current hard-key
    // handler and does nothing without one.
    if (COtdrApp* app = App())
        if (app->m_pCurrentHKeyHandler)
            app->m_pCurrentHKeyHandler->OnSave();
}

void CMainFrame::OnFileSaveAs()
{
    COtdrApp* app = App();
    if (!app)
        return;
    CMeasParameters params;
    // Only a running refresh measurement prevents saving. An averaging one may be saved while it
    // runs, provided the trace already has points.
    if (params.MeasurementStarted() != 0 && params.GetMeasurementState(-1) == MEAS_STATE_REFRESH) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    if (CTraceHandle().GetNumPoints(-1) == 0) {
        GenerateError(phrase::kErrNoTrace);
        return;
    }
    app->m_HelpContext = kHelpSaveAs;
    // One byte more than the stored field and filled with zeros, so a name of full length still
    // ends properly.
    char name[sizeof(Document_st::fileName) + 1] = {};
    CDocumentary().GetDefaultFilename(name, -1);
    PushTextInput(new CSaveAsTextInput(QString::fromLocal8Bit(name)));
}

// --- file dialogs ------------------------------------------------------------------

void CMainFrame::OnDeleteFiles()
{
    SetHelp(kNoHelpTopic);
    PushTraceCategory();
    const storage_devices device = Device();
    PushDialog(new CDeleteFilesDia(RootOf(device), StoredPath(device)), new CMultiSKeyHandler(1),
               new CSMultiListRPGHandler);
}

void CMainFrame::OnDeleteTrace()
{
    SetHelp(kHelpDeleteTrace);
    PushTraceCategory();
    const storage_devices device = Device();
    PushDialog(new CDeleteTraceDia(RootOf(device), StoredPath(device)), new CDummySKeyHandler, new CSListRPGHandler);
}

void CMainFrame::OnDeleteDirectory()
{
    SetHelp(kHelpDirectory);
    PushTraceCategory();
    const storage_devices device = Device();
    PushDialog(new CDeleteDirDia(RootOf(device), StoredPath(device)), new CDummySKeyHandler, new CSListRPGHandler);
}

void CMainFrame::OnCreateDirectory()
{
    SetHelp(kHelpDirectory);
    PushTraceCategory();
    const storage_devices device = Device();
    PushDialog(new CCreateDirDia(RootOf(device), StoredPath(device)), new CDummySKeyHandler, new CSListRPGHandler);
}

void CMainFrame::OnCopyTraces()
{
    SetHelp(kHelpDeleteTrace);
    PushTraceCategory();
    const storage_devices device = Device();
    // The copy goes from the current device to the other one, and both sides open at their stored
    // paths. PushCopyFiles, in contrast, starts both sides at their root folders.
    const storage_devices other = device == STORAGE_HARDDISK ? STORAGE_FLOPPY : STORAGE_HARDDISK;
    PushDialog(new CCopyFilesDia(RootOf(device), StoredPath(device), RootOf(other), StoredPath(other)),
               new CMultiSKeyHandler(1), new CSMultiListRPGHandler);
}

void CMainFrame::OnFormatHighDensity()
{
    SetHelp(kNoHelpTopic);
    PushQuestion(new CFormatFloppyConfDia(1));
}

void CMainFrame::OnFormatDoubleDensity()
{
    SetHelp(kNoHelpTopic);
    PushQuestion(new CFormatFloppyConfDia(0));
}

void CMainFrame::OnRecallSettings()
{
    COtdrApp* app = App();
    if (!app)
        return;
    app->m_HelpContext = kHelpRecallSettings;
    // Recalled settings would replace the parameters of a measurement in progress, so the dialog
    // does not open during one.
    if (MeasurementRuns())
        return;
    StopScan();
    app->m_FileCategory = kCategorySettings;
    const std::string root = Device() == STORAGE_HARDDISK ? kSettingsFolder : kFloppyFolder;
    // One knob handler is given to the soft keys and to the stack, so the keys act on the same
    // list the knob moves through.
    auto* knob = new CSListRPGHandler;
    PushDialog(new CRecallSettingDia(root, std::string()), new CFileSKeyHandler(knob), knob);
}

void CMainFrame::OnCopySettings()
{
    SetHelp(kNoHelpTopic);
    PushCopyFiles(kCategorySettings, kSettingsFolder);
}

void CMainFrame::OnDeleteSettings()
{
    SetHelp(kNoHelpTopic);
    // Always the hard disk's settings, whatever the current device.
    PushDeleteFiles(kCategorySettings, kSettingsFolder, StoredPath(STORAGE_HARDDISK));
}

// --- the macro files ---------------------------------------------------------------

void CMainFrame::OnPlayMacro()
{
    COtdrApp* app = App();
    if (!app)
        return;
    // Unlike the recall of settings, this is not refused while a measurement runs.
    app->m_HelpContext = kHelpPlayMacro;
    app->m_FileCategory = kCategoryMacros;
    auto* knob = new CSListRPGHandler;
    PushDialog(new CPlayMacroDia(Device() == STORAGE_HARDDISK ? kMacroFolder : kFloppyFolder, std::string()),
               new CFileSKeyHandler(knob), knob);
}

void CMainFrame::OnCopyMacros()
{
    SetHelp(kHelpCopyMacros);
    PushCopyFiles(kCategoryMacros, kMacroFolder);
}

void CMainFrame::OnDeleteMacros()
{
    SetHelp(kHelpDeleteMacros);
    // The hard disk's macros, whatever the current device.
    PushDeleteFiles(kCategoryMacros, kMacroFolder, std::string());
}

// --- the application's side ----------------------------------------------------------

int32_t COtdrApp::CloseTrace(uint16_t trace, int32_t redraw)
{
    // Without a frame the base class does the work, so closing, loading and selecting can be
    // called before the frame exists.
    return m_pMainFrame ? m_pMainFrame->CloseTrace(trace, redraw) : CShellApp::CloseTrace(trace, redraw);
}

int32_t COtdrApp::LoadTrace(const char* path)
{
    return m_pMainFrame ? m_pMainFrame->LoadTrace(path) : CShellApp::LoadTrace(path);
}

void COtdrApp::SelectTrace(uint16_t trace)
{
    if (m_pMainFrame)
        m_pMainFrame->SelectTrace(trace);
    else
        CShellApp::SelectTrace(trace);
}

void COtdrApp::ApplyTraceHorizontalOffset()
{
    // Takes the offset of the working copy and applies it through the offset control, if there is
    // one.
    if (m_pMainFrame && m_pMainFrame->GetHorizontalOffset())
        m_pMainFrame->GetHorizontalOffset()->SetOffset(m_pTraceHandle->GetHorizontalOffset(-1));
}

void COtdrApp::FormatFloppy(int32_t highDensity)
{
    AcknowledgeKnob();
    // The tool returns 0 on success, and any other value is itself the error number to show.
    if (const uint16_t error = RunFormatTool(highDensity != 0, Clock()))
        GenerateError(error);
}

void COtdrApp::TrimLandmarksToRange()
{
    if (!m_pLandmarkTable)
        return;
    DeleteLandmarksOutOfRange(m_pLandmarkTable.get(), m_pMeasParameters->GetStartValue(-1),
                              static_cast<int32_t>(m_pMeasParameters->GetStopValue(-1)));
    // The deletion signals a changed landmark table; the reset keeps OnTablesEvent from running
    // for it.
    ResetWaitEvent(kWaitLandTblChanged);
}

// --- the Config commands' file lists ------------------------------------------

void COtdrApp::OpenPrinterSetupDialog()
{
    PushDialog(new CPrinterSetupDia(std::string(), std::string()), new CDummySKeyHandler, new CSListRPGHandler);
}

void COtdrApp::OpenPrinterSetup()
{
    // The printers are no folder: the dialog leaves the storage alone.
    m_SuppressStorageInit = 1;
    OpenPrinterSetupDialog();
    // The flag covers only the creation of this dialog. Left set, it would also keep the following
    // file dialogs from preparing the storage.
    m_SuppressStorageInit = 0;
}

void COtdrApp::OpenPowerOnSettingDialog()
{
    PushDialog(new CPowerOnSettingDia(kSettingsFolder, std::string()), new CDummySKeyHandler, new CSListRPGHandler);
}

void COtdrApp::OpenUserKeyDialog(int32_t assign)
{
    // A nonzero argument assigns a key and 0 removes an assignment. The casts give both branches
    // of the conditional the same type.
    QWidget* dialog = assign != 0 ? static_cast<QWidget*>(new CAssignKeyDia("C:\\QM6203\\", "CONFIG\\"))
                                  : static_cast<QWidget*>(new CUnassignKeyDia(kSettingsFolder));
    PushDialog(dialog, new CMultiSKeyHandler(0), new CSMultiListRPGHandler);
}

void COtdrApp::OpenPrintTracesDialog()
{
    const storage_devices device = Device();
    PushDialog(new CPrintTracesDia(RootOf(device), StoredPath(device)), new CMultiSKeyHandler(1),
               new CSMultiListRPGHandler);
}
