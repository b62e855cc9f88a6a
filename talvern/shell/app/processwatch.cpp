// The measurement process and the scan worker, watched: one that ended or
// was killed leaves its busy state in the record (a measurement that never
// ends, a scan that keeps every command waiting). The user interface sees it
// gone within a second, says so once, clears what it left and keeps the
// message on the message line until a process has taken the role again.
#include "talvern/shell/app/otdrapp.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/measparameters.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/uiclock.h"

#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kWatchPeriod{500};

}  // namespace

void COtdrApp::StartProcessWatch()
{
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

void COtdrApp::WatchProcesses()
{
    if (!m_pCommunicate)
        return;
    struct Watched {
        otdr_process role;
        bool& gone;
        int error;
        const char* what;
    };
    const Watched watched[] = {
        {PROC_MEAS, m_MeasurementProcessGone, kErrMeasurementProcessGone, "the measurement process"},
        {PROC_SCAN, m_ScanWorkerGone, kErrScanWorkerGone, "the scan worker"},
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
        else
            ClearScanOfAGoneWorker();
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
