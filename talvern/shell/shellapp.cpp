#include "talvern/shell/shellapp.h"

#include "platform/torvik/torvik.h"
#include "talvern/shell/handlers.h"

#include <QApplication>

#include <cassert>

namespace {
CShellApp* g_app = nullptr;
}

CShellApp::CShellApp() : m_DialogStack(*this)
{
    assert(!g_app && "one shell per process");
    g_app = this;
}

CShellApp::~CShellApp()
{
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
void CShellApp::OpenNetworkSetup() { QApplication::beep(); }
void CShellApp::OpenLandmarkInput(uint32_t, int32_t, const QString&) { QApplication::beep(); }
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
