// The end signals of a program without a window set its end request in
// place of ending the process, and wake a wait that holds it beside named
// events; the program then ends as it chooses.
#include "os_test_util.h"
#include "platform/os/endrequest.h"
#include "tests/support/children.h"
#include "tests/support/report.h"

#include <array>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>

using namespace ostest;
using testsupport::Children;

TEST(EndRequest, EachEndSignalWakesTheLoopInPlaceOfEndingTheProcess)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Children kids;
        const pid_t child = kids.Fork([] {
            os::Event* request = os::EndRequest();
            auto terminate = os::Event::OpenOrCreate("_TerminateEv");
            if (!request || !terminate)
                return 2;
            const std::array<os::Event*, 2> waits{&*terminate, request};
            testsupport::Report("waiting");
            const os::WaitAnyResult woke = os::WaitAny(waits, os::kInfinite);
            return woke.result == os::WaitResult::Signalled && woke.index == 1 && !terminate->IsSet() ? 0 : 1;
        });
        ASSERT_TRUE(kids.WaitFor(child, "waiting", kReport));
        ASSERT_TRUE(kids.WaitUntilBlocked(child, kReport));
        ASSERT_EQ(kill(child, signal), 0);
        EXPECT_EQ(kids.Wait(child, kReport), 0) << "see " << kids.LogFile();
    }
}
