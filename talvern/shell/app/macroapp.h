// The macro player inside the program: the host through which the macro
// thread's queued operations reach the frame, the message line, the key
// dispatch and the dialog stack.
//
// The application makes it (and the player over it) at the first play; its
// wake posts one queued call to the user-interface thread, which then runs
// everything the thread has queued. Everything here runs on the
// user-interface thread.
#pragma once

#include "talvern/shell/macro/macrohost.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

class COtdrApp;

class CAppMacroHost : public CMacroHost {
public:
    explicit CAppMacroHost(COtdrApp& app);
    ~CAppMacroHost() override;

    // A wake for the player's control: callable from the macro thread, it
    // makes the user-interface thread call `drain` soon.
    std::function<void()> MakeWake(std::function<void()> drain);

    void FrameOperation(MacroFrameOp op, int32_t arg) override;
    bool IsPrinting() override;
    void AddMessage(uint16_t phrase) override;
    void RemoveMessage(uint16_t phrase) override;
    void ShowMessageText(const std::string& text) override;
    void SimulateKey(uint16_t virtualKey, bool down) override;
    void PushMacroContext() override;
    void PopMacroContext() override;
    void OpenBox(const std::string& text, const std::string& title, std::function<void()> closed) override;

private:
    COtdrApp& m_app;
    // Lives on the user-interface thread: queued calls land there.
    QObject m_receiver;
    // Alt held by a simulated soft key: the digit that follows carries it.
    bool m_altHeld = false;
};
