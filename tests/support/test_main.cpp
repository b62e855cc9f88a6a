// Every test process gets an instrument of its own: a fresh data folder as
// OTDR_ROOT and current folder (the shared record's file lives there), and an
// instance name that no other test uses, so named objects never meet. The
// instance is named below the one the test is given, if any: a test run
// (scripts/test.sh) gives its own, and so knows what it leaves as its own.
#include "tests/support/children.h"
#include "tests/support/scoped_instance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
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
std::string g_instance;

void MakeFreshInstance()
{
    namespace fs = std::filesystem;
    const char* given = std::getenv("OTDR_INSTANCE");
    g_instance = (given && *given ? std::string(given) + "-" : std::string()) + "test" + std::to_string(getpid());
    setenv("OTDR_INSTANCE", g_instance.c_str(), 1);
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

// Each case after the first of a run starts in a data folder of its own,
// made as the run's is, so that a case finds no file another left (the first
// one, alone in its run as the test driver starts it, keeps the run's). The
// folders stay until the run ends: the shared record may have been made in
// one, and the next case's processes map its file there.
class CaseFolders : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override
    {
        if (m_cases++ == 0)
            return;
        const char* root = std::getenv("OTDR_ROOT");
        if (!root)
            return;
        std::string templ = (std::filesystem::temp_directory_path() / "otdr-test-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) {
            perror("mkdtemp");
            return;
        }
        m_runRoot = root;
        m_caseRoot = templ;
        m_made.push_back(templ);
        setenv("OTDR_ROOT", m_caseRoot.c_str(), 1);
        if (chdir(m_caseRoot.c_str()) != 0)
            perror("chdir");
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        if (m_caseRoot.empty())
            return;
        setenv("OTDR_ROOT", m_runRoot.c_str(), 1);
        if (chdir(m_runRoot.c_str()) != 0)
            perror("chdir");
        m_caseRoot.clear();
    }
    const std::vector<std::string>& Made() const { return m_made; }

private:
    int m_cases = 0;
    std::string m_runRoot;
    std::string m_caseRoot;
    std::vector<std::string> m_made;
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
    auto* caseFolders = new CaseFolders;
    testing::UnitTest::GetInstance()->listeners().Append(caseFolders);
    const int rc = RUN_ALL_TESTS();
    // Nothing of this test may outlive it: the processes it started end,
    // and the named objects of its instance (files in shared memory) go.
    testsupport::EndOwnDescendants();
    testsupport::RemoveInstanceObjects(g_instance);
    // A failed run keeps its folder for a look; a passed one leaves nothing.
    if (rc == 0 && !std::getenv("OTDR_KEEP_TEST_ROOT")) {
        std::error_code ec;
        std::filesystem::current_path("/", ec);
        if (!g_root.empty())
            std::filesystem::remove_all(g_root, ec);
        for (const std::string& folder : caseFolders->Made())
            std::filesystem::remove_all(folder, ec);
    }
    return rc;
}
