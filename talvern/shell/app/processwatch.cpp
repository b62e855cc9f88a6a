// The measurement process, the scan worker and the print process, watched:
// one that ended or was killed leaves its busy state behind (a measurement
// that never ends, a scan that keeps every command waiting, "Printing ..."
// and whatever waits for the print's end). The user interface sees it gone
// within a second, says so once, clears what it left and keeps the message
// on the message line until a process has taken the role again.
//
// A program that never came up is missed only once the start is over: the
// user interface is released first, and the others after it.
#include "talvern/shell/app/otdrapp.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/measparameters.h"
#include "talvern/phraseids.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/uiclock.h"

#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kWatchPeriod{500};

}  // namespace

void COtdrApp::StartProcessWatch()
{
    NoteEndOfStart();
    if (m_ProcessWatchTimer == 0)
        m_ProcessWatchTimer = Clock().StartTimer(kWatchPeriod, [this] {
            m_ProcessWatchTimer = 0;
            WatchProcesses();
            if (m_LoopRunning)
                StartProcessWatch();
        });
}

void COtdrApp::StopProcessWatch()
{
    if (m_ProcessWatchTimer != 0)
        Clock().KillTimer(m_ProcessWatchTimer);
    m_ProcessWatchTimer = 0;
}

bool COtdrApp::StartIsOver() const
{
    if (!m_StartEnds.starter)
        return false;
    return m_StartEventName.empty() || m_StartEnds.starter->Gone();
}

void COtdrApp::NoteEndOfStart()
{
    if (m_StartOverNoted || !StartIsOver())
        return;
    m_StartOverNoted = true;
    CCommunicate::SetStartOver(true);
}

void COtdrApp::WatchProcesses()
{
    if (!m_pCommunicate)
        return;
    NoteEndOfStart();
    struct Watched {
        otdr_process role;
        bool& gone;
        int error;
        const char* what;
    };
    const Watched watched[] = {
        {PROC_MEAS, m_MeasurementProcessGone, kErrMeasurementProcessGone, "the measurement process"},
        {PROC_SCAN, m_ScanWorkerGone, kErrScanWorkerGone, "the scan worker"},
        {PROC_PRINT, m_PrintProcessGone, kErrPrintProcessGone, "the print process"},
    };
    for (const Watched& w : watched) {
        const bool gone = m_pCommunicate->GetProcessPresence(w.role) == process_presence::gone;
        if (gone == w.gone)
            continue;
        w.gone = gone;
        CMessageLineDia* line = GetMessageLine();
        if (!gone) {
            // Taken up again: it serves the requests as before.
            if (line)
                line->RemoveMessage(static_cast<uint16_t>(w.error));
            continue;
        }
        std::fprintf(stderr, "talvern: %s has ended\n", w.what);
        if (w.role == PROC_MEAS)
            ClearMeasurementOfAGoneProcess();
        else if (w.role == PROC_SCAN)
            ClearScanOfAGoneWorker();
        else
            ClearPrintOfAGoneProcess();
        if (line)
            line->AddMessage(static_cast<uint16_t>(w.error));
        GenerateError(w.error);
    }
}

void COtdrApp::ClearMeasurementOfAGoneProcess()
{
    // Nobody ends the measurement now: it ends here, with the samples it
    // brought so far.
    CMeasParameters params;
    if (params.MeasurementStarted())
        params.StopMeasurement();
}

void COtdrApp::ClearScanOfAGoneWorker()
{
    if (m_hScanTraceRunning)
        m_hScanTraceRunning->Reset();
    for (int16_t slot = 0; slot < 4; ++slot)
        if (m_pScanTrace && m_pScanTrace->GetRunning(slot) != 0)
            m_pScanTrace->SetRunning(0, slot);
    // The end of the scan, as the worker would have announced it.
    m_pCommunicate->StopScan();
}

void COtdrApp::ClearPrintOfAGoneProcess()
{
    // Its job never ends now: the printing state goes, and with it the
    // waits of a batch and of a macro for the end.
    m_Printing = 0;
    if (CMessageLineDia* line = GetMessageLine())
        line->RemoveMessage(phrase::kMsgPrintRunning);
}
