// The start handshake's ends: a program's wait for its release ends on an
// end signal and when the process that started it has ended (zombie or
// adopted), and never takes a release then; the starter's release ends on
// its own end request.
#include "platform/handshake/handshake.h"
#include "platform/os/endrequest.h"
#include "tests/support/children.h"
#include "tests/support/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testsupport::Children;

constexpr auto kBound = 30s;

// The exit code of `pid`, a process that is or becomes our child (an orphan
// we adopt); nullopt when it did not end within the bound.
std::optional<int> ExitOfAdopted(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// The program's side, in a grandchild of the test: reports whether it finds
// its starter alive, then waits (bounded) until it finds it gone.
int Program()
{
    const handshake::Starter starter = handshake::Starter::OfThisProcess();
    testsupport::Report(std::string("program ") + std::to_string(getpid()) + (starter.Gone() ? " gone" : " alive"));
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!starter.Gone()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return 1;
        std::this_thread::sleep_for(5ms);
    }
    return 0;
}

class StarterOfAProgram : public ::testing::Test {
protected:
    // As the test driver does: orphans of our children come to us.
    void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { unsetenv(handshake::kStarterEnvironment); }

    // The pid and first look of the program the starter `child` forked.
    std::pair<pid_t, std::string> ProgramOf(pid_t child)
    {
        const auto line = kids.ReadReport(child, kBound);
        if (!line || line->rfind("program ", 0) != 0)
            return {-1, ""};
        const auto blank = line->find(' ', 8);
        return {static_cast<pid_t>(std::stol(line->substr(8, blank - 8))), line->substr(blank + 1)};
    }

    Children kids;
};

TEST_F(StarterOfAProgram, IsGoneOnceItHasEndedAlsoAsAnUnreapedZombie)
{
    const pid_t starter = kids.Fork([] {
        if (fork() == 0)
            _exit(Program());
        pause();
        return 0;
    });
    const auto [program, look] = ProgramOf(starter);
    ASSERT_GT(program, 0) << kids.LogFile();
    EXPECT_EQ(look, "alive");
    // Killed and left unreaped: a zombie still answers kill(pid, 0), and the
    // program now has us for its parent.
    ASSERT_EQ(kill(starter, SIGKILL), 0);
    EXPECT_EQ(ExitOfAdopted(program), 0) << "the program never saw its starter gone";
    EXPECT_EQ(kids.Wait(starter, kBound), 128 + SIGKILL);
}

TEST_F(StarterOfAProgram, ThatEndedBeforeTheProgramLookedIsGoneWhenItNamedItself)
{
    const pid_t starter = kids.Fork([] {
        setenv(handshake::kStarterEnvironment, std::to_string(getpid()).c_str(), 1);
        const pid_t self = getpid();
        if (fork() == 0) {
            // Looks only once adopted, as a program that is slow to start.
            while (getppid() == self)
                std::this_thread::sleep_for(1ms);
            _exit(Program());
        }
        return 0;
    });
    EXPECT_EQ(kids.Wait(starter, kBound), 0);
    const auto [program, look] = ProgramOf(starter);
    ASSERT_GT(program, 0) << kids.LogFile();
    EXPECT_EQ(look, "gone") << "it took its new parent for its starter";
    EXPECT_EQ(ExitOfAdopted(program), 0);
}

// --- the program's wait

struct WaitCase {
    const char* what;
    bool endAsked;
    bool starterGone;
    bool eventSet;
    handshake::WaitOutcome outcome;
    bool eventSetAfter;
};
const WaitCase kWaits[] = {
    {"released", false, false, true, handshake::WaitOutcome::Released, false},
    {"an end asked before the release", true, false, false, handshake::WaitOutcome::EndAsked, false},
    // An end that comes with the release takes nothing of the start.
    {"an end asked with the release", true, false, true, handshake::WaitOutcome::EndAsked, true},
    // The set is the next start's: left to its own program.
    {"a release after the starter's end", false, true, true, handshake::WaitOutcome::StarterGone, true},
    {"the starter's end before the release", false, true, false, handshake::WaitOutcome::StarterGone, false},
};

TEST(ReleaseWait, EndsOnAnEndOrAGoneStarterAndTakesNoReleaseThen)
{
    for (const WaitCase& c : kWaits) {
        SCOPED_TRACE(c.what);
        auto event = os::Event::OpenOrCreate("sync_case");
        auto endRequest = os::Event::CreateUnnamed(os::ResetMode::Manual);
        ASSERT_TRUE(event && endRequest);
        // Named starter that is not our parent: it ended before we looked.
        if (c.starterGone)
            setenv(handshake::kStarterEnvironment, std::to_string(getpid()).c_str(), 1);
        const handshake::Starter starter = handshake::Starter::OfThisProcess();
        unsetenv(handshake::kStarterEnvironment);
        if (c.endAsked)
            endRequest->Set();
        if (c.eventSet)
            event->Set();
        const auto waited = handshake::WaitForRelease("sync_case", 10ms, {&*endRequest, &starter});
        EXPECT_EQ(waited.result, c.outcome);
        EXPECT_EQ(waited.event.has_value(), c.outcome == handshake::WaitOutcome::Released);
        EXPECT_EQ(event->IsSet(), c.eventSetAfter);
    }
}

TEST(ReleaseWait, HasNoTimeOutWhileTheStarterLivesAndEndsOnTheSignalsOfItsProgram)
{
    // The parent of the test program lives as long as the test does.
    const handshake::Starter starter = handshake::Starter::OfThisProcess();
    ASSERT_FALSE(starter.Gone());
    Children kids;
    const pid_t child = kids.Fork([] {
        os::Event* endRequest = os::EndRequest();
        const handshake::Starter starter = handshake::Starter::OfThisProcess();
        testsupport::Report("waiting");
        const auto waited = handshake::WaitForRelease("sync_never", 10ms, {endRequest, &starter});
        return waited.result == handshake::WaitOutcome::EndAsked ? 0 : 1;
    });
    ASSERT_TRUE(kids.WaitFor(child, "waiting", kBound));
    // Many steps of its wait go by, and it still waits.
    EXPECT_FALSE(kids.Wait(child, 500ms).has_value());
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_EQ(kids.Wait(child, kBound), 0) << kids.LogFile();
}

// --- the starter's release

TEST(StartersRelease, AnEndRequestEndsItWithoutSettingTheEvent)
{
    auto event = os::Event::OpenOrCreate("sync_program");
    auto endRequest = os::Event::CreateUnnamed(os::ResetMode::Manual);
    auto program = os::Process::Start("/bin/sleep", {"60"});
    ASSERT_TRUE(event && endRequest && program);
    endRequest->Set();
    EXPECT_EQ(handshake::Release(*event, *program, &*endRequest), handshake::ReleaseResult::EndAsked);
    EXPECT_FALSE(event->IsSet());
    program->Terminate();
    program->Wait(kBound);
}

TEST(StartersRelease, AnEndRequestDuringTheReleaseEndsIt)
{
    auto event = os::Event::OpenOrCreate("sync_program");
    auto endRequest = os::Event::CreateUnnamed(os::ResetMode::Manual);
    auto program = os::Process::Start("/bin/sleep", {"60"});
    ASSERT_TRUE(event && endRequest && program);
    // Nobody takes the release: only the end request ends the wait.
    auto released = std::async(std::launch::async, [&] { return handshake::Release(*event, *program, &*endRequest); });
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!event->IsSet() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(event->IsSet());
    endRequest->Set();
    ASSERT_EQ(released.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(released.get(), handshake::ReleaseResult::EndAsked);
    program->Terminate();
    program->Wait(kBound);
}

// Once its program has ended, the release looks at the end and leaves it
// to be collected: whoever reaps the program (the starter, or the one who
// adopts it once the starter has ended) finds its exit code.
struct ProgramEnd {
    const char* what;
    const char* how;  // what the program does (program.cpp)
    handshake::ReleaseResult result;
};
const ProgramEnd kProgramEnds[] = {
    {"took its release and then ended", "take", handshake::ReleaseResult::Taken},
    {"ended with its event still set", "leave", handshake::ReleaseResult::Ended},
};

TEST(StartersRelease, LeavesTheEndOfItsProgramToWhoeverReapsIt)
{
    for (const ProgramEnd& c : kProgramEnds) {
        SCOPED_TRACE(c.what);
        auto event = os::Event::OpenOrCreate("sync_reaped");
        ASSERT_TRUE(event);
        event->Reset();
        auto program = os::Process::Start(Children::BinPath("handshake_program"), {"sync_reaped", c.how});
        ASSERT_TRUE(program) << os::LastError();
        EXPECT_EQ(handshake::Release(*event, *program), c.result);
        if (c.result == handshake::ReleaseResult::Ended)
            EXPECT_EQ(program->Ended(), 3);
        int status = 0;
        ASSERT_EQ(waitpid(program->Id(), &status, 0), program->Id()) << "the release collected it: " << std::strerror(errno);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
    }
}

// An end signal to the whole instrument that ends the program during its
// release: the starter may see the program's end before its own signal has
// been handled, and must look at its end request once more then. The named
// event stands for the starter's end request; the program sets it and ends
// with its start event still set.
TEST(StartersRelease, AnEndAskedAsItsProgramEndsIsNoFailedStart)
{
    auto event = os::Event::OpenOrCreate("sync_ending");
    auto endRequest = os::Event::OpenOrCreate("end_of_the_start");
    ASSERT_TRUE(event && endRequest);
    event->Reset();
    endRequest->Reset();
    auto program =
        os::Process::Start(Children::BinPath("handshake_program"), {"sync_ending", "end", "end_of_the_start"});
    ASSERT_TRUE(program) << os::LastError();
    EXPECT_EQ(handshake::Release(*event, *program, &*endRequest), handshake::ReleaseResult::EndAsked);
    EXPECT_EQ(program->Wait(kBound), os::ExitWait::Exited);
}

// --- a program's first lines

// What the program starts (the message box, the format tool) must never take
// the program's starter for its own.
TEST(ProgramStart, LeavesTheStartersEntryToNothingItStarts)
{
    Children kids;
    const std::string listing = std::string(std::getenv("OTDR_ROOT")) + "/environment.txt";
    const pid_t program = kids.Fork([&] {
        // As the starter names itself: here the test, our parent.
        setenv(handshake::kStarterEnvironment, std::to_string(getppid()).c_str(), 1);
        handshake::ProgramStart start = handshake::BeginProgram("program");
        if (start.starter.Gone() || !start.endRequest)
            return 1;
        auto env = os::Process::Start("/usr/bin/env", {}, "", listing);
        return env && env->Wait(kBound) == os::ExitWait::Exited && env->ExitCode() == 0 ? 0 : 2;
    });
    ASSERT_EQ(kids.Wait(program, kBound), 0) << kids.LogFile();
    std::ifstream in(listing);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("OTDR_INSTANCE="), std::string::npos) << "no environment listed";
    EXPECT_EQ(text.find(handshake::kStarterEnvironment), std::string::npos) << text;
}

// A program that ends because the starter it names is gone says so. The
// starter named is alive but not its parent: a starter that had ended when
// the program looked.
TEST(ProgramStart, AProgramWhoseStarterIsGoneSaysSoAndEndsWithZero)
{
    Children kids;
    const pid_t other = kids.Fork([] {
        pause();
        return 0;
    });
    setenv(handshake::kStarterEnvironment, std::to_string(other).c_str(), 1);
    const pid_t remvox = kids.Spawn("remvox", {"sync_remvox_alone"});
    unsetenv(handshake::kStarterEnvironment);
    ASSERT_GT(remvox, 0);
    EXPECT_EQ(kids.Wait(remvox, kBound), 0) << kids.LogFile();
    kids.Kill(other);
    std::ifstream in(kids.LogFile());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("remvox: its starter ended before releasing it; it ends too\n"), std::string::npos) << log;
}

}  // namespace
