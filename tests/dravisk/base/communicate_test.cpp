// Roles, the message line, the file list and print requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base_test_util.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/filelist.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/page_file_mapping.h"
#include "tests/support/children.h"
#include "tests/support/fresh_record.h"

using namespace basetest;
using testsupport::Children;

namespace {

class Comm : public CCommunicate {
public:
    using CDataObject::GetMessageAddr;
};

// A process id that names no process: a child that has ended.
pid_t GonePid(Children& kids)
{
    const pid_t p = kids.Spawn("base_child", {"exit", "0"});
    EXPECT_EQ(kids.Wait(p, kReport), 0);
    return p;
}

using Roles = testsupport::FreshRecord;
using MessageLine = testsupport::FreshRecord;
using FileList = testsupport::FreshRecord;
using Print = testsupport::FreshRecord;

}  // namespace

TEST_F(Roles, RolesZeroToSixAreKeptAndOthersRefused)
{
    Comm c;
    for (int role = 0; role < 7; ++role)
        EXPECT_EQ(c.RegisterProcess(static_cast<otdr_process>(role), 1000u + role), 0);
    for (int role : {7, 200}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(c.RegisterProcess(static_cast<otdr_process>(role), 99), 1);
        uint32_t pid = 5;
        EXPECT_EQ(c.GetProcessID(static_cast<otdr_process>(role), pid), 1);
        EXPECT_EQ(pid, 5u);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.GetMessageAddr());
    for (int role = 0; role < 7; ++role) {
        uint32_t pid = 0;
        EXPECT_EQ(c.GetProcessID(static_cast<otdr_process>(role), pid), 0);
        EXPECT_EQ(pid, 1000u + role);
        std::memcpy(&pid, bytes + 134 + 4 * role, 4);  // where other programs look
        EXPECT_EQ(pid, 1000u + role);
    }
    // The next word after the table is untouched.
    EXPECT_EQ(c.GetMessageAddr()->reserved162[0], 0);
}

// A role names a process that runs, none, or one that is gone (it ended or
// was killed). A start of a measurement or a scan for a process that is
// gone is refused with its error and changes nothing: the current trace
// keeps its samples, parameters and name; a role taken again serves again.
TEST_F(Roles, ARequestForAProcessThatIsGoneIsRefusedAndChangesNothing)
{
    Children kids;
    Comm comm;
    CMeasParameters params;
    CTraceHandle traces;
    const std::vector<uint16_t> samples(500, 30000);
    ASSERT_EQ(traces.SetTrace(samples.data(), 500, -1), 0);
    ASSERT_EQ(params.SetStopValue(20000000, static_cast<int16_t>(params.GetCurrentTrace())), 0);
    ASSERT_EQ(params.SetStopValue(40000000, -1), 0);
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    MeasParameters_st before{};
    ASSERT_EQ(params.GetParameters(&before, slot), 0);
    EventHandle scanRequest = comm.GetStartScanHandle();
    ASSERT_NE(scanRequest, nullptr);

    EXPECT_EQ(comm.GetProcessPresence(PROC_MEAS), process_presence::none);
    const pid_t meas = kids.Spawn("base_child", {"attach", "role", "3", "say", "held", "hold"});
    const pid_t scan = kids.Spawn("base_child", {"attach", "role", "2", "say", "held", "hold"});
    ASSERT_TRUE(kids.WaitFor(meas, "held", kReport));
    ASSERT_TRUE(kids.WaitFor(scan, "held", kReport));
    EXPECT_EQ(comm.GetProcessPresence(PROC_MEAS), process_presence::present);
    EXPECT_EQ(comm.GetProcessPresence(PROC_SCAN), process_presence::present);
    kids.Kill(meas);
    kids.Kill(scan);
    EXPECT_EQ(comm.GetProcessPresence(PROC_MEAS), process_presence::gone);
    EXPECT_EQ(comm.GetProcessPresence(PROC_SCAN), process_presence::gone);
    EXPECT_EQ(comm.GetProcessPresence(static_cast<otdr_process>(7)), process_presence::none);

    EXPECT_EQ(params.StartMeasurement(), 2);
    EXPECT_EQ(comm.GetErrorNumber(), kErrMeasurementProcessGone);
    EXPECT_EQ(params.MeasurementStarted(), 0);
    MeasParameters_st after{};
    ASSERT_EQ(params.GetParameters(&after, slot), 0);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    ASSERT_EQ(traces.GetNumPoints(slot), 500);
    EXPECT_EQ(traces.GetTracePointer(slot)[499], 30000);
    EXPECT_EQ(comm.StartScan(), 1);
    EXPECT_EQ(comm.GetErrorNumber(), kErrScanWorkerGone);
    EXPECT_FALSE(scanRequest->IsSet());

    // Roles no process has taken: left for the processes to come while the
    // start goes on, refused in the same way once it is over.
    comm.RegisterProcess(PROC_MEAS, 0);
    comm.RegisterProcess(PROC_SCAN, 0);
    EXPECT_FALSE(comm.IsMissing(PROC_MEAS));
    EXPECT_EQ(params.StartMeasurement(), 0);
    EXPECT_EQ(params.StopMeasurement(), 0);
    EXPECT_EQ(comm.StartScan(), 0);
    scanRequest->Reset();
    CCommunicate::SetStartOver(true);
    EXPECT_TRUE(comm.IsMissing(PROC_MEAS));
    EXPECT_TRUE(comm.IsMissing(PROC_SCAN));
    EXPECT_FALSE(comm.IsMissing(static_cast<otdr_process>(7)));
    comm.SetErrorNumber(0);
    EXPECT_EQ(params.StartMeasurement(), 2);
    EXPECT_EQ(comm.GetErrorNumber(), kErrMeasurementProcessGone);
    EXPECT_EQ(params.MeasurementStarted(), 0);
    EXPECT_EQ(comm.StartScan(), 1);
    EXPECT_EQ(comm.GetErrorNumber(), kErrScanWorkerGone);
    EXPECT_FALSE(scanRequest->IsSet());

    // Taken again: served as before.
    const pid_t again = kids.Spawn("base_child", {"attach", "role", "3", "role", "2", "say", "held", "hold"});
    ASSERT_TRUE(kids.WaitFor(again, "held", kReport));
    EXPECT_EQ(params.StartMeasurement(), 0);
    EXPECT_EQ(params.MeasurementStarted(), 1);
    EXPECT_EQ(params.StopMeasurement(), 0);
    EXPECT_EQ(comm.StartScan(), 0);
    EXPECT_TRUE(scanRequest->IsSet());
    CCommunicate::SetStartOver(false);
}

TEST_F(MessageLine, TheIdFormHidesTheTextAndTheTextFormSetsTheIdBackToZero)
{
    Comm c;
    EventHandle shown = c.GetMessageLineHandle();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(c.MessageLine("Measuring"), 0);
    EXPECT_TRUE(shown->IsSet());
    shown->Reset();

    EXPECT_EQ(c.MessageLine(468), 0);
    EXPECT_TRUE(shown->IsSet());
    EXPECT_EQ(c.ReadMessageId(), 468);
    EXPECT_STREQ(c.ReadMessageLine(), "");
    EXPECT_EQ(c.MessageLine(-474), 0);
    EXPECT_EQ(c.ReadMessageId(), -474);
    EXPECT_STREQ(c.ReadMessageLine(), "");

    shown->Reset();
    EXPECT_EQ(c.MessageLine("Saved"), 0);
    EXPECT_TRUE(shown->IsSet());
    EXPECT_EQ(c.ReadMessageId(), 0);
    EXPECT_STREQ(c.ReadMessageLine(), "Saved");
}

TEST_F(MessageLine, ALongTextIsCutToItsFieldAndLeavesThePrintRequestAlone)
{
    Comm c;
    Message_st* msg = c.GetMessageAddr();
    msg->printId = PRINT_ALL;
    c.RegisterProcess(PROC_PRINT, 4242);

    const std::string fits(127, 'a');
    c.MessageLine(fits.c_str());
    EXPECT_EQ(c.ReadMessageLine(), fits);

    const std::string tooLong(300, 'b');
    c.MessageLine(tooLong.c_str());
    EXPECT_EQ(c.ReadMessageLine(), std::string(127, 'b'));
    EXPECT_EQ(msg->text[127], '\0');
    EXPECT_EQ(msg->printId, PRINT_ALL);
    EXPECT_EQ(msg->reserved129, 0);
    uint32_t pid = 0;
    c.GetProcessID(PROC_PRINT, pid);
    EXPECT_EQ(pid, 4242u);

    // A shorter text leaves no tail of the longer one.
    c.MessageLine("ok");
    EXPECT_STREQ(c.ReadMessageLine(), "ok");
    EXPECT_EQ(msg->text[3], '\0');
    EXPECT_EQ(msg->text[126], '\0');
}

TEST_F(FileList, NamesAndDirectoryKeepTheirLimits)
{
    CFileList list(2);
    EXPECT_EQ(list.GetFileCount(), 2);
    EXPECT_STREQ(list.GetDirectoryName(), "");
    EXPECT_STREQ(list[0], "");
    EXPECT_EQ(list[2], nullptr);  // i = n

    struct DirCase {
        std::string dir;
        int16_t result;
        std::string stored;
    };
    const std::string long258(258, 'd');
    const DirCase dirs[] = {
        {"C:\\QM6203\\TRACES", 0, "C:\\QM6203\\TRACES\\"},  // backslash appended
        {"A:\\", 0, "A:\\"},                                // already ends in one
        {long258, 0, long258 + "\\"},                       // fills the field
        {std::string(259, 'd'), 1, long258 + "\\"},         // no room: refused, kept
        {"", 0, ""},                                        // no lone backslash
    };
    for (const auto& c : dirs) {
        SCOPED_TRACE(c.dir.size());
        EXPECT_EQ(list.SetDirectoryName(c.dir.c_str()), c.result);
        EXPECT_EQ(std::string(list.GetDirectoryName()), c.stored);
    }
    EXPECT_EQ(list.SetDirectoryName(nullptr), 1);

    struct NameCase {
        uint16_t index;
        std::string name;
        int16_t result;
    };
    const NameCase names[] = {
        {0, std::string(259, 'n'), 0},  // refused as a directory, fits as a name
        {1, std::string(260, 'n'), 1},
        {1, "FIBRE01.SOR", 0},
        {2, "X.SOR", 1},                // i = n
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(list.SetFileName(c.index, c.name.c_str()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(list[c.index]), c.name);
        }
    }
    EXPECT_STREQ(list[1], "FIBRE01.SOR");
}

TEST_F(FileList, AReceivedListIsReadOnlyAndNeverReadBeyondItsMapping)
{
    Children kids;
    CFileList sent(1);
    sent.SetDirectoryName("C:\\QM6203\\TRACES");
    sent.SetFileName(0, "FIBRE01.SOR");
    EXPECT_EQ(sent.GetFileListHandle(0), FileListHandle::None);
    EXPECT_EQ(sent.GetFileListHandle(static_cast<uint32_t>(GonePid(kids))), FileListHandle::None);
    const FileListHandle handle = sent.GetFileListHandle(static_cast<uint32_t>(getpid()));
    ASSERT_NE(handle, FileListHandle::None);

    CFileList got(handle);
    EXPECT_EQ(got.GetFileCount(), 1);
    EXPECT_STREQ(got.GetDirectoryName(), "C:\\QM6203\\TRACES\\");
    EXPECT_STREQ(got[0], "FIBRE01.SOR");
    EXPECT_EQ(got.SetFileName(0, "OTHER.SOR"), 1);
    EXPECT_EQ(got.SetDirectoryName("A:\\"), 1);
    EXPECT_STREQ(got[0], "FIBRE01.SOR");

    CFileList none(FileListHandle::None);
    EXPECT_EQ(none.GetFileCount(), 0);
    EXPECT_EQ(none.GetDirectoryName(), nullptr);
    EXPECT_EQ(none[0], nullptr);
    EXPECT_EQ(none.GetFileListHandle(static_cast<uint32_t>(getpid())), FileListHandle::None);

    // A damaged list: a count far beyond its one name, which lacks its NUL.
    auto raw = os::PageFileMapping::Create(sizeof(FileListHead_st) + CFileList::kNameSize);
    ASSERT_TRUE(raw);
    auto* bytes = static_cast<unsigned char*>(raw->Data());
    const uint16_t count = 50;
    std::memcpy(bytes, &count, 2);
    std::memset(bytes + sizeof(FileListHead_st), 'A', CFileList::kNameSize);
    CFileList damaged(static_cast<FileListHandle>(raw->HandOver(getpid())));
    EXPECT_EQ(damaged.GetFileCount(), 1);
    EXPECT_EQ(damaged[0], nullptr);
    EXPECT_EQ(damaged[1], nullptr);
    EXPECT_STREQ(damaged.GetDirectoryName(), "");
}

TEST_F(Print, WithoutAPrintProcessARequestGivesThree)
{
    Children kids;
    Comm ui;
    EXPECT_EQ(ui.DoPrint(PRINT_ALL, nullptr), 3);  // nobody subscribed
    ui.GetDoPrintHandle();
    EXPECT_EQ(ui.DoPrint(PRINT_ALL, nullptr), 3);  // a subscriber, but no role 0
    // Role 0 taken by a process that runs but is no subscriber.
    const pid_t other = kids.Spawn("base_child", {"attach", "role", "0", "say", "ready", "hold"});
    ASSERT_TRUE(kids.WaitFor(other, "ready", kReport));
    EXPECT_EQ(ui.DoPrint(PRINT_ALL, nullptr), 3);
    EXPECT_EQ(ui.GetPrintIdentifier(), PRINT_NONE);
}

TEST_F(Print, AListThatCannotBeHandedOverGivesOneWithTheIdentifierWritten)
{
    Children kids;
    Comm ui;
    // A print process that runs and has subscribed.
    const pid_t print = kids.Spawn("base_child", {"attach", "role", "0", "sub", "16", "say", "ready", "hold"});
    ASSERT_TRUE(kids.WaitFor(print, "ready", kReport));
    const uint32_t stale = 77;  // a list of an earlier request
    std::memcpy(reinterpret_cast<unsigned char*>(ui.GetMessageAddr()) + 130, &stale, 4);
    // A list whose mapping could not be taken over has none to hand on.
    CFileList list(static_cast<FileListHandle>(0x7FFFFFF0u));
    EXPECT_EQ(ui.DoPrint(PRINT_FILE_LIST, &list), 1);
    EXPECT_EQ(ui.GetPrintIdentifier(), PRINT_FILE_LIST);
    EXPECT_EQ(ui.GetFileList(), nullptr);
    EXPECT_FALSE(ProcessEvent(EV_START_PRINT, print).IsSet());  // nothing sent
}

// A print process that has ended stays subscribed: a request for it would be
// sent and never taken. It is refused with its words, and so is one for a
// print process that never came up once the start is over.
TEST_F(Print, ARequestForAPrintProcessThatIsMissingIsRefusedWithItsWords)
{
    Children kids;
    Comm ui;
    EventHandle shown = ui.GetDoPrintHandle();  // as the user interface sees "Printing ..."
    ASSERT_NE(shown, nullptr);
    const pid_t print = kids.Spawn("base_child", {"attach", "role", "0", "sub", "16", "say", "ready", "hold"});
    ASSERT_TRUE(kids.WaitFor(print, "ready", kReport));
    kids.Kill(print);
    ASSERT_TRUE(ui.IsMissing(PROC_PRINT));
    CFileList list(0);
    for (CFileList* l : {static_cast<CFileList*>(nullptr), &list}) {
        ui.SetErrorNumber(0);
        EXPECT_EQ(ui.DoPrint(l ? PRINT_FILE_LIST : PRINT_ALL, l), kPrintProcessMissing);
        EXPECT_EQ(ui.GetErrorNumber(), kErrPrintProcessGone);
        EXPECT_FALSE(shown->IsSet());
        EXPECT_FALSE(ProcessEvent(EV_START_PRINT, print).IsSet());
        EXPECT_EQ(ui.GetPrintIdentifier(), PRINT_NONE);
    }

    // None came up: during the start a request is left for the one to come
    // (none has subscribed yet: 3); once the start is over, refused.
    ui.RegisterProcess(PROC_PRINT, 0);
    ui.SetErrorNumber(0);
    EXPECT_FALSE(ui.IsMissing(PROC_PRINT));
    EXPECT_EQ(ui.DoPrint(PRINT_ALL, nullptr), 3);
    EXPECT_EQ(ui.GetErrorNumber(), 0);
    CCommunicate::SetStartOver(true);
    EXPECT_TRUE(ui.IsMissing(PROC_PRINT));
    EXPECT_EQ(ui.DoPrint(PRINT_ALL, nullptr), kPrintProcessMissing);
    EXPECT_EQ(ui.GetErrorNumber(), kErrPrintProcessGone);
    CCommunicate::SetStartOver(false);
}

// The user interface is this test; the print process a child. The user
// interface registered before the print process subscribed, so its table
// lacks the print process's event until a request needs it.
TEST_F(Print, ThePrintProcessTakesEachRequestBeforeTheNextIsPlaced)
{
    Children kids;
    Gates gates;
    Comm ui;
    ui.RegisterProcess(PROC_UI, static_cast<uint32_t>(getpid()));
    ui.GetDoPrintHandle();
    ui.GetCancelPrintHandle();
    ui.RegisterEvents();
    const pid_t print = kids.Spawn("base_child", {"attach", "role", "0", "sub", "16", "sub", "17", "say", "ready",
                                                  "wait", "16", "30000", "printid", "getlist", "gate", "took", "reset",
                                                  "16", "say", "taken", "wait", "16", "30000", "printid", "getlist",
                                                  "reset", "16", "wait", "17", "30000", "readmsg", "exit", "0"});
    ASSERT_TRUE(kids.WaitFor(print, "ready", kReport));

    EXPECT_EQ(ui.DoPrint(PRINT_ALL, nullptr), 0);
    EXPECT_EQ(kids.ReadReport(print, kReport), "wait 16 Signalled");
    EXPECT_EQ(kids.ReadReport(print, kReport), "printid 2");
    EXPECT_EQ(kids.ReadReport(print, kReport), "list none");
    EXPECT_EQ(ui.DoPrint(PRINT_CURRENT, nullptr), 2);  // not taken yet
    EXPECT_EQ(ui.GetPrintIdentifier(), PRINT_ALL);
    gates.Open("took");
    ASSERT_TRUE(kids.WaitFor(print, "taken", kReport));

    EXPECT_EQ(ui.DoPrint(static_cast<print_identifier>(5), nullptr), 1);
    EXPECT_EQ(ui.DoPrint(PRINT_NONE, nullptr), 1);
    auto* list = new CFileList(2);
    list->SetDirectoryName("C:\\QM6203\\TRACES");
    list->SetFileName(0, "FIBRE01.SOR");
    list->SetFileName(1, "FIBRE02.SOR");
    EXPECT_EQ(ui.DoPrint(PRINT_FILE_LIST, list), 0);
    CCommunicate::RemoveFileList(list);  // before the print process reads it
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(kids.ReadReport(print, kReport), "wait 16 Signalled");
    EXPECT_EQ(kids.ReadReport(print, kReport), "printid 4");
    EXPECT_EQ(kids.ReadReport(print, kReport), "list 2 C:\\QM6203\\TRACES\\");
    EXPECT_EQ(kids.ReadReport(print, kReport), "name 0 FIBRE01.SOR");
    EXPECT_EQ(kids.ReadReport(print, kReport), "name 1 FIBRE02.SOR");

    ui.MessageLine("Printing");
    ui.RegisterEvents();  // the cancel event goes by the table as it stands
    ui.CancelPrint();
    EXPECT_EQ(kids.ReadReport(print, kReport), "wait 17 Signalled");
    EXPECT_EQ(kids.ReadReport(print, kReport), "readmsg 0 Printing");
    EXPECT_EQ(kids.Wait(print, kReport), 0);
}
