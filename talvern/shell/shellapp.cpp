#include "talvern/shell/shellapp.h"

#include "platform/torvik/torvik.h"
#include "talvern/shell/handlers.h"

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
