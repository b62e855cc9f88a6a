#include "talvern/shell/shellapp.h"

#include "dravisk/model/dataobject.h"
#include "platform/os/macro_stream.h"
#include "platform/torvik/torvik.h"
#include "talvern/shell/handlers.h"

#include <QApplication>

#include <cassert>

namespace {
CShellApp* g_app = nullptr;
void (*g_networkSetupOpener)() = nullptr;
}

CShellApp::CShellApp() : m_DialogStack(*this)
{
    assert(!g_app && "one shell per process");
    g_app = this;
}

CShellApp::~CShellApp()
{
    // The data model must not keep a recording's file that closes here.
    if (m_pMacroFile)
        CDataObject().SetMacroFilePtr(nullptr);
    if (g_app == this)
        g_app = nullptr;
}

void CShellApp::AcknowledgeKnob()
{
    if (m_pCurrentRPGHandler && m_pCurrentRPGHandler->IsPending()) {
        uint32_t count = 0;
        torvik::RPGDecMsgCount(&count);
        m_pCurrentRPGHandler->ClearPending();
    }
}

void CShellApp::ResetWaitEvent(int32_t) {}

CShellApp* GetShellApp()
{
    return g_app;
}

void CShellApp::BeginEventEdit(int32_t, int32_t) { QApplication::beep(); }
void CShellApp::ShowEventEditPrompt(int32_t) { QApplication::beep(); }
void CShellApp::CommitEventEdit(SpliceMarker_st, ReflexMarker_st) { QApplication::beep(); }
void CShellApp::EndEventEdit() { QApplication::beep(); }
void CShellApp::SwitchToReturnLossChart() { QApplication::beep(); }
void CShellApp::EnterReflChartMode() { QApplication::beep(); }
void CShellApp::RestoreTraceBackup() { QApplication::beep(); }
void CShellApp::SetDisplayMode(int32_t) { QApplication::beep(); }
int32_t CShellApp::NearestEventOrLandmark(uint32_t, EventDesc_st*, RefEvent_st*) { return -1; }
int32_t CShellApp::RunBusyMessageBox(uint16_t) { return -1; }
void CShellApp::Beep(uint32_t, uint32_t) { QApplication::beep(); }

int16_t CShellApp::PlayMacro(const char*)
{
    Beep(800, 500);
    return 1;
}

void CShellApp::PushMacroContext() { Beep(800, 500); }

int32_t CShellApp::CloseTrace(uint16_t, int32_t)
{
    Beep(800, 500);
    return 1;
}

void SetNetworkSetupOpener(void (*opener)())
{
    g_networkSetupOpener = opener;
}

void CShellApp::OpenNetworkSetup()
{
    if (g_networkSetupOpener)
        g_networkSetupOpener();
    else
        QApplication::beep();
}
