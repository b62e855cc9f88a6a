// The names of a large folder, kept from its notes: what another process
// changes is seen at the next look, as a fresh read of the folder would see
// it, and a forked child neither misses changes nor takes its parent's.
#include "platform/os/foldernames.h"
#include "platform/os/paths.h"

#include "tests/support/children.h"
#include "tests/support/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// A folder of `files` names FILE00.SOR ... beside the given ones.
std::string Folder(const std::string& name, int files, const Names& also = {})
{
    const std::string folder = os::RootFolder() + "/" + name;
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "/FILE%02d.SOR", i);
        std::ofstream(folder + file) << "x";
    }
    for (const std::string& n : also)
        std::ofstream(folder + "/" + n) << "x";
    return folder;
}

Names Matches(const std::string& folder, const std::string& name)
{
    return os::NamesIgnoringCase(folder, name).value_or(Names{"(not read)"});
}

TEST(FolderNames, ALargeFolderFollowsWhatAnotherProcessChanges)
{
    const std::string folder = Folder("big", 40, {"Fibre01.sor", "A.SOR", "OTHER3.SOR", "fibre01.SOR"});
    EXPECT_EQ(Matches(folder, "FIBRE01.SOR"), (Names{"Fibre01.sor", "fibre01.SOR"}));
    EXPECT_EQ(Matches(folder, "NONE.SOR"), Names{});

    testsupport::Children kids;
    const pid_t other = kids.Fork([&] {
        std::ofstream(folder + "/Mixed.SOR") << "x";
        fs::remove(folder + "/OTHER3.SOR");
        fs::rename(folder + "/A.SOR", folder + "/Renamed.sor");
        fs::remove(folder + "/fibre01.SOR");
        std::ofstream(folder + "/.SAVE.SOR.1.2.tmp") << "x";
        return 0;
    });
    ASSERT_EQ(kids.Wait(other), 0);

    struct Case {
        const char* name;
        Names found;
    };
    const Case cases[] = {
        {"MIXED.SOR", {"Mixed.SOR"}},       // made elsewhere after the first look
        {"other3.sor", {}},                 // removed
        {"a.sor", {}},                      // renamed away...
        {"RENAMED.SOR", {"Renamed.sor"}},   // ...to here
        {"FIBRE01.SOR", {"Fibre01.sor"}},   // one of two left
        {"file07.sor", {"FILE07.SOR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Matches(folder, c.name), c.found);
    }
    EXPECT_EQ(os::HiddenNames(folder), Names{".SAVE.SOR.1.2.tmp"});
}

TEST(FolderNames, APathThatComesToNameAnotherFolderIsReadAnew)
{
    const std::string folder = Folder("moved", 30, {"OLD.SOR"});
    ASSERT_EQ(Matches(folder, "old.sor"), Names{"OLD.SOR"});

    // The folder moved away and another made in its place; then its parent.
    fs::rename(folder, folder + "-away");
    Folder("moved", 30, {"New.SOR"});
    EXPECT_EQ(Matches(folder, "old.sor"), Names{});
    EXPECT_EQ(Matches(folder, "NEW.SOR"), Names{"New.SOR"});

    const std::string parent = os::RootFolder() + "/p";
    const std::string inner = Folder("p/inner", 30, {"First.SOR"});
    ASSERT_EQ(Matches(inner, "FIRST.SOR"), Names{"First.SOR"});
    fs::rename(parent, parent + "-away");
    EXPECT_FALSE(os::NamesIgnoringCase(inner, "FIRST.SOR").has_value());
    Folder("p/inner", 30, {"Second.SOR"});
    EXPECT_EQ(Matches(inner, "FIRST.SOR"), Names{});
    EXPECT_EQ(Matches(inner, "second.sor"), Names{"Second.SOR"});
}

TEST(FolderNames, AForkedChildLooksForItselfAndLeavesItsParentsNotes)
{
    const std::string folder = Folder("forked", 30);
    ASSERT_EQ(Matches(folder, "FILE01.SOR"), Names{"FILE01.SOR"});
    // A change noted but not yet taken by the parent when the child starts.
    std::ofstream(folder + "/Before.SOR") << "x";
    testsupport::Children kids;
    const pid_t child = kids.Fork([&] {
        std::ofstream(folder + "/Child.SOR") << "x";
        const bool seen = os::NamesIgnoringCase(folder, "BEFORE.SOR") == Names{"Before.SOR"} &&
                          os::NamesIgnoringCase(folder, "CHILD.SOR") == Names{"Child.SOR"};
        return seen ? 0 : 1;
    });
    EXPECT_EQ(kids.Wait(child), 0);
    EXPECT_EQ(Matches(folder, "before.sor"), Names{"Before.SOR"});
    EXPECT_EQ(Matches(folder, "child.sor"), Names{"Child.SOR"});
}

TEST(FolderNames, ASmallFolderAndAKeptOneAnswerAlike)
{
    for (const os::FolderUse use : {os::FolderUse::Look, os::FolderUse::KeepNotes}) {
        SCOPED_TRACE(static_cast<int>(use));
        const std::string folder = Folder(use == os::FolderUse::Look ? "small" : "kept", 2, {"Low.sor", ".hidden"});
        EXPECT_EQ(os::NamesIgnoringCase(folder, "LOW.SOR", use), Names{"Low.sor"});
        EXPECT_EQ(os::HiddenNames(folder, use), Names{".hidden"});
        std::ofstream(folder + "/.later") << "x";
        fs::remove(folder + "/Low.sor");
        EXPECT_EQ(os::NamesIgnoringCase(folder, "LOW.SOR", use), Names{});
        EXPECT_EQ(os::HiddenNames(folder, use), (Names{".hidden", ".later"}));
    }
    EXPECT_FALSE(os::HiddenNames(os::RootFolder() + "/none").has_value());
}

}  // namespace
