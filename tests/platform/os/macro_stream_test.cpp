/*
 * Checks the text stream used for macro files: lines go in with LF, stand on disk with CR LF and
 * come back with LF. The tests open a stream in create, read or append mode, write or seek in it,
 * and compare the bytes on disk. One test replaces the last line in place, which works because old
 * and new line have the same length on disk. The last one makes sure that opening for writing does
 * not follow a symbolic link.
 */
#include "platform/os/macro_stream.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdlib.h>

namespace {
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(MacroStream, WritesCrLfAndReadsItBackAsNewLines)
{
    auto m = os::MacroStream::Open("TEST.MAC", os::MacroStream::Mode::Create);
    ASSERT_TRUE(m) << os::LastError();
    EXPECT_TRUE(m->Printf("%s %d\n", "SetCurrentTrace", 2));
    EXPECT_TRUE(m->Write("Load C:\\QM6203\\TRACES\\X.SOR\nEND"));
    EXPECT_TRUE(m->Close());
    EXPECT_EQ(ReadAll("TEST.MAC"), "SetCurrentTrace 2\r\nLoad C:\\QM6203\\TRACES\\X.SOR\r\nEND");

    auto r = os::MacroStream::Open("TEST.MAC", os::MacroStream::Mode::Read);
    ASSERT_TRUE(r);
    // The line end is kept in what ReadLine returns, so the unfinished last line, END, can be told
    // from a finished one, and the end of the file from both.
    EXPECT_EQ(r->ReadLine(), "SetCurrentTrace 2\n");
    EXPECT_EQ(r->ReadLine(), "Load C:\\QM6203\\TRACES\\X.SOR\n");
    EXPECT_EQ(r->ReadLine(), "END");
    EXPECT_EQ(r->ReadLine(), std::nullopt);
    EXPECT_FALSE(r->Write("x"));
    EXPECT_FALSE(os::MacroStream::Open("MISSING.MAC", os::MacroStream::Mode::Read));
}

// A knob-driven setter rewrites its own previous fixed-width line.
TEST(MacroStream, TheLastLineCanBeReadBackAndOverwritten)
{
    auto m = os::MacroStream::Open("KNOB.MAC", os::MacroStream::Mode::Create);
    ASSERT_TRUE(m);
    m->Printf("%s %d\n", "SetCurrentTrace", 1);
    for (long value : {1000L, 2000L, 123456L}) {
        char line[64];
        std::snprintf(line, sizeof line, "%s %10ld %2d\n", "SetStartValue", value, 0);
        // The length on disk counts the CR too: this line has 28 characters in memory and takes 29
        // bytes in the file.
        const int64_t length = os::MacroStream::DiskLength(line);
        EXPECT_EQ(length, static_cast<int64_t>(std::strlen(line)) + 1);
        bool overwrite = false;
        // On the first pass the file holds just the 19 bytes of "SetCurrentTrace 1", so going back
        // 29 fails and the line is appended. Later passes find the previous SetStartValue line.
        if (m->SeekFromEnd(length)) {
            auto last = m->ReadLine();
            char name[32];
            long v;
            int trace;
            overwrite = last && std::sscanf(last->c_str(), "%31s %ld %d", name, &v, &trace) == 3 &&
                        std::string(name) == "SetStartValue" && trace == 0;
        }
        // Reading the line back moved the position to the end, so the stream must go back again
        // before it overwrites.
        ASSERT_TRUE(overwrite ? m->SeekFromEnd(length) : m->SeekToEnd());
        EXPECT_TRUE(m->Write(line));
    }
    EXPECT_TRUE(m->Flush());
    EXPECT_EQ(ReadAll("KNOB.MAC"), "SetCurrentTrace 1\r\nSetStartValue     123456  0\r\n");
    EXPECT_FALSE(m->SeekFromEnd(1000));
    m.reset();

    auto a = os::MacroStream::Open("KNOB.MAC", os::MacroStream::Mode::Append);
    ASSERT_TRUE(a);
    // Append starts at the end, so the next write adds to the recording.
    EXPECT_EQ(a->Tell(), a->Size());
    a->Write("END\n");
    a->Close();
    EXPECT_EQ(ReadAll("KNOB.MAC"), "SetCurrentTrace 1\r\nSetStartValue     123456  0\r\nEND\r\n");
}

// A recording is made at its own name: a link standing there would make or
// empty a file wherever it points.
TEST(MacroStream, ANewFileIsMadeAtItsNameNeverThroughALink)
{
    namespace fs = std::filesystem;
    // An array and not a literal pointer, because mkdtemp puts the final name into it.
    char outside[] = "/tmp/otdr-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string kept = std::string(outside) + "/kept";
    std::ofstream(kept) << "x";
    fs::create_symlink(kept, "LINK.MAC");
    // The target does not exist: opening through this link would create it.
    fs::create_symlink(std::string(outside) + "/made", "DANGLE.MAC");
    for (const char* name : {"LINK.MAC", "DANGLE.MAC"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(os::MacroStream::Open(name, os::MacroStream::Mode::Create));
        EXPECT_FALSE(os::MacroStream::Open(name, os::MacroStream::Mode::Append));
        EXPECT_TRUE(fs::is_symlink(name));
    }
    EXPECT_EQ(ReadAll(kept), "x");
    EXPECT_FALSE(fs::exists(std::string(outside) + "/made"));
    fs::remove_all(outside);
}
