// The macro player over a host that records what it was asked, on a clock
// whose pauses cost nothing, in the test's own instrument. The test's
// thread is the user-interface thread: it runs what the macro thread
// queued until the macro has ended.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/structs.h"
#include "platform/os/paths.h"
#include "talvern/shell/macro/macrohost.h"
#include "talvern/shell/macro/macroplayer.h"
#include "tests/support/fresh_record.h"

namespace macrotest {

// Every call, as a line of text ("Frame Save 0", "Key 113 down", "Box text|title").
class FakeHost : public CMacroHost {
public:
    void FrameOperation(MacroFrameOp op, int32_t arg) override
    {
        Record(std::string("Frame ") + MacroFrameOpName(op) + " " + std::to_string(arg));
        if (onFrame)
            onFrame(op, arg);
    }
    bool IsPrinting() override
    {
        Record("IsPrinting");
        return printing > 0 && printing-- > 0;
    }
    void AddMessage(uint16_t phrase) override { Record("AddMessage " + std::to_string(phrase)); }
    void RemoveMessage(uint16_t phrase) override { Record("RemoveMessage " + std::to_string(phrase)); }
    void ShowMessageText(const std::string& text) override { Record("Text " + text); }
    void SimulateKey(uint16_t vk, bool down) override
    {
        Record("Key " + std::to_string(vk) + (down ? " down" : " up"));
    }
    void PushMacroContext() override { Record("Push"); }
    void PopMacroContext() override { Record("Pop"); }
    void OpenBox(const std::string& text, const std::string& title, std::function<void()> closed) override
    {
        Record("Box " + text + "|" + title);
        if (confirmBoxes)
            closed();
        else
            openBoxes.push_back(std::move(closed));
    }

    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    // The calls that start with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& c : Calls())
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    bool confirmBoxes = true;
    int printing = 0;  // answers "printing" this many times
    std::vector<std::function<void()>> openBoxes;
    std::function<void(MacroFrameOp, int32_t)> onFrame;

private:
    void Record(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    mutable std::mutex mutex;
    std::vector<std::string> calls;
};

// Writes a file at an instrument path (its folders made).
inline void WriteInstrumentFile(const std::string& path, const std::string& bytes)
{
    const auto local = os::MapPath(path);
    ASSERT_TRUE(local);
    std::filesystem::create_directories(std::filesystem::path(*local).parent_path());
    std::ofstream(*local, std::ios::binary) << bytes;
}

inline constexpr const char* kMacroPath = "C:\\QM6203\\MACROS\\TEST.MAC";

// A module with pulse widths 10..10000 ns and 1310/1550 nm calibrated.
inline void FitModule()
{
    CHwData hw;
    Calibration_st cal{};
    ASSERT_EQ(hw.GetCalibration(&cal), 0);
    cal.channel[0].wavelength = 1310;
    cal.channel[1].wavelength = 1550;
    const int32_t widths[] = {10, 30, 100, 300, 1000, 3000, 10000};
    cal.numPulseWidths = static_cast<int32_t>(std::size(widths));
    for (std::size_t i = 0; i < std::size(widths); ++i)
        cal.pulseWidths[i] = widths[i];
    ASSERT_EQ(hw.SetCalibration(&cal), 0);
}

// Each case starts from a fresh record, whatever the cases before it left.
class MacroFixture : public testsupport::FreshRecord {
protected:
    MacroFixture() : player(std::make_unique<CMacroPlayer>(host, instant))
    {
        CDataObject().SetErrorNumber(0);
        CDevIniData().InitPath("C:\\TALVERN\\BIN");
        FitModule();
        for (uint16_t n = 0; n < 5; ++n)
            CDocumentary().SetComment("", n);
    }

    // Plays a macro and runs the user-interface side until it has ended;
    // `eachTurn` runs between turns (the test acting as the rest of the
    // instrument). The exit code, or -1 when it did not start; a macro that
    // does not end within 20 s fails the test.
    int Play(const std::string& text, const std::function<void()>& eachTurn = {})
    {
        WriteInstrumentFile(kMacroPath, text);
        return PlayFile(kMacroPath, eachTurn);
    }
    int PlayFile(const std::string& path, const std::function<void()>& eachTurn = {})
    {
        if (player->PlayMacro(path.c_str()) != 0)
            return -1;
        player->PushMacroContext();
        return RunToEnd(eachTurn);
    }
    int RunToEnd(const std::function<void()>& eachTurn = {})
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool stopped = false;
        for (;;) {
            player->Drain();
            if (eachTurn)
                eachTurn();
            if (!player->Playing() && !player->Control().HasQueued())
                break;
            if (manual)
                manual->Advance(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() > deadline) {
                if (stopped)
                    std::abort();  // not even a stop ends it
                ADD_FAILURE() << "the macro did not end";
                player->Control().Stop();
                stopped = true;
                deadline += std::chrono::seconds(5);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        player->Drain();
        return player->LastExitCode().value_or(-1);
    }
    // Pauses that take time: the clock moves on 50 ms a turn.
    void UseManualClock()
    {
        player.reset();
        manual = std::make_unique<CManualMacroClock>();
        player = std::make_unique<CMacroPlayer>(host, *manual);
    }
    int16_t Error() const { return CDataObject().GetErrorNumber(); }

    CInstantMacroClock instant;
    std::unique_ptr<CManualMacroClock> manual;
    FakeHost host;
    std::unique_ptr<CMacroPlayer> player;
};

}  // namespace macrotest
