// Files named by users, macros and settings open only as plain files: a
// folder or a FIFO of the name is refused at once, for reading and for
// writing, and the readers and writers of the os layer (INI files, macro
// files, the readable check) refuse them with it.
#include "platform/os/ini.h"
#include "platform/os/macro_stream.h"
#include "platform/os/paths.h"
#include "platform/os/plainfile.h"
#include "tests/support/fifo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Fifo;
using testsupport::FifoWatch;

// Reads through a plain ifstream, so that what the tests compare does not depend on the functions
// they check. A file that cannot be opened reads as empty.
std::string Text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PlainFile, APlainFileOrALinkToOneOpensAsFopenWouldOpenIt)
{
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // next open.
    std::ofstream("X.TXT") << "old";
    fs::create_symlink("X.TXT", "LINK.TXT");

    const int fd = os::OpenPlainFile("LINK.TXT", O_RDONLY);
    ASSERT_GE(fd, 0) << os::LastError();
    // F_GETFL gives the status flags and F_GETFD the descriptor's own, so each needs its call.
    // With FD_CLOEXEC set, a program started from this process does not inherit the file.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block as usual";
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    EXPECT_EQ(os::ReadPlainFile("X.TXT", 100), "old");
    // "old" has three bytes: a limit of 2 refuses the whole file and does not return "ol".
    EXPECT_EQ(os::ReadPlainFile("X.TXT", 2), std::nullopt) << "over its limit";

    std::FILE* a = os::OpenPlainStream("X.TXT", "ab");
    ASSERT_NE(a, nullptr);
    std::fputs("+more", a);
    // Closing flushes the stream; without it the text could still sit in the buffer when the file
    // is read back.
    std::fclose(a);
    EXPECT_EQ(Text("X.TXT"), "old+more");
    std::FILE* w = os::OpenPlainStream("X.TXT", "w");
    ASSERT_NE(w, nullptr);
    std::fputs("new", w);
    std::fclose(w);
    EXPECT_EQ(Text("X.TXT"), "new");
    std::FILE* x = os::OpenPlainStream("X.TXT", "wx");
    EXPECT_EQ(x, nullptr) << "x: only a new file";
    // errno is looked at directly after the call under test, since later library calls may
    // overwrite it.
    EXPECT_EQ(errno, EEXIST);

    EXPECT_EQ(os::OpenPlainStream("MISSING.TXT", "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    std::FILE* made = os::OpenPlainStream("MADE.TXT", "w+");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    EXPECT_TRUE(fs::is_regular_file("MADE.TXT"));
    // nullopt means that nothing else stands at the name. It does not mean that the file exists,
    // as the missing one shows.
    EXPECT_EQ(os::NotAPlainFile("MADE.TXT"), std::nullopt);
    EXPECT_EQ(os::NotAPlainFile("MISSING.TXT"), std::nullopt);
}

// Each refusal at once (the watch lets a waiting open through after its
// limit and tells), with the reason in errno and in the last error.
TEST(PlainFile, AFolderOrAFifoIsRefusedAtOnceForReadingAndWriting)
{
    fs::create_directory("DIR.TXT");
    Fifo fifo("PIPE.TXT");
    ASSERT_TRUE(fifo.Made());
    const auto stream = [](const char* path, const char* mode) {
        // Captured by value, because path and mode are parameters of the outer lambda and are gone
        // when the case runs. The result is reduced to 0 or -1, so that a negative number means a
        // refusal for both helpers.
        return [=] {
            std::FILE* f = os::OpenPlainStream(path, mode);
            if (f)
                std::fclose(f);
            return f ? 0 : -1;
        };
    };
    const auto fd = [](const char* path, int flags) {
        return [=] {
            const int d = os::OpenPlainFile(path, flags);
            if (d >= 0)
                close(d);
            // The descriptor is closed by now; the loop uses just its sign.
            return d;
        };
    };
    struct Case {
        const char* what;
        std::function<int()> open;
        int error;
        const char* said;
    };
    // An ordinary blocking open of a FIFO for reading or for writing would wait for the other end.
    // On Linux O_RDWR does not wait and succeeds, so the last row can fail only if the kind of
    // file is checked.
    const Case cases[] = {
        {"a folder read", fd("DIR.TXT", O_RDONLY), EISDIR, "a folder stands in its place"},
        {"a folder written", stream("DIR.TXT", "w"), EISDIR, "a folder stands in its place"},
        {"a FIFO read", fd("PIPE.TXT", O_RDONLY), ENXIO, "a FIFO stands in its place"},
        {"a FIFO read as a stream", stream("PIPE.TXT", "rb"), ENXIO, "a FIFO stands in its place"},
        {"a FIFO written, no reader", stream("PIPE.TXT", "w"), ENXIO, "a FIFO stands in its place"},
        {"a FIFO appended to, no reader", fd("PIPE.TXT", O_WRONLY | O_CREAT | O_APPEND), ENXIO, "a FIFO"},
        {"a FIFO read and written", fd("PIPE.TXT", O_RDWR), ENXIO, "a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new watch for each case, in place before the open starts, so that Fired speaks of this
        // case alone.
        FifoWatch watch(fifo.Path());
        // Cleared so that a value left by the case before cannot pass for this one's.
        errno = 0;
        EXPECT_LT(c.open(), 0);
        EXPECT_EQ(errno, c.error);
        EXPECT_NE(os::LastError().find(c.said), std::string::npos) << os::LastError();
        EXPECT_FALSE(watch.Fired()) << "the open waited for the FIFO's other end";
    }
    EXPECT_EQ(os::NotAPlainFile("DIR.TXT"), "a folder");
    EXPECT_EQ(os::NotAPlainFile("PIPE.TXT"), "a FIFO");
    EXPECT_EQ(os::ReadPlainFile("PIPE.TXT", 100), std::nullopt);
}

// With a reader at the other end, the open for writing succeeds at once; it
// must still be refused, and nothing reach the reader.
TEST(PlainFile, AFifoWithAReaderIsRefusedAndGetsNothing)
{
    Fifo fifo("PIPE.TXT");
    ASSERT_TRUE(fifo.Made());
    // O_NONBLOCK lets this open return without a writer. From here on the FIFO has a reader, so an
    // open for writing no longer fails by itself with ENXIO.
    const int reader = open("PIPE.TXT", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::FILE* f = os::OpenPlainStream("PIPE.TXT", "w");
    // If the open wrongly succeeds, text is sent through it, so that the read below shows whether
    // it reaches the reader.
    if (f) {
        std::fputs("written", f);
        std::fclose(f);
    }
    EXPECT_EQ(f, nullptr);
    char got[16];
    // With no writer and nothing in the FIFO, read returns 0, the end of file; a positive count
    // would be bytes that got through.
    EXPECT_LE(read(reader, got, sizeof got), 0);
    close(reader);
}

// The os layer's own readers and writers of named files.
TEST(PlainFile, TheOsLayersReadersAndWritersRefuseAFifoAtOnce)
{
    Fifo fifo("PIPE.INI");
    ASSERT_TRUE(fifo.Made());
    const std::string path = fifo.Path();
    struct Case {
        const char* what;
        std::function<bool()> refused;
    };
    // Each function returns true when the refusal was seen. They capture path by reference, which
    // holds because they run inside this test.
    const Case cases[] = {
        {"an INI value reads as its default",
         [&] { return os::ini::GetString(path, "Section", "Key", "default") == "default"; }},
        {"an INI refusal is said",
         [&] {
             // The value is dropped; the read is there to cause a refusal for TakeRefusal to hand
             // out, whatever the rows before it did.
             os::ini::GetInt(path, "Section", "Key", 0);
             const auto why = os::ini::TakeRefusal(path);
             return why && why->find("not a plain file") != std::string::npos;
         }},
        {"an INI write fails", [&] { return !os::ini::WriteString(path, "Section", "Key", "value"); }},
        {"a macro file is not read", [&] { return !os::MacroStream::Open(path, os::MacroStream::Mode::Read); }},
        {"a macro file is not made", [&] { return !os::MacroStream::Open(path, os::MacroStream::Mode::Create); }},
        {"a macro file is not appended to",
         [&] { return !os::MacroStream::Open(path, os::MacroStream::Mode::Append); }},
        {"it does not count as a readable file", [&] { return !os::FileReadable("PIPE.INI"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FifoWatch watch(path);
        EXPECT_TRUE(c.refused());
        EXPECT_FALSE(watch.Fired()) << "it waited for the FIFO's other end";
    }
    // Looked at after all rows, since the write and create rows could have put a regular file in
    // the FIFO's place.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO stays what it was";
}

}  // namespace
