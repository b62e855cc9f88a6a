// A shell that stands in for the application object and the main frame: a
// 640 x 480 main window with the label panel, a macro state, the shipped
// phrases and the knob driver bound to the main window.
#pragma once

#include "qt_fixture.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"

#include <QWidget>

#include <memory>

namespace shelltest {

class TestShell : public CShellApp {
public:
    CSKeyPanel* GetSKeyPanel() override { return panel; }
    int32_t GetMacroState() const override { return macroState; }
    void Beep(uint32_t, uint32_t) override { ++beeps; }

    CSKeyPanel* panel = nullptr;
    int32_t macroState = 1;
    int beeps = 0;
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
