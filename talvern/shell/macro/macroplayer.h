// The macro player: PlayMacro and the macro thread.
//
// PlayMacro (user-interface thread) checks and opens the file, prepares the
// instrument and starts the macro thread, which reads the file line by line
// and carries out each command: through the data-model setters on objects
// of its own, and for what needs the screen through the host, queued to the
// user-interface thread (CMacroControl). The thread never touches a widget
// and the user-interface thread never waits for it.
//
// The application makes one player, over its host and its clock, and:
// - calls PlayMacro and PushMacroContext for the Play Macro dialog and the
//   Easy-mode user keys;
// - gives Control() the wake that makes its event loop call Drain();
// - moves the state through Control() (Halt and Stop Macro, recording) and
//   calls Control().MeasurementStopped() on the measurement-stop event.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "talvern/shell/macro/macroclock.h"
#include "talvern/shell/macro/macrocontrol.h"
#include "talvern/shell/macro/macrohost.h"

class CMacroModel;
namespace os {
class MacroStream;
}

class CMacroPlayer {
public:
    // SAVEAS takes the trace-file layout from the process's DEVICE.INI
    // (CDevIniData, whose folder the application sets at its start).
    CMacroPlayer(CMacroHost& host, CMacroClock& clock);
    // Stops a playing macro and waits for its thread.
    ~CMacroPlayer();
    CMacroPlayer(const CMacroPlayer&) = delete;
    CMacroPlayer& operator=(const CMacroPlayer&) = delete;

    // --- user-interface thread ------------------------------------------
    // Plays the macro file at an instrument path: 0 when its thread runs, 1
    // when it did not start (the error reported).
    int16_t PlayMacro(const char* path);
    // Pushes the macro context unless the macro has already ended; the end
    // of the macro pops it again (and only it).
    void PushMacroContext();
    // Runs what the thread queued for the screen.
    int Drain() { return m_control.Drain(m_host); }
    CMacroControl& Control() { return m_control; }
    const CMacroControl& Control() const { return m_control; }

    // Stops a playing macro and waits at most `bound` (real time) for its
    // thread to end; false when it has not: it is caught in a system call
    // that does not return (a port that takes no more bytes). Nothing more
    // reaches the user interface from it then, and the player, which it
    // still uses, must be left to the process's end rather than destroyed.
    bool End(std::chrono::milliseconds bound);

    // A macro thread exists and has not ended.
    bool Playing() const;
    // The exit code of the last thread that ended: 0 normal, 1 error.
    std::optional<int> LastExitCode() const;

private:
    void ThreadMain(os::MacroStream file);
    void EndOnUi(bool error, std::string line);

    CMacroHost& m_host;
    CMacroControl m_control;
    std::unique_ptr<CMacroModel> m_model;
    std::thread m_thread;
    // The thread has returned from all it does (set last, by the thread).
    std::mutex m_endMutex;
    std::condition_variable m_endCv;
    bool m_threadEnded = true;
    std::atomic<bool> m_finished{true};
    std::atomic<int> m_exitCode{-1};
    bool m_contextPushed = false;  // user-interface thread only
};

// The named event a playing macro holds set, for the remote control.
inline constexpr const char* kResetRemoteCtrlEvent = "__ResetRemoteCtrl";
