// The application object: its data-model objects, the wait-handle table and
// the start-up order.
#include "talvern/shell/app/otdrapp.h"

#include "talvern/shell/popupmenus.h"
#include "talvern/shell/app/macroapp.h"
#include "talvern/shell/macro/macroclock.h"
#include "talvern/shell/macro/macroplayer.h"

#include "talvern/display/traceviewdia.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/printersettings.h"
#include "dravisk/model/tracehandle.h"
#include "platform/handshake/handshake.h"
#include "platform/os/drivetree.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/replacefile.h"
#include "platform/os/shared_memory.h"
#include "platform/torvik/torvik.h"
#include "talvern/display/overview.h"
#include "talvern/display/eventtabledia.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/mparamdia.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/shell/app/dataeventwaiter.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/app/screensaver.h"

#include <QCursor>
#include <QGuiApplication>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

COtdrApp* g_otdrApp = nullptr;

// The frame's commands the hard keys call.
constexpr uint32_t kCommandModeAveraging = 32838;
constexpr uint32_t kCommandModeRefresh = 32839;
constexpr uint32_t kCommandViewTrace = 32772;

// A stopped macro's thread ends at once, even in a load or a save; one
// that has not after this long is caught in a system call.
constexpr std::chrono::milliseconds kMacroEndBound{5000};

constexpr std::size_t kMaxStartDirectory = 248;
constexpr uint32_t kWinErrorFileNotFound = 2;  // what the instrument reports for a missing mapping

// The wait-handle resets at the end of the start-up (29 twice, as always).
constexpr uint16_t kStartupResets[] = {6, 10, 12, 15, 23, 29, 1, 9, 8, 13, 17, 18, 19, 21, 22, 31, 30, 20, 29, 36};

// The language word of a language code; every code without a phrase table
// of its own loads English.

// The instrument's own screen is a framebuffer; elsewhere the program is a
// window among others.
bool OnFramebuffer()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("linuxfb") || platform.startsWith(QLatin1String("eglfs"));
}

// The fixed folders of the drive tree: a fresh data folder has none, and a
// user may have removed one since the last start. One box names those that
// cannot be made.
void MakeDriveTree()
{
    const auto problems = os::MakeFixedFolders();
    if (problems.empty())
        return;
    std::string text = "These folders cannot be made; nothing can be stored in them:";
    for (const auto& p : problems)
        text += "\n" + p.folder + " (" + p.reason + ")";
    OTDRMessage(text.c_str(), "TALVERN");
}

// A player whose thread could not be ended: kept, never destroyed, until
// the process ends.
void LeaveBehind(std::unique_ptr<CMacroPlayer> player)
{
    static auto* kept = new std::vector<std::unique_ptr<CMacroPlayer>>;
    kept->push_back(std::move(player));
}

// What the start found that keeps the instrument from its records, one box
// each: a damaged shared record that was kept aside (found by whoever mapped
// it first, most often the starter, which has no screen), and a DEVICE.INI
// that is no file (nothing can be read from or kept in it).
void SayWhatStandsInTheWay()
{
    const std::string record = TakeSharedRecordNotice();
    if (!record.empty())
        OTDRMessage(record.c_str(), "TALVERN");
    std::error_code ec;
    const auto folder = std::filesystem::current_path(ec);
    const auto ini = os::NameInFolder(folder.string(), "DEVICE.INI");
    if (ini && std::filesystem::exists(*ini, ec) && !std::filesystem::is_regular_file(*ini, ec)) {
        const std::string text = *ini + " is not a file (" +
                                 (std::filesystem::is_directory(*ini, ec) ? "a folder" : "something else") +
                                 " stands in its place): the instrument's settings cannot be read or kept, "
                                 "and their defaults apply.";
        OTDRMessage(text.c_str(), "TALVERN");
    }
}

}  // namespace

COtdrApp* GetOtdrApp()
{
    return g_otdrApp;
}

COtdrApp::COtdrApp(std::string startEvent, handshake::WaitEnds startEnds)
    : m_StartEventName(std::move(startEvent)), m_StartEnds(startEnds)
{
    g_otdrApp = this;
    m_HelpContext = 0;
    m_KeysLocked = 1;
    m_FactorySettingRestored = 0;
    m_SavedAnalysisMode = -1;
    m_pPopupMenus = std::make_unique<CPopupMenus>();
    m_pPopupMenus->SetAboutToShow([this](CPopupMenu& menu) { OnUpdateMenu(menu); });
}

COtdrApp::~COtdrApp()
{
    // A playing macro ends before the objects and the stack it uses go. A
    // macro thread caught in a system call that does not return (a port
    // that takes no more bytes) is left to the process's end with the
    // player it uses: waiting for it would keep the program from ending on
    // the terminate event.
    if (m_pMacroPlayer && !m_pMacroPlayer->End(kMacroEndBound))
        LeaveBehind(std::move(m_pMacroPlayer));
    m_pMacroPlayer.reset();
    m_pMacroHost.reset();
    if (m_pWaiter)
        m_pWaiter->Stop();
    StopProcessWatch();
    // The panes go with the frame; the stack must not mirror them after.
    m_DialogStack.PopToRoot();
    m_pCurrentDialog = nullptr;
    m_pMainWnd = nullptr;
    m_pMainFrame.reset();
    m_DialogStack.FreeRootHandlers();
    m_pCurrentDialog = nullptr;
    if (g_otdrApp == this)
        g_otdrApp = nullptr;
}

CSKeyPanel* COtdrApp::GetSKeyPanel()
{
    return m_pMainFrame ? m_pMainFrame->GetSKeyPanel() : nullptr;
}

CMessageLineDia* COtdrApp::GetMessageLine()
{
    return m_pMainFrame ? m_pMainFrame->GetMessageLine() : nullptr;
}

CTraceViewOps* COtdrApp::GetTraceView()
{
    return m_pMainFrame ? m_pMainFrame->GetTraceView() : nullptr;
}

COverviewOps* COtdrApp::GetOverviewPane()
{
    return m_pMainFrame ? m_pMainFrame->GetOverview() : nullptr;
}

void COtdrApp::OnModeAveraging()
{
    if (m_pMainFrame)
        m_pMainFrame->OnCommand(kCommandModeAveraging);
    else
        CShellApp::OnModeAveraging();
}

void COtdrApp::OnModeRefresh()
{
    if (m_pMainFrame)
        m_pMainFrame->OnCommand(kCommandModeRefresh);
    else
        CShellApp::OnModeRefresh();
}

void COtdrApp::EnterReflChartMode()
{
    if (m_pMainFrame)
        m_pMainFrame->EnterReflChartMode();
    else
        CShellApp::EnterReflChartMode();
}

void COtdrApp::OpenMeasurementParameterDialog()
{
    PushMeasParamDialog();
}

void COtdrApp::RedrawEventTableThresholds()
{
    if (m_pMainFrame && m_pMainFrame->GetEventTable())
        m_pMainFrame->GetEventTable()->FormatThresholds();
}

void COtdrApp::OnViewTrace()
{
    if (m_pMainFrame)
        m_pMainFrame->OnCommand(kCommandViewTrace);
    else
        CShellApp::OnViewTrace();
}

// The frame's operations; without a frame the shell's refusals.
#define FRAME_OR_SHELL(call)        \
    do {                            \
        if (m_pMainFrame)           \
            m_pMainFrame->call;     \
        else                        \
            CShellApp::call;        \
    } while (0)

void COtdrApp::BeginEventEdit(int32_t kind, int32_t addNew) { FRAME_OR_SHELL(BeginEventEdit(kind, addNew)); }
void COtdrApp::ShowEventEditPrompt(int32_t firstStep) { FRAME_OR_SHELL(ShowEventEditPrompt(firstStep)); }
void COtdrApp::CommitEventEdit(SpliceMarker_st splice, ReflexMarker_st reflex)
{
    FRAME_OR_SHELL(CommitEventEdit(splice, reflex));
}
void COtdrApp::EndEventEdit() { FRAME_OR_SHELL(EndEventEdit()); }
void COtdrApp::SetDisplayMode(int32_t mode) { FRAME_OR_SHELL(SetDisplayMode(mode)); }
void COtdrApp::EnableDisplayModeMenus(int32_t mode) { FRAME_OR_SHELL(EnableDisplayModeMenus(mode)); }
void COtdrApp::RestoreTraceBackup() { FRAME_OR_SHELL(RestoreTraceBackup()); }
void COtdrApp::SwitchToReturnLossChart() { FRAME_OR_SHELL(SwitchToReturnLossChart()); }
void COtdrApp::CalcReturnLossChart() { FRAME_OR_SHELL(CalcReturnLossChart()); }
void COtdrApp::SetAnalysisMode(int32_t force) { FRAME_OR_SHELL(SetAnalysisMode(force)); }
void COtdrApp::RefreshAnalysisMode() { FRAME_OR_SHELL(RefreshAnalysisMode()); }
#undef FRAME_OR_SHELL

CParamBarOps* COtdrApp::GetParamBar()
{
    return m_pMainFrame ? m_pMainFrame->GetParamInfo() : nullptr;
}

void COtdrApp::ClearHorizontalOffset()
{
    if (m_pMainFrame && m_pMainFrame->GetHorizontalOffset())
        m_pMainFrame->GetHorizontalOffset()->ClearOffset();
}

CScreenSaver* COtdrApp::GetScreenSaver() const
{
    return m_pMainFrame ? m_pMainFrame->GetScreenSaver() : nullptr;
}

void COtdrApp::CreateDataObjects()
{
    // The first data object maps the shared record, if nothing did so yet.
    CDataObject first(0);
    m_pIoHandle = std::make_unique<CioHandle>(0);
    m_pDisplayData = std::make_unique<CDisplayData>(0);
    m_pTraceHandle = std::make_unique<CTraceHandle>(0);
    m_pMeasParameters = std::make_unique<CMeasParameters>(0);
    m_pHwData = std::make_unique<CHwData>(0);
    m_pMarkerData = std::make_unique<CMarkerData>(0);
    m_pDeviceSettings = std::make_unique<CDeviceSettings>(0);
    m_pPrinterSettings = std::make_unique<CPrinterSettings>(0);
    m_pDocumentary = std::make_unique<CDocumentary>(0);
    m_pEventTable = std::make_unique<CEventTable>();
    m_pLandmarkTable = std::make_unique<CLandmarkTable>();
    // What an empty current slot holds of events and landmarks goes; a trace
    // kept through a restart keeps its own.
    if (m_pTraceHandle->GetNumPoints(-1) == 0) {
        m_pEventTable->RemoveOldEventTable();
        m_pLandmarkTable->SetNumberOfLandmarks(0, -1);
    }
    m_pLandmarkEventTable = std::make_unique<CLandmarkEventTable>(m_pEventTable.get(), m_pLandmarkTable.get(),
                                                                  first.GetCurrentTrace());
    m_pCommunicate = std::make_unique<CCommunicate>();
    m_pScanTrace = std::make_unique<CScanTrace>(0);

    // The getters subscribe this process to the per-process kinds; their
    // order is the order of the subscriptions.
    auto& h = m_hWaitHandles;
    CMeasParameters& meas = *m_pMeasParameters;
    h[kWaitMeasParams] = meas.GetParamsEventHandle();
    h[kWaitMeasStart] = meas.GetStartEventHandle();
    h[kWaitMeasStop] = meas.GetStopEventHandle();
    h[kWaitAutoMeas] = meas.GetAutoEventHandle();
    h[kWaitAvgTime] = meas.GetAvgTimeEventHandle();
    h[kWaitRefIndex] = meas.GetRefIndexEventHandle();
    h[kWaitScatter] = meas.GetScatterEventHandle();
    h[kWaitTraceData] = m_pTraceHandle->getTraceEventHandle();
    h[kWaitCurrentTrace] = m_pTraceHandle->getCurrTraceEventHandle();
    h[kWaitTraceStyle] = m_pDeviceSettings->getTraceStyleEventHandle();
    h[kWaitUserMode] = m_pDeviceSettings->getUIModeEventHandle();
    h[kWaitLengthUnit] = m_pDeviceSettings->getLUEventHandle();
    h[kWaitZoom] = m_pDisplayData->getZoomEventHandle();
    h[kWaitZoomMode] = m_pDisplayData->getZoomModeEventHandle();
    h[kWaitAnalysis] = m_pDisplayData->getAnalysisEventHandle();
    h[kWaitDisplayMode] = m_pDisplayData->getDisplayModeEventHandle();
    h[kWaitAutoOffset] = m_pDisplayData->getAutoOffsEventHandle();
    h[kWaitLossAttMode] = m_pDisplayData->getLossAttModeEventHandle();
    h[kWaitTimeDate] = m_pDocumentary->getTimeDateEvent();
    h[kWaitFileName] = m_pDocumentary->getFilenameEvent();
    h[kWaitStorage] = m_pIoHandle->getStorageEventHandle();
    h[kWaitIOSettings] = m_pIoHandle->getIOSettingsEventHandle();
    h[kWaitActiveMarker] = m_pMarkerData->getActiveMarkerHandle();
    h[kWaitMarkerData] = m_pMarkerData->getMarkerPosHandle();
    h[kWaitPrinter] = m_pPrinterSettings->GetPrinterEventHandle();
    CCommunicate& comm = *m_pCommunicate;
    h[kWaitScanStart] = comm.GetStartScanHandle();
    h[kWaitScanStop] = comm.GetStopScanHandle();
    h[kWaitMessageLine] = comm.GetMessageLineHandle();
    h[kWaitPrintStart] = comm.GetDoPrintHandle();
    h[kWaitPrintStop] = comm.GetCancelPrintHandle();
    h[kWaitResetRequest] = comm.GetResetUI();
    h[kWaitEvTblChanged] = comm.GetEvTblChangedHandle();
    h[kWaitTerminate] = comm.getTerminateEventHandle();
    h[kWaitError] = comm.getErrorEventHandle();
    h[kWaitEvTblNew] = comm.GetEvTblNewHandle();
    h[kWaitLandTblNew] = comm.GetLandTblNewHandle();
    h[kWaitLandTblChanged] = comm.GetLandTblChangedHandle();
    m_nWaitHandles = kNumWaitHandles;

    m_Printing = 0;
    m_hMirqMsgReceived = os::Event::OpenOrCreate("__MirqMsgReceived");
    m_hScanTraceRunning = os::Event::OpenOrCreate("__ScanTraceRunning");
}

void COtdrApp::PushInitialContext()
{
    auto* softKeys = new CParamSKeyHandler(&m_ParameterSelection);
    auto* hardKeys = new CHKeyHandler;
    auto* knob = new CRPGHandler;
    m_pCurrentSKeyHandler = softKeys;
    m_pCurrentHKeyHandler = hardKeys;
    m_pCurrentRPGHandler = knob;
    m_DialogStack.Push(m_pMainFrame.get(), softKeys, hardKeys, knob);
}

void COtdrApp::ResetWaitEvent(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(m_nWaitHandles))
        return;
    if (EventHandle h = m_hWaitHandles[static_cast<std::size_t>(index)])
        h->Reset();
}

bool COtdrApp::StartHandshake()
{
    auto waited = handshake::WaitForRelease(m_StartEventName, kHandshakeStep, m_StartEnds);
    // Ended before our release: nothing after it is ours to do, and the
    // program ends with handshake::kEndedFirstExit (main's end on a failed
    // InitInstance).
    if (handshake::EndedFirst(waited, "talvern"))
        return false;
    if (!waited.Released())
        std::fprintf(stderr, "talvern: cannot open the start event %s\n", m_StartEventName.c_str());
    m_StartEvent = std::move(waited.event);

    // The starter made the table; a table we would make here is not its.
    auto infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
    if (!infos || infos->Created()) {
        char text[80];
        if (infos)
            std::snprintf(text, sizeof text, "OpenFileMapping failed, error code: %u!", kWinErrorFileNotFound);
        else
            std::snprintf(text, sizeof text, "MapViewOfFile failed, error code: %d!", errno);
        OTDRMessage(text, "TALVERN");
        return false;
    }
    auto* table = infos->As<ProcessInfos_st>();
    std::memset(table->uiVersion, 0, sizeof table->uiVersion);
    std::memcpy(table->uiVersion, kRevision, sizeof kRevision);
    m_ProcessInfos = std::move(infos);
    return true;
}

void COtdrApp::SelectLanguage()
{
    otdr_language code = LANG_ENGLISH;
    m_DevIniData.GetUserDefinedLanguage(&code);
    m_pDeviceSettings->SetLanguage(code);
    if (code == LANG_CHINESE) {
        m_ChineseTextFlag = 1;
        m_ChineseLanguageLoaded = 1;
    }
    InitPhrases(PhraseLanguage(code), "TALVERN", "", "phrasesc.lng");
    ApplyLanguageFont(code);
}

void COtdrApp::CreateMainFrame()
{
    m_pMainFrame = std::make_unique<CMainFrame>();
    m_pMainWnd = m_pMainFrame.get();
    if (OnFramebuffer())
        m_pMainFrame->showFullScreen();
    else
        m_pMainFrame->show();
}

int COtdrApp::InitInstance()
{
    m_pMainWnd = nullptr;
    m_LastTraceWithSamples = kNoTraceYet;
    m_DrawnTrace = 0;
    m_LastChosenTrace = 0;
    m_ScreenSaverRunning = 0;
    m_LastKey = 0;

    CreateDataObjects();
    // A program that ended in the return-loss chart left the chart in the
    // record and the trace beside it.
    CMainFrame::RestoreBackupsAtStartUp();
    m_pCommunicate->RegisterProcess(PROC_UI, static_cast<uint32_t>(os::CurrentProcessId()));

    std::error_code ec;
    m_StartDirectory = std::filesystem::current_path(ec).string().substr(0, kMaxStartDirectory);
    m_DevIniData.InitPath(m_StartDirectory.c_str());
    m_MeasIniData.InitPath(kSettingsFolder);

    if (!m_StartEventName.empty() && !StartHandshake())
        return 0;

    MakeDriveTree();
    SayWhatStandsInTheWay();
    SetPowerOnDefaults();

    // The start-up marker: still set means the last start-up never reached
    // its first current-trace event, so the factory power-on setting comes
    // back.
    int completed = 1;
    m_DevIniData.GetUserDefinedRPGDirection(&completed);
    if (completed == 0) {
        const auto from = os::MapPath(kFactorySettingPath);
        const auto to = os::MapPath(std::string(kSettingsFolder) + kDefaultSettingName);
        if (from && to) {
            std::filesystem::create_directories(std::filesystem::path(*to).parent_path(), ec);
            os::CopyFileTo(*from, *to, os::AtName::Replace);
        }
        m_DevIniData.StoreUserDefinedPowerOnSetting(kDefaultSettingName);
        m_FactorySettingRestored = 1;
    }
    m_DevIniData.StoreUserDefinedRPGDirection(1);

    SelectLanguage();
    m_pIoHandle->SetCurrentStorage(STORAGE_HARDDISK);

    m_DevIniData.InitColors();
    m_DevIniData.InitPrinterSettings(nullptr, nullptr);
    m_DevIniData.InitTraceInfoLabels();
    int easy = 0;
    m_DevIniData.GetEasyModeState(&easy);
    m_pDeviceSettings->SetUserMode(easy ? USER_MODE_EASY : USER_MODE_EXPERT);
    netw_state remote = NETW_LOCAL;
    m_DevIniData.GetRemoteControlInterface(&remote);
    m_pIoHandle->SetNetwStatus(remote);
    uint16_t frontConnector = 0;
    m_DevIniData.GetFrontConnectorThreshold(&frontConnector);
    m_pDeviceSettings->SetFCWarningThreshold(frontConnector);

    // The offset pane clears the current trace's horizontal offset as it is
    // made; a trace kept through the restart keeps the origin of its
    // distances.
    const int32_t keptOffset = m_pTraceHandle->GetHorizontalOffset(-1);
    CreateMainFrame();
    if (CurrentSlotHoldsATrace() && m_pTraceHandle->GetHorizontalOffset(-1) != keptOffset) {
        m_pTraceHandle->SetHorizontalOffset(keptOffset, -1);
        if (CHorizontalOffset* pane = m_pMainFrame->GetHorizontalOffset())
            pane->Reload();
    }
    InstallLoopFilter();
    torvik::SetRPG_KEYB();
    torvik::SetRPGIRQ(m_pMainFrame.get(), kKnobMessage);
    torvik::SetRPG(1, 1, 1);
    // Out of the way in a corner of the instrument's screen; a desktop's
    // pointer is the user's.
    if (OnFramebuffer())
        QCursor::setPos(m_pMainFrame->mapToGlobal(QPoint(CMainFrame::kWidth, CMainFrame::kHeight)));

    m_pMeasParameters->RegisterEvents();
    TranslateMenus(menu108::kResourceId);
    m_pPopupMenus->CheckRemoteInterface(remote);
    PushInitialContext();
    m_KnobMoveAwaitsRepaint = 0;
    RecallPowerOnSetting();

    int32_t readOut = m_pDisplayData->GetABReadOut();
    if (readOut < 1 || readOut > 4)
        readOut = 1;
    m_ABReadOutMode = readOut;
    m_pMainFrame->SetABReadOutMode(readOut);

    InitCurrentTraceAtStartUp();
    PlaceReadOutsAtKeptMarkers();
    // Slot 0 gets back what it held before the start-up (see
    // SetPowerOnDefaults); this signals the trace data as it always did.
    m_pTraceHandle->SetNumPoints(m_Slot0PointsAtStart, 0);
    m_Slot0StandIn = false;

    for (const uint16_t index : kStartupResets)
        ResetWaitEvent(index);
    return 1;
}
