// A shell that stands in for the application object and the main frame: a
// 640 x 480 main window with the label panel, a macro state, the shipped
// phrases and the knob driver bound to the main window.
#pragma once

#include "qt_fixture.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace shelltest {

class TestShell : public CShellApp {
public:
    CSKeyPanel* GetSKeyPanel() override { return panel; }
    int32_t GetMacroState() const override { return macroState; }
    void Beep(uint32_t, uint32_t) override { ++beeps; }
    // The frame's operations the file dialogs call, recorded.
    int32_t LoadTrace(const char* path) override
    {
        calls.push_back(std::string("load ") + path);
        if (loadResult)
            m_DialogStack.Pop(1);
        return loadResult;
    }
    void ApplyTraceHorizontalOffset() override { calls.push_back("offset"); }
    void SetDisplayMode(int32_t mode) override { calls.push_back("mode " + std::to_string(mode)); }
    void FillEventTable() override { calls.push_back("fill"); }
    int16_t PlayMacro(const char* path) override
    {
        calls.push_back(std::string("play ") + path);
        return macroResult;
    }
    void PushMacroContext() override { calls.push_back("macro context"); }
    void TrimLandmarksToRange() override { calls.push_back("trim"); }
    int32_t RunBusyMessageBox(uint16_t message) override
    {
        calls.push_back("busy " + std::to_string(message));
        return 0;
    }

    CSKeyPanel* panel = nullptr;
    int32_t macroState = 1;
    int beeps = 0;
    int32_t loadResult = 1;
    int16_t macroResult = 0;
    std::vector<std::string> calls;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadShippedPhrases();
        main = shelltest::OpenMainWindow(shell);
    }
    void TearDown() override
    {
        torvik::CleanUpRPG();
        FreePhrases();
    }

    TestShell shell;
    std::unique_ptr<QWidget> main;
};

}  // namespace shelltest
