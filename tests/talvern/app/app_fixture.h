// The program's application object in a test: the shipped data in the
// test's data folder, a clock that moves only when the test moves it, and
// handlers that record what the front panel asks of them.
#pragma once

#include "qt_fixture.h"
#include "dravisk/model/devinidata.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/messagedlg.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/app/shippeddata.h"
#include "talvern/shell/uiclock.h"
#include "tests/support/fresh_record.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

using Log = std::vector<std::string>;

// A copy of a field of a packed record (EXPECT_EQ takes references, which
// may be misaligned there).
template <typename T>
T Val(T v)
{
    return v;
}

class TestApp : public COtdrApp {
public:
    // Told no starter, the application cannot see its start end: a process
    // that never came up is not missed (see COtdrApp).
    explicit TestApp(std::string startEvent = {}, handshake::WaitEnds startEnds = {})
        : COtdrApp(std::move(startEvent), startEnds)
    {
    }

    void Beep(uint32_t, uint32_t) override
    {
        ++beeps;
        log.push_back("beep");
    }
    // The frame's measurement-mode commands that a long run/stop press asks for.
    void OnModeAveraging() override
    {
        log.push_back("averaging");
        COtdrApp::OnModeAveraging();
    }
    void OnModeRefresh() override
    {
        log.push_back("refresh");
        COtdrApp::OnModeRefresh();
    }
    void OnDataEvent(uint16_t index) override
    {
        handled.push_back(index);
        log.push_back("event " + std::to_string(index));
        COtdrApp::OnDataEvent(index);
    }

    int beeps = 0;
    std::vector<uint16_t> handled;
    Log log;
};

// Handlers that write every slot called into the app's log.
class RecordingSKeys : public CSKeyHandler {
public:
    explicit RecordingSKeys(Log& log, uint32_t page = 1) : m_log(log) { m_LabelPage = page; }
    void OnSoftKey1() override { m_log.push_back("SK1"); }
    void OnSoftKey2() override { m_log.push_back("SK2"); }
    void OnSoftKey3() override { m_log.push_back("SK3"); }
    void OnSoftKey4() override { m_log.push_back("SK4"); }
    void OnSoftKey5() override { m_log.push_back("SK5"); }
    void OnSoftKey6() override { m_log.push_back("SK6"); }

private:
    Log& m_log;
};

class RecordingHKeys : public CHKeyHandler {
public:
    explicit RecordingHKeys(Log& log) : m_log(log) {}
    void OnUp() override { m_log.push_back("Up"); }
    void OnDown() override { m_log.push_back("Down"); }
    void OnRight() override { m_log.push_back("Right"); }
    void OnLeft() override { m_log.push_back("Left"); }
    void OnHorizontalIn() override { m_log.push_back("HorizontalIn"); }
    void OnHorizontalOut() override { m_log.push_back("HorizontalOut"); }
    void OnVerticalIn() override { m_log.push_back("VerticalIn"); }
    void OnVerticalOut() override { m_log.push_back("VerticalOut"); }
    void OnChar(char c) override { m_log.push_back(std::string("Char ") + c); }
    void OnBackspace() override { m_log.push_back("Backspace"); }
    void OnInsert() override { m_log.push_back("Insert"); }
    void OnDelete() override { m_log.push_back("Delete"); }
    void OnEscape() override { m_log.push_back("Escape"); }
    void OnFullTrace() override { m_log.push_back("FullTrace"); }
    void OnNextMarker() override { m_log.push_back("NextMarker"); }
    void OnAroundMarker() override { m_log.push_back("AroundMarker"); }
    void OnRunStop() override { m_log.push_back("RunStop"); }
    void OnHelp() override { m_log.push_back("Help"); }
    void OnTraceEventView() override { m_log.push_back("TraceEventView"); }
    void OnPrint() override { m_log.push_back("Print"); }
    void OnSave() override { m_log.push_back("Save"); }
    void OnAuto() override { m_log.push_back("Auto"); }
    void OnBrightnessUp() override { m_log.push_back("BrightnessUp"); }
    void OnBrightnessDown() override { m_log.push_back("BrightnessDown"); }
    void OnKeyUp(uint16_t key) override { m_log.push_back("KeyUp " + std::to_string(key)); }

private:
    Log& m_log;
};

// A knob handler that acts on each turn and acknowledges it, as the real
// ones do.
class RecordingKnob : public CRPGHandler {
public:
    explicit RecordingKnob(Log& log, bool acknowledge = true) : m_log(log), m_acknowledge(acknowledge) {}
    void Turn(int16_t steps) override
    {
        m_log.push_back("Turn " + std::to_string(steps));
        if (m_acknowledge)
            AcknowledgeOwn();
    }
    void Push() override
    {
        m_log.push_back("Push");
        CRPGHandler::Push();
    }

private:
    Log& m_log;
    bool m_acknowledge;
};

// Processes Qt events until `done` or the time-out (real time). The time-out
// is generous: a loaded machine (and the sanitizers) may take long, and a
// condition that holds returns at once.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether the last start-up of the program in the current folder reached its
// first current-trace event (the start-up marker of DEVICE.INI is cleared).
inline bool StartUpCompleted()
{
    CDevIniData ini;
    ini.InitPath(std::filesystem::current_path().c_str());
    int completed = 0;
    ini.GetUserDefinedRPGDirection(&completed);
    return completed == 1;
}

// The data-model events of this process that no one handled: the next case's
// program (the same process, so the same per-process events) must not take
// them for its own.
inline void ForgetPendingEvents(COtdrApp& app)
{
    for (int32_t i = 0; i < static_cast<int32_t>(COtdrApp::kNumWaitHandles); ++i)
        app.ResetWaitEvent(i);
}

// Every signalled data-model event handled, lowest index first, as the loop
// does; false when they do not settle.
inline bool SettleDataEvents(COtdrApp& app)
{
    for (int n = 0; n < 200; ++n) {
        const int i = app.LowestSignalled();
        if (i < 0)
            return true;
        app.OnDataEvent(static_cast<uint16_t>(i));
    }
    return false;
}

inline void Pump(std::chrono::milliseconds span = std::chrono::milliseconds(50))
{
    PumpUntil([] { return false; }, span);
}

// What a person reads: whether phrase `id` stands on the message line, the
// words of the error box while it shows, and those of the line's newest entry.
inline bool OnTheMessageLine(COtdrApp& app, int id)
{
    CMessageLineDia* line = app.GetMessageLine();
    for (int i = 1; line && i <= line->GetCount(); ++i)
        if (line->GetEntry(i) == id)
            return true;
    return false;
}
inline QString BoxWords(COtdrApp& app)
{
    auto* box = dynamic_cast<CErrorMessageDlg*>(app.m_pErrorPopup);
    return box && box->isVisible() ? box->GetText() : QString();
}
inline QString LineWords(COtdrApp& app)
{
    CMessageLineDia* line = app.GetMessageLine();
    return line && line->GetCount() > 0 ? GetPhrase(line->GetEntry(line->GetCount())) : QString();
}

// Each case starts from a fresh record: this process keeps the one it mapped
// first, and the cases before would have left theirs in it.
class AppTest : public testsupport::FreshRecord {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        app = std::make_unique<TestApp>(startEvent);
        app->SetClock(&clock);
    }
    void TearDown() override
    {
        if (app) {
            app->EndLoop();
            ForgetPendingEvents(*app);
            app.reset();
        }
    }

    // Start-up and the loop, with what start-up left signalled handled.
    void Start()
    {
        ASSERT_EQ(app->InitInstance(), 1);
        app->StartLoop();
        ASSERT_FALSE(app->m_KeysLocked);
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    QWindow* Window() { return Frame().windowHandle(); }

    // Pushes recording handlers as the top context.
    void PushRecorders(uint32_t page = 1)
    {
        app->m_DialogStack.Push(nullptr, new RecordingSKeys(app->log, page), new RecordingHKeys(app->log),
                                new RecordingKnob(app->log));
        app->log.clear();
    }

    // A key as the window system delivers it, through the frame's window.
    bool SendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint32 scanCode = 0,
                 bool autoRepeat = false, quint32 nativeVirtualKey = 0)
    {
        QKeyEvent e(type, key, modifiers, scanCode, nativeVirtualKey, 0, QString(), autoRepeat);
        return QCoreApplication::sendEvent(Window(), &e);
    }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint32 scanCode = 0)
    {
        SendKey(QEvent::KeyPress, key, modifiers, scanCode);
        SendKey(QEvent::KeyRelease, key, modifiers, scanCode);
    }

    std::string startEvent;
    CManualUiClock clock;
    std::unique_ptr<TestApp> app;
};

}  // namespace apptest
