#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base_test_util.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/defaults.h"
#include "platform/os/instance.h"
#include "tests/support/children.h"
#include "tests/support/fresh_record.h"
#include "tests/support/scoped_instance.h"

#include <sys/stat.h>

using basetest::kReport;
using basetest::RecordFile;
using testsupport::Children;

namespace {

class Probe : public CDataObject {
public:
    using CDataObject::GetTraceHeaderAddr;
    using CDataObject::GetWorkParamsAddr;
    using CDataObject::GetMeasParamsAddr;
    using CDataObject::GetScanTraceAddr;
    using CDataObject::GetSamplesAddr;
    using CDataObject::GetSecondBufferAddr;
    using CDataObject::GetTraceValidAddr;
    using CDataObject::Subscribe;
};

// This process keeps the record it mapped first; the cases start from its
// defaults all the same.
using DataObject = testsupport::FreshRecord;

// A new record is only had by a process of a new instrument.
TEST_F(DataObject, NewRecordFileHoldsTheDefaults)
{
    const testsupport::ScopedInstance instrument;
    Children kids;
    const pid_t p = kids.Spawn("base_child", {"attach", "flush", "cur", "exit", "0"});
    EXPECT_EQ(kids.ReadReport(p, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(p, kReport), "flush 1");
    EXPECT_EQ(kids.ReadReport(p, kReport), "cur 0");
    ASSERT_EQ(kids.Wait(p, kReport), 0);
    const auto bytes = RecordFile();
    ASSERT_EQ(bytes.size(), sizeof(SharedMemory_st));
    auto expected = std::make_unique<SharedMemory_st>();
    WriteSharedMemoryDefaults(*expected);
    EXPECT_EQ(std::memcmp(bytes.data(), expected.get(), bytes.size()), 0);
}

TEST_F(DataObject, SetCurrentTraceMovesSecondBufferAndParameters)
{
    Probe p;
    EXPECT_EQ(p.SetCurrentTrace(4), 1);

    p.GetTraceHeaderAddr(0)->numPoints = 3;
    for (int i = 0; i < 3; ++i)
        p.GetSecondBufferAddr()[i] = static_cast<uint16_t>(100 + i);
    *p.GetTraceValidAddr() = 1;
    p.GetScanTraceAddr(0)->reflThreshold = 777;
    const uint32_t oldStop = p.GetWorkParamsAddr()->stopValue;

    ASSERT_EQ(p.SetCurrentTrace(2), 0);  // an empty slot
    EXPECT_EQ(p.GetCurrentTrace(), 2);
    EXPECT_EQ(*p.GetTraceValidAddr(), 0);
    EXPECT_EQ(uint16_t{p.GetSamplesAddr(0)[2]}, 102);
    EXPECT_EQ(uint32_t{p.GetScanTraceAddr(2)->reflThreshold}, 777u);
    EXPECT_EQ(uint32_t{p.GetWorkParamsAddr()->stopValue}, oldStop);

    p.GetTraceHeaderAddr(1)->numPoints = 10;
    p.GetMeasParamsAddr(1)->stopValue = 4000000;
    ASSERT_EQ(p.SetCurrentTrace(1), 0);  // a slot with a trace
    EXPECT_EQ(uint32_t{p.GetWorkParamsAddr()->stopValue}, 4000000u);
}

TEST_F(DataObject, SendReachesOwnSubscription)
{
    Probe p;
    EventHandle own = p.Subscribe(EV_EVTBL_CHANGED);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(p.Subscribe(EV_EVTBL_CHANGED), own);
    EXPECT_FALSE(own->IsSet());
    p.SendEventEx(EV_EVTBL_CHANGED);
    EXPECT_FALSE(own->IsSet());
    p.SendEventSelf(EV_EVTBL_CHANGED);
    EXPECT_TRUE(own->IsSet());
    own->Reset();
    p.SendEvent(EV_EVTBL_CHANGED);
    EXPECT_TRUE(own->IsSet());
    EXPECT_EQ(p.SendEvent(50), 1);
    EXPECT_EQ(p.SendEvent(109), 0);
}

}  // namespace

TEST_F(DataObject, SetCurrentTraceToTheCurrentTraceStillSignalsAndFourChangesNothing)
{
    Probe p;
    EventHandle current = p.getCurrTraceEventHandle();
    EventHandle stopScan = p.Subscribe(EV_STOP_SCAN);
    ASSERT_TRUE(current && stopScan);
    EXPECT_EQ(p.SetCurrentTrace(4), 1);
    EXPECT_FALSE(current->IsSet());
    EXPECT_FALSE(stopScan->IsSet());
    EXPECT_EQ(p.SetCurrentTrace(0), 0);
    EXPECT_TRUE(current->IsSet());
    EXPECT_TRUE(stopScan->IsSet());
    EXPECT_EQ(p.GetCurrentTrace(), 0);
}

// A mutex that cannot be had at all (a folder where its file would be)
// fails the process's start: it says which and why and ends with 1, before
// any accessor could change the record without it. A process opens its
// mutexes with its first data object: the process is one of a new instrument.
TEST_F(DataObject, AMutexThatCannotBeOpenedFailsTheStart)
{
    const testsupport::ScopedInstance instrument;
    auto path = os::detail::ObjectPath("mtx", "__CurrentTraceMutex");
    ASSERT_TRUE(path);
    ASSERT_EQ(mkdir(path->c_str(), 0700), 0);  // where the mutex's file would be
    Children kids;
    const pid_t p = kids.Spawn("base_child", {"attach", "setcur", "2", "exit", "0"});
    EXPECT_EQ(kids.ReadReport(p, kReport), std::nullopt);
    EXPECT_EQ(kids.Wait(p, kReport), 1);
    std::ifstream in(kids.LogFile());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("lock __CurrentTraceMutex cannot be opened: cannot open " + *path + ": Is a directory"),
              std::string::npos)
        << log;
}

TEST_F(DataObject, ErrorNumbersAreStoredAndSignalledAndTextsChangeNothing)
{
    Probe p;
    EventHandle error = p.getErrorEventHandle();
    GenerateError("File mapping failed!");
    EXPECT_EQ(p.GetErrorNumber(), 0);
    EXPECT_FALSE(error->IsSet());
    GenerateError(46);
    GenerateError(357);  // the later one is what the box shows
    EXPECT_EQ(p.GetErrorNumber(), 357);
    EXPECT_TRUE(error->IsSet());
}

// The box itself is the helper program's; where it could never be closed
// (no display, or Qt drawing off-screen) only the text is written.
TEST_F(DataObject, OTDRMessageWithoutAScreenWritesTheTextAndReturns)
{
    // The screen as the case found it, back at its end.
    struct Kept {
        const char* name;
        std::optional<std::string> value;
        explicit Kept(const char* n) : name(n)
        {
            if (const char* v = std::getenv(n))
                value = v;
        }
        ~Kept() { value ? setenv(name, value->c_str(), 1) : unsetenv(name); }
    } display("DISPLAY"), platform("QT_QPA_PLATFORM");
    setenv("DISPLAY", ":99", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::internal::CaptureStderr();
    OTDRMessage("UIproc creation failed!", "RADIXOR");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RADIXOR: UIproc creation failed!\n");
}
