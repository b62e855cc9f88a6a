// The File popup's printing commands and the batch print. The user interface
// prints nothing itself: it places requests for the print process in the
// data model and keeps the layout in the printer settings and DEVICE.INI.
#include "talvern/phraseids.h"
#include "talvern/shell/app/mainframe.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/filelist.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/printersettings.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/macro_stream.h"
#include "platform/torvik/torvik.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/popupmenus.h"
#include "talvern/shell/uiclock.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QThread>

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kHelpPrint = 1000000112;
constexpr uint32_t kHelpPrintMultiple = 1000000254;
constexpr uint32_t kHelpPrintDirectory = 1000000113;
constexpr uint32_t kHelpPrintLayout = 1000000115;
constexpr uint16_t kPaperA4 = 9;
constexpr uint16_t kPaperLetter = 1;
constexpr uint16_t kAbortKey = vk::kF1 + 6;  // F7, the Print key
constexpr char kAbortCharacter[] = "v";       // typed, its character code is F7's key code
constexpr std::chrono::milliseconds kExternalPrinterPause{10000};
// The print process is looked for every 20 turns of the batch's wait (of
// 5 ms each): a tenth of a second.
constexpr uint32_t kPrintProcessLookTurns = 20;
constexpr char kHardDiskTraces[] = "C:\\QM6203\\TRACES\\";
constexpr char kFloppyRoot[] = "A:\\";

// A print command refused while a job runs.
bool RefusedWhilePrinting()
{
    CShellApp* app = GetShellApp();
    if (app && app->m_Printing) {
        GenerateError(phrase::kErrPrintRunning);
        return true;
    }
    return false;
}

}  // namespace

void CMainFrame::PlacePrintRequest(print_identifier id, CFileList* list)
{
    switch (CCommunicate().DoPrint(id, list)) {
    case 0: break;
    case kPrintProcessMissing: break;                          // refused, and said so, by DoPrint
    case 2: GenerateError(phrase::kErrPrintRunning); break;   // the last request is not taken yet
    default: GenerateError(phrase::kErrPrinterInstall); break;  // no print process, or the list not handed over
    }
}

void CMainFrame::OnPrintCurrent()
{
    SetHelp(kHelpPrint);
    if (RefusedWhilePrinting())
        return;
    const auto current = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    if (CTraceHandle().GetNumPoints(current) == 0) {
        GenerateError(phrase::kErrNoTrace);
        return;
    }
    if (COtdrApp* app = GetOtdrApp())
        app->StoreVerticalOffsets(current);
    CDataObject().RecordCommand(ML_PRINT_CURRENT);
    PlacePrintRequest(PRINT_CURRENT, nullptr);
}

void CMainFrame::OnPrintAllLoaded()
{
    SetHelp(kHelpPrint);
    if (RefusedWhilePrinting())
        return;
    if (COtdrApp* app = GetOtdrApp())
        app->StoreVerticalOffsets(static_cast<int16_t>(CDataObject().GetCurrentTrace()));
    // While recording, the line is the print: the macro prints when it plays.
    if (CDataObject().RecordCommand(ML_PRINT_ALL))
        return;
    PlacePrintRequest(PRINT_ALL, nullptr);
}

void CMainFrame::OnPrintMultiple()
{
    SetHelp(kHelpPrintMultiple);
    if (RefusedWhilePrinting())
        return;
    if (CShellApp* app = GetShellApp()) {
        app->m_FileCategory = 0;
        app->OpenPrintTracesDialog();
    }
}

// The folder of a directory print: the device's root and its current path.
static std::string PrintDirectoryOfStorage()
{
    CioHandle io;
    const storage_devices device = io.GetCurrentStorage();
    std::string dir = device == STORAGE_HARDDISK ? kHardDiskTraces : kFloppyRoot;
    char path[260] = {};
    io.GetCurrentPath(path, device);
    const std::size_t n = strnlen(path, sizeof path - 1);
    if (n > 0) {
        dir.append(path, n);
        if (path[n - 1] != '\\')
            dir += '\\';
    }
    return dir;
}

void CMainFrame::OnPrintDirectory()
{
    SetHelp(kHelpPrintDirectory);
    if (RefusedWhilePrinting())
        return;
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    CCommunicate::RemoveFileList(app->m_pPrintFileList);
    app->m_pPrintFileList = new CFileList(0);
    app->m_pPrintFileList->SetDirectoryName(PrintDirectoryOfStorage().c_str());
    PlacePrintRequest(PRINT_FILE_LIST, app->m_pPrintFileList);
}

void CMainFrame::OnCancelPrint()
{
    SetHelp(kHelpPrint);
    CCommunicate().CancelPrint();
}

void CMainFrame::OnPrintManual()
{
    SetHelp(0);
    if (RefusedWhilePrinting())
        return;
    ShowOkBox(QStringLiteral("Print Manual not yet implemented!"), QStringLiteral("OTDR"));
}

void CMainFrame::StorePrinterLayout()
{
    if (COtdrApp* app = GetOtdrApp()) {
        app->m_DevIniData.StorePrinterSettings(nullptr, nullptr);
        app->PopupMenus().CheckPrintLayout();
    }
}

void CMainFrame::TogglePrintSwitch(int (CPrinterSettings::*get)() const, int16_t (CPrinterSettings::*set)(int))
{
    SetHelp(kHelpPrintLayout);
    CPrinterSettings printer;
    (printer.*set)((printer.*get)() ? 0 : 1);
    StorePrinterLayout();
}

void CMainFrame::OnPrintLayoutTrace()
{
    TogglePrintSwitch(&CPrinterSettings::GetTracePrintMode, &CPrinterSettings::SetTracePrintMode);
}
void CMainFrame::OnPrintLayoutEvents()
{
    TogglePrintSwitch(&CPrinterSettings::GetEventPrintMode, &CPrinterSettings::SetEventPrintMode);
}
void CMainFrame::OnPrintLayoutMarkers()
{
    TogglePrintSwitch(&CPrinterSettings::GetMarkerPrintMode, &CPrinterSettings::SetMarkerPrintMode);
}
void CMainFrame::OnPrintLayoutParameters()
{
    TogglePrintSwitch(&CPrinterSettings::GetParamPrintMode, &CPrinterSettings::SetParamPrintMode);
}
void CMainFrame::OnPrintLayoutLogo()
{
    TogglePrintSwitch(&CPrinterSettings::GetLogoPrintMode, &CPrinterSettings::SetLogoPrintMode);
}

void CMainFrame::OnPaperA4()
{
    SetHelp(kHelpPrintLayout);
    CPrinterSettings().SetPaperSize(kPaperA4);
    StorePrinterLayout();
}

void CMainFrame::OnPaperLetter()
{
    SetHelp(kHelpPrintLayout);
    CPrinterSettings().SetPaperSize(kPaperLetter);
    StorePrinterLayout();
}

// --- the batch print ---------------------------------------------------------

namespace {

// The input while the batch runs: a press of F7 is taken and remembered, and
// so is the code the abort key shares (118: F7 up or down, a typed 'v'); a
// knob message is acknowledged and taken; every other event goes its way
// (the busy box around the batch swallows keys and clicks).
class CAbortKeyWatch : public QObject {
public:
    CAbortKeyWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~CAbortKeyWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    CAbortKeyWatch(const CAbortKeyWatch&) = delete;
    CAbortKeyWatch& operator=(const CAbortKeyWatch&) = delete;

    // The input that arrived by now handled; true when F7 was pressed since
    // the last call, or, where the batch clears the keys between its steps
    // (`clearing`), any key of the abort code came.
    bool AbortPressed(bool clearing)
    {
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
        const bool pressed = m_abort || (clearing && m_abortCode);
        m_abort = m_abortCode = false;
        return pressed;
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(e);
            const bool press = e->type() == QEvent::KeyPress;
            const bool f7 = VirtualKeyOf(*key) == kAbortKey;
            if (f7 || (press && key->text() == QLatin1String(kAbortCharacter)))
                m_abortCode = true;
            if (f7 && press && !key->isAutoRepeat()) {
                m_abort = true;
                return true;
            }
            return false;
        }
        if (e->type() == torvik::MessageEventType(COtdrApp::kKnobMessage)) {
            uint32_t count = 0;
            torvik::RPGDecMsgCount(&count);
            if (CShellApp* app = GetShellApp(); app && app->m_pCurrentRPGHandler)
                app->m_pCurrentRPGHandler->ClearPending();
            return true;
        }
        return false;
    }

private:
    bool m_abort = false;
    bool m_abortCode = false;
};

// Name i of the list as a path: a bare name lies in the list's directory.
std::string ListPath(const CFileList& list, uint16_t i)
{
    const char* name = list[i];
    if (!name)
        return {};
    std::string path = name;
    const char* dir = list.GetDirectoryName();
    if (dir && *dir && path.find('\\') == std::string::npos && path.find(':') == std::string::npos)
        path = dir + path;
    return path;
}

}  // namespace

void COtdrApp::PrintFileList()
{
    const auto trace = static_cast<uint16_t>(CDataObject().GetCurrentTrace());
    char printer[kPrinterNameSize] = {};
    CPrinterSettings().GetPrinterName(printer);
    const bool internalPrinter = std::strcmp(printer, kInternalPrinterName) == 0;
    const uint16_t n = m_pPrintFileList ? m_pPrintFileList->GetFileCount() : 0;
    if (CTraceWnd* wnd = m_pMainFrame ? m_pMainFrame->GetTraceWnd() : nullptr; wnd && trace < CTraceWnd::kNumPlots)
        wnd->m_plots[trace].SetVerticalOffset(static_cast<int16_t>(-1000 * trace));

    // Nothing to print with: refused before a file is loaded.
    if (n > 0 && CCommunicate().IsMissing(PROC_PRINT)) {
        GenerateError(kErrPrintProcessGone);
        AcknowledgeKnob();
        CCommunicate::RemoveFileList(m_pPrintFileList);
        return;
    }
    CAbortKeyWatch watch;
    for (uint16_t i = 0; i < n; ++i) {
        // F7 while a file is loaded, or a measurement started meanwhile, or
        // a file that does not load: the batch ends here, list and knob as
        // they are.
        if (watch.AbortPressed(true))
            return;
        const std::string path = ListPath(*m_pPrintFileList, i);
        if (CMeasParameters().MeasurementStarted())
            return;
        if (path.empty() || CDataObject().Load(path.c_str(), 0) != 0) {
            GenerateError(phrase::kErrLoadFailed);
            return;
        }
        if (!m_DevIniData.GetLoadZoom()) {
            CDisplayData display;
            display.SetxScaleMode(XSCALE_FULL);
            display.SetAutoOffset(1);
            display.SetAnalysisMode(ANALYSIS_NONE);
        }
        CDataObject().SetCurrentTrace(trace);
        StoreVerticalOffsets(static_cast<int16_t>(trace));
        if (watch.AbortPressed(true))
            return;
        const uint32_t endsBefore = m_PrintEndCount;
        if (CCommunicate().DoPrint(PRINT_CURRENT, nullptr) == kPrintProcessMissing)
            break;
        if (watch.AbortPressed(true))
            return;
        // The data-model events go on while the print runs; its end, F7, or
        // the end of the print process ends the wait.
        bool aborted = false;
        bool printProcessLost = false;
        for (uint32_t turn = 0;; ++turn) {
            DispatchPendingDataEvents();
            if (m_PrintEndCount != endsBefore)
                break;
            if (watch.AbortPressed(false)) {
                aborted = true;
                break;
            }
            // A print process that has ended never ends its print: the
            // batch ends here (the watch says why).
            if (turn % kPrintProcessLookTurns == 0 && CCommunicate().IsMissing(PROC_PRINT)) {
                printProcessLost = true;
                break;
            }
            QThread::msleep(5);
        }
        if (aborted || printProcessLost)
            break;
        if (!internalPrinter)
            Clock().Pause(kExternalPrinterPause);
    }
    AcknowledgeKnob();
    CCommunicate::RemoveFileList(m_pPrintFileList);
}
