// The print process as the user interface meets it: released like the
// starter does, then asked with DoPrint; each job ends with "_StopPrintEv"
// and leaves its file in the print folder.
#include "dravisk/model/communicate.h"
#include "dravisk/model/filelist.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "tests/support/children.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::Children;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RequestCase {
    const char* what;
    print_identifier id;
    bool withList;
    std::vector<std::string> files;
    const char* jobText;
};

TEST(PrintProcess, RecordsEachRequestAsAJobAndSignalsItsEnd)
{
    const RequestCase cases[] = {
        {"current trace", PRINT_CURRENT, false, {}, "identifier 1 (current trace)\n"},
        {"all traces", PRINT_ALL, false, {}, "identifier 2 (all traces)\n"},
        {"file list", PRINT_FILE_LIST, true, {"FIBRE01.SOR", "FIBRE02.SOR"},
         "identifier 4 (file list)\n"
         "directory C:\\QM6203\\TRACES\\\n"
         "file C:\\QM6203\\TRACES\\FIBRE01.SOR\n"
         "file C:\\QM6203\\TRACES\\FIBRE02.SOR\n"},
        {"empty file list", PRINT_FILE_LIST, true, {}, "identifier 4 (file list)\ndirectory C:\\QM6203\\TRACES\\\n"},
        {"file list missing", PRINT_FILE_LIST, false, {}, "identifier 4 (file list)\nno file list\n"},
    };

    Children kids;
    CCommunicate ui;
    // Subscribed before the print process's release, as the user interface is.
    EventHandle stopped = ui.GetCancelPrintHandle();
    ASSERT_TRUE(stopped);
    const pid_t print = kids.Spawn("print", {"sync_print"});
    ASSERT_GT(print, 0);
    auto start = os::Event::OpenOrCreate("sync_print");
    ASSERT_TRUE(start);
    ASSERT_TRUE(handshake::Release(*start, 30s));
    ui.RegisterEvents();
    uint32_t role0 = 0;
    ASSERT_EQ(ui.GetProcessID(PROC_PRINT, role0), 0);
    EXPECT_EQ(role0, static_cast<uint32_t>(print));

    const auto folder = os::MapPath("C:\\QM6203\\PRINT\\");
    ASSERT_TRUE(folder);
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFileList list(static_cast<uint16_t>(c.files.size()));
        ASSERT_EQ(list.SetDirectoryName("C:\\QM6203\\TRACES"), 0);
        for (std::size_t i = 0; i < c.files.size(); ++i)
            ASSERT_EQ(list.SetFileName(static_cast<uint16_t>(i), c.files[i].c_str()), 0);
        // 0, never 2: the previous request was taken (its event reset)
        // before its end was signalled.
        ASSERT_EQ(ui.DoPrint(c.id, c.withList ? &list : nullptr), 0);
        ASSERT_EQ(stopped->Wait(30s), os::WaitResult::Signalled);
        stopped->Reset();
        char name[16];
        std::snprintf(name, sizeof name, "JOB%05d.TXT", ++job);
        EXPECT_EQ(ReadFile(*folder + name), c.jobText);
    }
    EXPECT_FALSE(std::filesystem::exists(*folder + "JOB00006.TXT"));

    // A cancel with no job running changes nothing; terminate ends it.
    ASSERT_EQ(ui.CancelPrint(), 0);
    ui.SendEventEx(EV_TERMINATE);
    EXPECT_EQ(kids.Wait(print, 30s), 0);
}

}  // namespace
