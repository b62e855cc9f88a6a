// A save that fails leaves the file it would have replaced as it was, and
// no other file beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dravisk/tracefile/bellcore.h"
#include "tests/support/children.h"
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
