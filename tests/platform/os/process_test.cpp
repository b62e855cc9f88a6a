/*
 * Starts real programs and checks how they are waited for, ended, given priorities and logged, and
 * that a thread's nice value is its own. A test whose child could outlive it declares a Children
 * object first, as a net for processes left over when a check fails. What the priority tests
 * expect depends on whether they run as root.
 */
#include "os_test_util.h"
#include "platform/os/instance.h"
#include "platform/os/process.h"
#include "tests/support/children.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace ostest;
using testsupport::Children;

namespace {
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(Process, StartsWithItsArgumentsInItsFolderAndLogsItsOutput)
{
    Children sweep;  // ends whatever this test leaves running
    std::filesystem::create_directory("work");
    const std::string log = std::filesystem::absolute("child.log").string();
    // The "sh" after the script becomes $0, which makes "sync_ui" $1. One line goes to stderr, so
    // the log must collect both streams, and OTDR_INSTANCE must be in the child's environment.
    auto p = os::Process::Start("/bin/sh", {"-c", "pwd; echo \"$1 $OTDR_INSTANCE\"; echo oops >&2; exit 7", "sh", "sync_ui"},
                                "work", log);
    ASSERT_TRUE(p) << os::LastError();
    EXPECT_GT(p->Id(), 0);
    EXPECT_EQ(p->Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kReport)), os::ExitWait::Exited);
    EXPECT_EQ(p->ExitCode(), 7);
    const std::string expected = std::filesystem::absolute("work").string() + "\nsync_ui " + os::InstanceName() + "\noops\n";
    // Read after the wait has returned Exited, when the shell has written all its lines.
    EXPECT_EQ(ReadAll(log), expected);
}

TEST(Process, WaitsWithATimeOutAndEndsByIdAtOnce)
{
    Children sweep;
    auto p = os::Process::Start("/bin/sleep", {"60"});
    ASSERT_TRUE(p);
    const auto took = Timed([&] { EXPECT_EQ(p->Wait(200ms), os::ExitWait::TimedOut); });
    // The lower bound is strict, the upper one allows for a loaded machine: at most 10.2 seconds,
    // still well short of the child's 60.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 200ms + kLate);
    // A time-out of zero asks for the state without waiting.
    EXPECT_EQ(os::WaitForProcessExit(p->Id(), 0ms), os::ExitWait::TimedOut);
    EXPECT_TRUE(os::TerminateProcess(p->Id()));
    EXPECT_EQ(os::WaitForProcessExit(p->Id(), std::chrono::duration_cast<std::chrono::milliseconds>(kReport)),
              os::ExitWait::Exited);
    // Waiting by id beforehand must not lose the exit status: the object still reports the exit
    // and its code.
    EXPECT_EQ(p->Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kReport)), os::ExitWait::Exited);
    // The shell's convention for a process ended by a signal: 128 plus 9 for SIGKILL gives 137.
    EXPECT_EQ(p->ExitCode(), 128 + 9);
    EXPECT_FALSE(os::TerminateProcess(p->Id()));  // reaped: no such process
}

TEST(Process, PrioritiesAreNiceValuesAndNeverFailHard)
{
    Children sweep;
    auto p = os::Process::Start("/bin/sleep", {"60"});
    ASSERT_TRUE(p);
    EXPECT_TRUE(os::SetPriority(p->Id(), os::Priority::BelowNormal));
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(p->Id())), 5);
    // Raising needs privileges; without them the priority simply stays.
    const bool raised = os::SetPriority(p->Id(), os::Priority::AboveNormal);
    EXPECT_EQ(raised, geteuid() == 0);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(p->Id())), raised ? -5 : 5);
    EXPECT_TRUE(os::HideFromTaskList(p->Id()));
    EXPECT_EQ(os::CurrentProcessId(), getpid());
    p->Terminate();
    p->Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kReport));
}

TEST(Process, AThreadHasAPriorityOfItsOwn)
{
    const int before = os::GetThreadNice();
    // Done in a thread that ends afterwards, since a nice value once raised may not be lowered
    // again without privileges.
    std::thread([] {
        const int own = os::GetThreadNice();
        EXPECT_TRUE(os::SetThreadNice(own + 3));
        EXPECT_EQ(os::GetThreadNice(), own + 3);
        errno = 0;
        // On Linux PRIO_PROCESS with a thread id reads that one thread's value, a check
        // independent of GetThreadNice.
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own + 3);
        // The highest one needs privileges; without them the thread keeps its own.
        const bool raised = os::SetThreadNice(os::kTimeCriticalNice);
        EXPECT_EQ(raised, geteuid() == 0);
        EXPECT_EQ(os::GetThreadNice(), raised ? os::kTimeCriticalNice : own + 3);
    }).join();
    EXPECT_EQ(os::GetThreadNice(), before);
}

TEST(Process, AProgramThatCannotStartIsReported)
{
    // Each line has one cause: no such program, no such working folder, no folder for the log.
    // Start itself must fail, not return a process that ends early.
    EXPECT_FALSE(os::Process::Start("no-such-program", {}));
    EXPECT_FALSE(os::Process::Start("/bin/sh", {"-c", "true"}, "no/such/folder"));
    EXPECT_FALSE(os::Process::Start("/bin/sh", {}, "", "no/such/folder/log"));
}
