// What the start of the real programs finds in the way, each said in its own
// words by the user interface: a damaged shared record that the starter
// kept aside (once, though the starter found it), a missing data folder, a
// folder in place of DEVICE.INI.
#include "app_fixture.h"

#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "tests/support/children.h"
#include "tests/support/instrument.h"
#include "tests/support/scoped_instance.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using testsupport::Children;
using testsupport::Eventually;
namespace fs = std::filesystem;

std::string Text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Notices, ADamagedRecordKeptAsideByTheStarterIsShownOnceByTheUserInterface)
{
    // An instrument of its own: a record an earlier case of this program
    // holds would be joined, not read from the damaged file.
    testsupport::ScopedInstance instrument;
    testsupport::SimulatedHardware("0.05", "3");
    std::string error;
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    const fs::path folder = testsupport::StarterFolder({"talvern", "mensorix", "scrutor", "print", "remvox"}, {});
    std::ofstream("otdrfile.bin", std::ios::binary) << std::string(1000, '\x5A');
    Children kids(std::chrono::seconds(120));
    const std::string said = "The shared record's file otdrfile.bin is damaged";

    const auto start = [&] {
        const pid_t starter = kids.Spawn((folder / "radixor").string());
        EXPECT_EQ(kids.Wait(starter, 60s), 0) << kids.LogFile();
        EXPECT_TRUE(Eventually(StartUpCompleted, 30s)) << kids.LogFile();
    };
    const auto end = [&] {
        const pid_t roles = kids.Spawn("talvern_app_peer", {"roles"});
        std::istringstream in(kids.ReadReport(roles, 20s).value_or(""));
        kids.Wait(roles, 20s);
        std::string word;
        pid_t ui = 0;
        in >> word >> ui;
        const pid_t peer = kids.Spawn("talvern_app_peer", {"terminate"});
        kids.Wait(peer, 20s);
        ASSERT_GT(ui, 0);
        EXPECT_EQ(os::WaitForProcessExit(ui, 15s), os::ExitWait::Exited) << kids.LogFile();
    };
    start();
    std::string log = Text(kids.LogFile());
    EXPECT_EQ(Count(log, "radixor: " + said), 1) << log;
    EXPECT_EQ(Count(log, "TALVERN: " + said), 1) << log;
    EXPECT_TRUE(fs::exists("otdrfile.bin.damaged"));
    EXPECT_FALSE(fs::exists("otdrfile.bin.notice")) << "taken by the user interface";
    end();

    // The next start finds the record sound: nothing more to say.
    start();
    log = Text(kids.LogFile());
    EXPECT_EQ(Count(log, said), 2) << log;
    end();
}

struct StartCase {
    const char* what;
    std::function<void()> arrange;
    const char* said;       // once, in the user interface's box (its standard error)
    const char* notSaid;    // what it said before in its place
};

TEST(Notices, EachThingInTheWayOfTheUserInterfaceHasItsOwnWord)
{
    const StartCase cases[] = {
        {"a missing data folder", [] { setenv("OTDR_DATA_DIR", "/nonexistent/otdr-data", 1); },
         "The instrument's data folder /nonexistent/otdr-data is missing", "MSPRINT"},
        {"a folder in place of DEVICE.INI", [] { fs::create_directory("DEVICE.INI"); },
         "DEVICE.INI is not a file (a folder stands in its place)", nullptr},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedInstance instance;
        testsupport::SimulatedHardware("0.05", "3");
        c.arrange();
        Children kids(std::chrono::seconds(60));
        const pid_t talvern = kids.Spawn("talvern");
        ASSERT_GT(talvern, 0);
        EXPECT_TRUE(Eventually([&] { return Text(kids.LogFile()).find(c.said) != std::string::npos; }, 30s))
            << Text(kids.LogFile());
        kids.Kill(talvern);
        unsetenv("OTDR_DATA_DIR");
        const std::string log = Text(kids.LogFile());
        EXPECT_EQ(Count(log, c.said), 1) << log;
        if (c.notSaid) {
            EXPECT_EQ(log.find(c.notSaid), std::string::npos) << log;
        }
    }
}

}  // namespace
