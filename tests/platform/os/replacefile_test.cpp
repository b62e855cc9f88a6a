// Copies and saves that replace what stands at their name: a link there is
// replaced, never written through, and a failure leaves everything as it was.
#include "platform/os/replacefile.h"

#include "platform/os/paths.h"
#include "tests/support/write_failure.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Follows a link at the path, so the tests also look at symlink_status to tell a file from a link
// with the same content.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Hidden names are listed too, so a leftover temporary file shows up whatever it is called.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// A data folder with a file to copy, and a file outside it that a link in
// the data folder may point at.
class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = os::RootFolder() + "/C/QM6203/TRACES";
        fs::create_directories(folder);
        source = os::RootFolder() + "/A/NEW.SOR";
        fs::create_directories(fs::path(source).parent_path());
        Write(source, "the new trace");
        // An uncommon mode, so that a copy with default permissions would be noticed.
        chmod(source.c_str(), 0640);
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char outsideFolder[] = "/tmp/otdr-outside-XXXXXX";
        ASSERT_NE(mkdtemp(outsideFolder), nullptr);
        outside = outsideFolder;
        // A search from position 0 matches only at the start. The root must not lie inside the
        // outside folder, or the links would not lead out of the data and TearDown would delete
        // the root as well.
        ASSERT_EQ(os::RootFolder().rfind(outside, 0), std::string::npos);
        target = outside + "/passwd";
        Write(target, "not the instrument's");
    }
    void TearDown() override { fs::remove_all(outside); }

    std::string folder, source, outside, target;
};

TEST_F(ReplaceFile, ACopyReplacesWhatStandsAtItsNameOrKeepsIt)
{
    struct Case {
        const char* what;
        // Puts the obstacle at the given path; the rows for "nothing" leave it empty.
        std::function<void(const std::string& at)> make;
        os::AtName atName;
        bool copied;
    };
    // A dangling link counts as something standing there, though a test that follows links would
    // find nothing. With Keep it must therefore block the copy, and with Replace the copy must not
    // create "made" outside. A folder or a read-only file refuses even Replace.
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, os::AtName::Keep, true},
        {"nothing, replacing", [](const std::string&) {}, os::AtName::Replace, true},
        {"a file", [](const std::string& at) { Write(at, "old"); }, os::AtName::Replace, true},
        {"a file, kept", [](const std::string& at) { Write(at, "old"); }, os::AtName::Keep, false},
        {"a link to a file outside", [&](const std::string& at) { fs::create_symlink(target, at); },
         os::AtName::Replace, true},
        {"a link to a file outside, kept", [&](const std::string& at) { fs::create_symlink(target, at); },
         os::AtName::Keep, false},
        {"a dangling link", [&](const std::string& at) { fs::create_symlink(outside + "/made", at); },
         os::AtName::Replace, true},
        {"a dangling link, kept", [&](const std::string& at) { fs::create_symlink(outside + "/made", at); },
         os::AtName::Keep, false},
        {"a folder", [](const std::string& at) { fs::create_directory(at); }, os::AtName::Replace, false},
        {"a read-only file",
         [](const std::string& at) {
             Write(at, "old");
             chmod(at.c_str(), 0444);
         },
         os::AtName::Replace, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string at = folder + "/X.SOR";
        c.make(at);
        // symlink_status looks at the link itself, so a link that was followed or swapped for a
        // file shows as a change of type.
        const auto before = fs::symlink_status(at);
        EXPECT_EQ(os::CopyFileTo(source, at, c.atName), c.copied) << os::LastError();
        if (c.copied) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
            EXPECT_EQ(Read(at), "the new trace");
            // The mode comes from the source, not from the file that was replaced.
            EXPECT_EQ(fs::symlink_status(at).permissions(), fs::perms(0640));
        } else {
            EXPECT_EQ(fs::symlink_status(at).type(), before.type());
        }
        // Whatever stood there, nothing outside changed, nothing was made there.
        EXPECT_EQ(Read(target), "not the instrument's");
        // A copy written through the dangling link would add "made" to this set.
        EXPECT_EQ(Names(outside), std::set<std::string>{"passwd"});
        // No temporary file stays.
        EXPECT_EQ(Names(folder), std::set<std::string>{"X.SOR"});
        chmod(at.c_str(), 0644);
        // Each row needs an empty folder. remove_all takes away a link itself and leaves its
        // target.
        fs::remove_all(at);
    }
}

TEST_F(ReplaceFile, ACopyTakesAPlainFileOnly)
{
    const std::string link = os::RootFolder() + "/A/LINK.SOR";
    fs::create_symlink(target, link);
    const std::string fifo = os::RootFolder() + "/A/FIFO.SOR";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The link leads to a regular file and is refused all the same: the source is judged by what
    // stands at its name, not by what it points to.
    for (const std::string& from : {link, fifo, os::RootFolder() + "/A"}) {
        SCOPED_TRACE(from);
        EXPECT_FALSE(os::CopyFileTo(from, folder + "/X.SOR", os::AtName::Replace));
        // Even with Replace, a refused source must leave no empty or partial file at the
        // destination.
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

TEST_F(ReplaceFile, AFailedCopyOrSaveLeavesTheOldFileAndNoPartOfTheNew)
{
    const std::string at = folder + "/X.SOR";
    // Replaces the fixture's short text, so that the copy, like the save, has 10000 bytes to write
    // against a limit of 100 and breaks off partway.
    Write(source, std::string(10000, 'n'));
    const std::function<bool()> writes[] = {
        [&] { return os::CopyFileTo(source, at, os::AtName::Replace); },
        [&] { return os::ReplaceFile(at, std::string(10000, 'n')); },
    };
    for (const auto& write : writes) {
        // Written anew in each round, so that the second write does not depend on what the first
        // left behind.
        Write(at, "old");
        // Files of at most 100 bytes: the medium is full before the end.
        const std::optional<bool> written = testsupport::RunWithFileSizeLimit(100, write);
        // Two answers in one: the optional tells whether the limited run gave a result at all, the
        // bool inside what the write returned.
        ASSERT_TRUE(written.has_value());
        EXPECT_FALSE(*written);
        // The old text survives only if the new content was not written over it in place.
        EXPECT_EQ(Read(at), "old");
        EXPECT_EQ(Names(folder), std::set<std::string>{"X.SOR"});
    }
}

TEST_F(ReplaceFile, ASaveReplacesALinkAndKeepsAFilesPermissions)
{
    const std::string link = folder + "/LINK.INI";
    fs::create_symlink(target, link);
    ASSERT_TRUE(os::ReplaceFile(link, "[Saved]\n")) << os::LastError();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    EXPECT_EQ(Read(link), "[Saved]\n");
    // The link's target is untouched: the save put a new file at the link's name.
    EXPECT_EQ(Read(target), "not the instrument's");

    const std::string file = folder + "/OWN.INI";
    Write(file, "old");
    chmod(file.c_str(), 0600);
    ASSERT_TRUE(os::ReplaceFile(file, "new"));
    EXPECT_EQ(Read(file), "new");
    // A save has no source file to take a mode from, so the one it replaces passes on its 0600; a
    // copy takes its source's.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    // The extra parentheses keep the comma between the names from splitting the macro's arguments.
    EXPECT_EQ(Names(folder), (std::set<std::string>{"LINK.INI", "OWN.INI"}));
}

}  // namespace
