// One QApplication for the test run on the offscreen platform, and the
// shipped phrase file in the test's data folder.
#pragma once

#include "platform/torvik/torvik.h"
#include "talvern/shell/phrases.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

}  // namespace shelltest
