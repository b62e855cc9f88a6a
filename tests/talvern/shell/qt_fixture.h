// One QApplication for the test run on the offscreen platform, and the
// shipped phrase file in the test's data folder.
#pragma once

#include "platform/torvik/torvik.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/skeypanel.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace shelltest {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_talvern_shell";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    // Before the program's exit: Qt's globals are gone when static
    // destructors run.
    void TearDown() override
    {
        torvik::CleanUpRPG();
        delete app_;
    }

private:
    QApplication* app_ = nullptr;
};

// The shipped phrase file, copied into the test's data folder (the current
// folder), where the program finds it.
inline void LoadShippedPhrases(const char* code = "en")
{
    namespace fs = std::filesystem;
    const char* src = std::getenv("OTDR_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    fs::copy_file(fs::path(src) / "data" / "phrasesc.lng", "phrasesc.lng", fs::copy_options::overwrite_existing);
    ASSERT_EQ(InitPhrases(code, "TALVERN", "", "phrasesc.lng"), 1);
}

// A 640 x 480 main window for `shell` (any shell with a `panel` member),
// with the soft-key label panel, shown, and the knob driver bound to it.
template <typename Shell>
std::unique_ptr<QWidget> OpenMainWindow(Shell& shell)
{
    auto main = std::make_unique<QWidget>();
    main->resize(640, 480);
    shell.m_pMainWnd = main.get();
    shell.panel = new CSKeyPanel(main.get());
    main->show();
    torvik::SetRPG_KEYB();
    torvik::SetRPGIRQ(main.get(), 0x414);
    return main;
}

}  // namespace shelltest
