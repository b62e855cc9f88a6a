// A test ends what it started and nothing else: a program its child started
// is ended with the child's group even after the child itself ended, and a
// process that only carries the test's instance in its environment (a shell,
// a pipe or a time limit of whoever runs the test by hand) keeps running. A
// wait for a child to block sees its wait, and its end as an end.
#include "tests/support/children.h"
#include "tests/support/report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/futex.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Running: there and not a zombie. Plain reads: a process that ends while
// its file is read fails the read, which a file stream would throw.
bool Runs(pid_t pid)
{
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string stat;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        stat.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Runs(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(ChildrenOfATest, EndTheirGroupsAndNothingElse)
{
    // Someone else's process with our instance in its environment.
    const std::string instance = std::string("OTDR_INSTANCE=") + std::getenv("OTDR_INSTANCE");
    char* const bystanderArgs[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
    char* const bystanderEnv[] = {const_cast<char*>(instance.c_str()), nullptr};
    pid_t bystander = 0;
    ASSERT_EQ(posix_spawnp(&bystander, "sleep", nullptr, nullptr, bystanderArgs, bystanderEnv), 0);

    pid_t grandchild = 0;
    {
        testsupport::Children kids;
        // A child that starts a program and ends, as the starter does.
        const pid_t child = kids.Fork([] {
            const pid_t started = fork();
            if (started == 0) {
                execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
                _exit(127);
            }
            testsupport::Report(std::to_string(started));
            return 0;
        });
        ASSERT_GT(child, 0);
        const auto line = kids.ReadReport(child, 10s);
        ASSERT_TRUE(line.has_value());
        grandchild = static_cast<pid_t>(std::stol(*line));
        ASSERT_EQ(kids.Wait(child, 10s), 0);
        ASSERT_TRUE(Runs(grandchild)) << "the started program outlives its starter";
    }
    EXPECT_TRUE(EndsWithin(grandchild, 5s)) << "ended with its starter's group";
    EXPECT_TRUE(Runs(bystander)) << "not started by the test's children";

    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
}

TEST(ChildrenOfATest, AreSeenBlockedInAWaitAndEndedWhenTheyEndMeanwhile)
{
    testsupport::Children kids;
    const pid_t waiter = kids.Fork([] {
        int word = 0;
        syscall(SYS_futex, &word, FUTEX_WAIT, 0, nullptr, nullptr, 0);
        return 0;
    });
    EXPECT_TRUE(kids.WaitUntilBlocked(waiter, 60s));

    // Children that end while they are watched, at any moment of a look and
    // left unreaped: each is ended, not an error, and not waited for until
    // the time-out.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const pid_t ending = kids.Fork([round] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200 * (round % 10));
            while (std::chrono::steady_clock::now() < until) {
            }
            return 0;
        });
        const auto start = std::chrono::steady_clock::now();
        bool blocked = true;
        EXPECT_NO_THROW(blocked = kids.WaitUntilBlocked(ending, 60s));
        EXPECT_FALSE(blocked);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    }
}

}  // namespace
