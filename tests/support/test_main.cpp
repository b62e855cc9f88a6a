// Every test process gets an instrument of its own: a fresh data folder as
// OTDR_ROOT and current folder (the shared record's file lives there), and an
// instance name that no other test uses, so named objects never meet.
#include "tests/support/children.h"
#include "tests/support/scoped_instance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// Compiled into each test program by otdr_gtest: "NAME=value" entries, null-ended.
extern "C" const char* const* OtdrTestEnvironment() __attribute__((weak));

namespace {

std::string g_root;

void SetCompiledEnvironment()
{
    if (!OtdrTestEnvironment)
        return;
    for (const char* const* e = OtdrTestEnvironment(); *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 0);
    }
}
std::string g_instance;  // set when we made the name, so its objects are ours to remove

void MakeFreshInstance()
{
    namespace fs = std::filesystem;
    if (!std::getenv("OTDR_INSTANCE")) {
        g_instance = "test" + std::to_string(getpid());
        setenv("OTDR_INSTANCE", g_instance.c_str(), 1);
    }
    if (!std::getenv("OTDR_ROOT")) {
        std::string templ = (fs::temp_directory_path() / "otdr-test-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) {
            perror("mkdtemp");
            std::exit(2);
        }
        g_root = templ;
        setenv("OTDR_ROOT", g_root.c_str(), 1);
        if (chdir(g_root.c_str()) != 0) {
            perror("chdir");
            std::exit(2);
        }
    }
}

// Each case after the first of a run starts in a data folder of its own
// below the run's, so that a case finds no file another left (the first
// one, alone in its run as the test driver starts it, keeps the run's).
class CaseFolders : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override
    {
        namespace fs = std::filesystem;
        if (m_cases++ == 0)
            return;
        const char* root = std::getenv("OTDR_ROOT");
        if (!root)
            return;
        m_runRoot = root;
        m_caseRoot = m_runRoot + "/case-" + std::to_string(m_cases);
        std::error_code ec;
        fs::create_directories(m_caseRoot, ec);
        setenv("OTDR_ROOT", m_caseRoot.c_str(), 1);
        if (chdir(m_caseRoot.c_str()) != 0)
            perror("chdir");
    }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        if (m_caseRoot.empty())
            return;
        setenv("OTDR_ROOT", m_runRoot.c_str(), 1);
        if (chdir(m_runRoot.c_str()) != 0)
            perror("chdir");
        // A failed case keeps its folder for a look.
        if (!info.result()->Failed() && !std::getenv("OTDR_KEEP_TEST_ROOT")) {
            std::error_code ec;
            std::filesystem::remove_all(m_caseRoot, ec);
        }
        m_caseRoot.clear();
    }

private:
    int m_cases = 0;
    std::string m_runRoot;
    std::string m_caseRoot;
};

}  // namespace

int main(int argc, char** argv)
{
    // Interrupted, the test still ends the process groups it started.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, testsupport::EndGroupsOnSignal);
    testing::InitGoogleTest(&argc, argv);
    SetCompiledEnvironment();
    MakeFreshInstance();
    testing::UnitTest::GetInstance()->listeners().Append(new CaseFolders);
    const int rc = RUN_ALL_TESTS();
    // Nothing of this test may outlive it: the processes it started end,
    // and the named objects of its instance (files in shared memory) go.
    testsupport::EndOwnDescendants();
    if (!g_instance.empty())
        testsupport::RemoveInstanceObjects(g_instance);
    // A failed run keeps its folder for a look; a passed one leaves nothing.
    if (rc == 0 && !g_root.empty() && !std::getenv("OTDR_KEEP_TEST_ROOT")) {
        std::error_code ec;
        std::filesystem::current_path("/", ec);
        std::filesystem::remove_all(g_root, ec);
    }
    return rc;
}
