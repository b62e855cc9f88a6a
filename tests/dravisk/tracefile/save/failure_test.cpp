// A save that fails leaves the file it would have replaced as it was, and
// no other file beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dravisk/tracefile/bellcore.h"
#include "tests/support/children.h"
#include "tests/support/report.h"
#include "tests/support/write_failure.h"
#include "trace_fixture.h"

using namespace savetest;
namespace fs = std::filesystem;

namespace {

struct Existing {
    std::string path;
    std::string folder;
    std::vector<uint8_t> bytes;
};

// A file saved before, then a larger trace to save over it. The save before
// also opens every named object a save needs, so that a forked child meets
// no new one.
Existing SavedBefore()
{
    MakeTrace({.samples = 200});
    Existing e;
    e.path = HostPath();
    e.folder = fs::path(e.path).parent_path().string();
    EXPECT_EQ(CDataObject().Save(kTracePath, 0), 0);
    e.bytes = ReadBytes(e.path);
    EXPECT_FALSE(e.bytes.empty());
    MakeTrace({.samples = 16000});
    EXPECT_EQ(CTraceHandle().SetTraceSaved(0), 0);
    return e;
}

void ExpectUntouched(const Existing& e)
{
    EXPECT_EQ(ReadBytes(e.path), e.bytes);
    EXPECT_EQ(FolderEntries(e.folder), std::vector<std::string>{"FIBRE01.SOR"});
    EXPECT_EQ(CTraceHandle().GetTraceSaved(-1), 0);
}

// The folders on the way to the traces searchable by an unprivileged user.
void OpenTheWay(const std::string& folder)
{
    for (fs::path p = folder; p.string().size() >= std::string(std::getenv("OTDR_ROOT")).size(); p = p.parent_path()) {
        chmod(p.c_str(), 0755);
        if (p == p.parent_path())
            break;
    }
}

TEST(SaveFailure, RefusedWriteLeavesTheOldFile)
{
    struct Case {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
    };
    const Case cases[] = {
        {"folder not writable", 0555, 0644},
        // The folder would allow the rename; the file itself is read-only.
        {"file read-only", 0777, 0444},
    };
    const Existing e = SavedBefore();
    OpenTheWay(e.folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(e.path.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(e.folder.c_str(), c.folderMode), 0);
        const auto refused = testsupport::RunAsUnprivileged(
            [] { return CDataObject().Save(kTracePath, 0) == kSaveCannotCreate; });
        chmod(e.folder.c_str(), 0755);
        chmod(e.path.c_str(), 0644);
        ASSERT_TRUE(refused.has_value());
        EXPECT_TRUE(*refused);
        ExpectUntouched(e);
    }
}

TEST(SaveFailure, FullDiskLeavesTheOldFile)
{
    const Existing e = SavedBefore();
    // The size of the new file, learnt elsewhere.
    const char* elsewhere = "C:\\QM6203\\OTHER\\X.SOR";
    const std::string other = HostPath(elsewhere);
    ASSERT_EQ(CDataObject().Save(elsewhere, 0), 0);
    const auto size = static_cast<off_t>(fs::file_size(other));
    ASSERT_EQ(CTraceHandle().SetTraceSaved(0), 0);
    // Cut in the map, in the samples, and in the last byte.
    for (off_t limit : {off_t{100}, off_t{20000}, size - 1}) {
        SCOPED_TRACE(limit);
        const auto failed = testsupport::RunWithFileSizeLimit(
            limit, [] { return CDataObject().Save(kTracePath, 0) == kSaveWriteFailed; });
        ASSERT_TRUE(failed.has_value());
        EXPECT_TRUE(*failed);
        ExpectUntouched(e);
    }
    // With room enough the same save goes through.
    const auto done =
        testsupport::RunWithFileSizeLimit(1 << 20, [] { return CDataObject().Save(kTracePath, 0) == kSaveDone; });
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(*done);
    EXPECT_NE(ReadBytes(e.path), e.bytes);
}

TEST(SaveFailure, LockTimeOutDuringAFillLeavesTheOldFile)
{
    const Existing e = SavedBefore();
    // The data points are a block a trace may lack: a time-out there must
    // not save the trace without its samples.
    for (const char* mutex : {"__TraceDataMutex", "__DocumentMutex", "__MeasParamsMutex", "__HwDataMutex"}) {
        SCOPED_TRACE(mutex);
        testsupport::Children children;
        const pid_t holder = children.Spawn("tracefile_lock_holder", {mutex});
        ASSERT_GT(holder, 0);
        ASSERT_TRUE(children.WaitFor(holder, "held")) << children.LogFile();
        EXPECT_EQ(CDataObject().Save(kTracePath, 0), kSaveFillFailed);
        children.Kill(holder);
        ExpectUntouched(e);
    }
    // The locks free again, the save goes through.
    EXPECT_EQ(CDataObject().Save(kTracePath, 0), kSaveDone);
    EXPECT_EQ(CTraceHandle().GetTraceSaved(-1), 1);
}

}  // namespace

// A save killed before its rename leaves its temporary file; the next save
// into the folder removes it, and only such files: one being written by a
// living process stays, and so does anything of another form.
TEST(SaveFailure, TemporaryFilesOfSavesWhoseProcessIsGoneAreRemovedByTheNextSave)
{
    const Existing e = SavedBefore();
    testsupport::Children kids;
    // A process that has ended, and one that still writes its file.
    const pid_t gone = kids.Fork([] { return 0; });
    ASSERT_EQ(kids.Wait(gone), 0);
    const pid_t writer = kids.Fork([&] {
        // Its own file, and one under the dead id it writes all the same.
        for (const std::string& id : {std::to_string(getpid()), std::to_string(gone)}) {
            const std::string mine = e.folder + "/.FIBRE01.SOR." + id + ".9.tmp";
            const int fd = open(mine.c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                return 1;
        }
        testsupport::Report("writing");
        sleep(60);
        return 0;
    });
    ASSERT_TRUE(kids.WaitFor(writer, "writing"));
    struct Entry {
        std::string name;
        bool stays;
    };
    const std::string deadPid = std::to_string(gone), livePid = std::to_string(writer), ownPid = std::to_string(getpid());
    const std::vector<Entry> entries = {
        {".FIBRE01.SOR." + deadPid + ".1.tmp", false},
        {".OTHER.SOR." + deadPid + ".7.tmp", false},
        {".FIBRE01.SOR." + ownPid + ".3.tmp", false},           // an earlier process of our id
        {".FIBRE01.SOR." + livePid + ".9.tmp", true},           // being written
        {".FIBRE01.SOR." + deadPid + ".9.tmp", true},           // being written
        {".FIBRE01.SOR." + livePid + ".2.tmp", true},           // its process lives
        {"FIBRE01.SOR." + deadPid + ".1.tmp", true},            // not a save's name
        {".NOTES." + deadPid + ".tmp", true},
        {".FIBRE01.SOR." + deadPid + ".1.tmp.keep", true},
    };
    for (const Entry& x : entries) {
        if (x.name.find(".9.tmp") == std::string::npos)
            std::ofstream(e.folder + "/" + x.name) << "left";
    }
    ASSERT_EQ(CDataObject().Save(kTracePath, 0), kSaveDone);
    std::vector<std::string> expected = {"FIBRE01.SOR"};
    for (const Entry& x : entries)
        if (x.stays)
            expected.push_back(x.name);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found = FolderEntries(e.folder);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    kids.Kill(writer);
}

// A large folder is not read at each save: what its reading was for still
// holds for files another process made after the first save there. A name
// typed in another case replaces the file, and a dead save's temporary file
// is removed.
TEST(SaveFailure, ASaveIntoALargeFolderFindsWhatAnotherProcessLeftThere)
{
    const Existing e = SavedBefore();
    for (int i = 0; i < 60; ++i)
        std::ofstream(e.folder + "/OTHER" + std::to_string(i) + ".SOR") << "x";
    ASSERT_EQ(CDataObject().Save(kTracePath, 0), kSaveDone);   // the folder's notes begin

    testsupport::Children kids;
    const pid_t gone = kids.Fork([] { return 0; });
    ASSERT_EQ(kids.Wait(gone), 0);
    const std::string stale = ".Fibre02.sor." + std::to_string(gone) + ".4.tmp";
    const pid_t other = kids.Fork([&] {
        std::ofstream(e.folder + "/Fibre02.sor") << "made elsewhere";
        std::ofstream(e.folder + "/" + stale) << "left";
        return 0;
    });
    ASSERT_EQ(kids.Wait(other), 0);

    ASSERT_EQ(CDataObject().Save("C:\\QM6203\\TRACES\\FIBRE02.SOR", 0), kSaveDone);
    const auto replaced = ReadBytes(e.folder + "/Fibre02.sor");
    EXPECT_EQ(replaced.size(), ReadBytes(e.path).size());   // the trace, in the file that was there
    EXPECT_EQ(std::string(replaced.begin(), replaced.begin() + 4), std::string("Map\0", 4));
    const auto names = FolderEntries(e.folder);
    EXPECT_EQ(std::count(names.begin(), names.end(), "FIBRE02.SOR"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), stale), 0);
    EXPECT_EQ(names.size(), 62u);
}
