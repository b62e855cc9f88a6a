// The print process as the user interface meets it: released like the
// starter does, then asked with DoPrint; each job ends with "_StopPrintEv"
// and leaves its file, and the PDF of what it printed, in the print folder.
#include "dravisk/model/communicate.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/filelist.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/printersettings.h"
#include "dravisk/model/tracehandle.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "platform/os/mutex.h"
#include "platform/os/paths.h"
#include "tests/platform/print/print_fixture.h"
#include "tests/support/children.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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
    const char* note;  // the message line's text at its end
};

// The message line's text once the print process has told it; nullopt when
// it told nothing in time.
std::optional<std::string> Note(const CCommunicate& ui, EventHandle told)
{
    if (told->Wait(30s) != os::WaitResult::Signalled)
        return std::nullopt;
    told->Reset();
    return std::string(ui.ReadMessageLine());
}

TEST(PrintProcess, RecordsEachRequestAsAJobAndSignalsItsEnd)
{
    const RequestCase cases[] = {
        {"current trace", PRINT_CURRENT, false, {}, "identifier 1 (current trace)\n",
         "Printed to C:\\QM6203\\PRINT\\JOB00001.PDF"},
        {"all traces", PRINT_ALL, false, {}, "identifier 2 (all traces)\n", "Printed to C:\\QM6203\\PRINT\\JOB00002.PDF"},
        {"file list", PRINT_FILE_LIST, true, {"FIBRE01.SOR", "FIBRE02.SOR"},
         "identifier 4 (file list)\n"
         "directory C:\\QM6203\\TRACES\\\n"
         "file C:\\QM6203\\TRACES\\FIBRE01.SOR\n"
         "file C:\\QM6203\\TRACES\\FIBRE02.SOR\n",
         "Printed to C:\\QM6203\\PRINT\\JOB00003.PDF"},
        {"empty file list", PRINT_FILE_LIST, true, {}, "identifier 4 (file list)\ndirectory C:\\QM6203\\TRACES\\\n",
         "Printed to C:\\QM6203\\PRINT\\JOB00004.PDF"},
        {"file list missing", PRINT_FILE_LIST, false, {}, "identifier 4 (file list)\nno file list\n",
         "Print JOB00005: nothing to print"},
    };

    Children kids;
    CCommunicate ui;
    // Subscribed before the print process's release, as the user interface is.
    EventHandle stopped = ui.GetCancelPrintHandle();
    ASSERT_TRUE(stopped);
    EventHandle told = ui.GetMessageLineHandle();
    ASSERT_TRUE(told);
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
        EXPECT_EQ(Note(ui, told), c.note);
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

// The trace of a report into slot `slot` of the shared record, through the
// data model as a measurement or a load leaves it.
void Publish(const print::TraceReport& t, int16_t slot)
{
    CMeasParameters params;
    ASSERT_EQ(params.SetParameters(&t.params, slot), 0);
    ASSERT_EQ(CHwData().SetHwData(&t.hw, slot), 0);
    ASSERT_EQ(CTraceHandle().SetTrace(t.samples.data(), static_cast<uint16_t>(t.samples.size()), slot), 0);
    ASSERT_EQ(CDocumentary().SetDocumentation(&t.doc, slot), 0);
    CMarkerData markers;
    ASSERT_EQ(markers.SetDisplaySettings(&t.display, slot), 0);
    ASSERT_EQ(markers.SetMarker(&t.marker, slot), 0);
    ASSERT_EQ(CEventTable().CopyEventsToSharedMem(t.events.data(), static_cast<uint16_t>(t.events.size()), nullptr, slot),
              0);
}

// The print process started and released as the starter does, with the user
// interface's side of the requests.
class PrintProcessTest : public ::testing::Test {
protected:
    void Start()
    {
        // A platform with no display to reach, as a headless instrument has
        // (or a framebuffer the user interface holds): the print process
        // renders offscreen all the same.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        stopped_ = ui_.GetCancelPrintHandle();
        ASSERT_TRUE(stopped_);
        told_ = ui_.GetMessageLineHandle();
        ASSERT_TRUE(told_);
        print_ = kids_.Spawn("print", {"sync_print"});
        ASSERT_GT(print_, 0);
        auto start = os::Event::OpenOrCreate("sync_print");
        ASSERT_TRUE(start);
        ASSERT_TRUE(handshake::Release(*start, 30s));
        ui_.RegisterEvents();
    }
    // Places the request and waits for its end, which comes once, and for
    // the message line's note after it.
    void Print(print_identifier id, CFileList* list, std::optional<std::string>* note = nullptr)
    {
        ASSERT_EQ(ui_.DoPrint(id, list), 0);
        const auto told = Note(ui_, told_);
        ASSERT_TRUE(told) << "no note on the message line";
        if (note)
            *note = told;
        ASSERT_EQ(stopped_->Wait(30s), os::WaitResult::Signalled);
        stopped_->Reset();
        EXPECT_EQ(stopped_->Wait(300ms), os::WaitResult::TimedOut);
    }
    void Stop()
    {
        ui_.SendEventEx(EV_TERMINATE);
        EXPECT_EQ(kids_.Wait(print_, 30s), 0);
    }
    static std::string Job(int n, const char* extension)
    {
        char name[16];
        std::snprintf(name, sizeof name, "JOB%05d.%s", n, extension);
        return *os::MapPath("C:\\QM6203\\PRINT\\") + name;
    }

    Children kids_;
    CCommunicate ui_;
    EventHandle stopped_ = nullptr;
    EventHandle told_ = nullptr;
    pid_t print_ = -1;
};

TEST_F(PrintProcessTest, PrintsTheRequestsOfTheUserInterfaceIntoPdfs)
{
    using printtest::Contains;
    using printtest::PdfPageSizes;
    using printtest::PdfText;
    // Traces in slots 0 and 2, the current one 2, saved under its name; the
    // instrument's printer settings: the internal printer, A4, landscape.
    ASSERT_NO_FATAL_FAILURE(Publish(printtest::SampleTrace(0, "FIBRE01.SOR"), 0));
    ASSERT_NO_FATAL_FAILURE(Publish(printtest::SampleTrace(2, "FIBRE03.SOR"), 2));
    ASSERT_EQ(CDataObject().SetCurrentTrace(2), 0);
    std::filesystem::create_directories(*os::MapPath("C:\\QM6203\\TRACES\\"));
    ASSERT_EQ(CDataObject().Save("C:\\QM6203\\TRACES\\FIBRE03.SOR", 0), 0);
    CPrinterSettings printer;
    PrinterSettings_st settings{};
    std::strcpy(settings.printerName, kInternalPrinterName);
    settings.paperSize = 9;
    settings.printTrace = settings.printEvents = settings.printMarkers = settings.printParams = 1;
    settings.printLogo = settings.printGrid = settings.printFullTrace = settings.internalLandscape = 1;
    ASSERT_EQ(printer.SetPrinterSettings(&settings), 0);
    ASSERT_NO_FATAL_FAILURE(Start());

    // 1: the current trace, one landscape A4 page; the message line says
    // where it went, in the instrument's form of the path.
    std::optional<std::string> note;
    ASSERT_NO_FATAL_FAILURE(Print(PRINT_CURRENT, nullptr, &note));
    EXPECT_EQ(note, "Printed to C:\\QM6203\\PRINT\\JOB00001.PDF");
    auto pages = PdfPageSizes(Job(1, "PDF"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].width, 841.89, 1);
    EXPECT_NEAR(pages[0].height, 595.28, 1);
    std::string text = PdfText(Job(1, "PDF"));
    for (const char* t : {"Trace 3: FIBRE03.SOR", "Cable: Link north 7", "Pulse width:", "Marker A", "Ins.Loss",
                          "Reflective", "-45.25", "JOB00001, page 1"})
        EXPECT_TRUE(Contains(text, t)) << t << "\n" << text;
    EXPECT_FALSE(Contains(text, "FIBRE01.SOR"));

    // 2: every loaded trace, a page each, in slot order.
    ASSERT_NO_FATAL_FAILURE(Print(PRINT_ALL, nullptr));
    EXPECT_EQ(PdfPageSizes(Job(2, "PDF")).size(), 2u);
    text = PdfText(Job(2, "PDF"));
    EXPECT_LT(text.find("Trace 1: FIBRE01.SOR"), text.find("Trace 3: FIBRE03.SOR")) << text;

    // The settings as they are at each job: an external printer on Letter,
    // upright, without the event table.
    ASSERT_EQ(printer.SetPrinterName("QM-TONERIX"), 0);
    ASSERT_EQ(printer.SetPaperSize(1), 0);
    ASSERT_EQ(printer.SetEventPrintMode(0), 0);
    ASSERT_NO_FATAL_FAILURE(Print(PRINT_CURRENT, nullptr));
    pages = PdfPageSizes(Job(3, "PDF"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].width, 612, 1);
    EXPECT_NEAR(pages[0].height, 792, 1);
    text = PdfText(Job(3, "PDF"));
    EXPECT_TRUE(Contains(text, "Marker A")) << text;
    EXPECT_FALSE(Contains(text, "Splice loss")) << text;

    // 4 with a list of names: those files, with their summaries; 4 with the
    // directory alone: everything in it.
    CFileList named(2);
    ASSERT_EQ(named.SetDirectoryName("C:\\QM6203\\TRACES"), 0);
    ASSERT_EQ(named.SetFileName(0, "fibre03.sor"), 0);
    ASSERT_EQ(named.SetFileName(1, "MISSING.SOR"), 0);
    ASSERT_NO_FATAL_FAILURE(Print(PRINT_FILE_LIST, &named));
    text = PdfText(Job(4, "PDF"));
    for (const char* t : {"Directory C:\\QM6203\\TRACES\\", "fibre03.sor", "1550 nm", "100 ns", "Link north 7",
                          "MISSING.SOR", "not found", "1 file"})
        EXPECT_TRUE(Contains(text, t)) << t << "\n" << text;
    CFileList directory(0);
    ASSERT_EQ(directory.SetDirectoryName("C:\\QM6203\\TRACES\\"), 0);
    ASSERT_NO_FATAL_FAILURE(Print(PRINT_FILE_LIST, &directory));
    text = PdfText(Job(5, "PDF"));
    EXPECT_TRUE(Contains(text, "FIBRE03.SOR")) << text;
    EXPECT_TRUE(Contains(text, "1 file")) << text;

    // Each job's file stays beside its PDF, and no file half written is left.
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(std::filesystem::exists(Job(n, "TXT"))) << n;
    for (const auto& e : std::filesystem::directory_iterator(*os::MapPath("C:\\QM6203\\PRINT\\")))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    ASSERT_NO_FATAL_FAILURE(Stop());
}

// The note comes after the job's end: the user interface takes "Printing ..."
// off the line at the end, and that redraw would wipe a note drawn before it.
// The user interface sleeps through DoPrint's pause; a job that ends within it
// finds both waiting and cannot show the order, so this one is held past the
// pause by the trace's lock. Then, watched as it ends, the note is never there
// before the end is.
TEST_F(PrintProcessTest, TheNoteComesOnlyAfterTheJobsEnd)
{
    ASSERT_NO_FATAL_FAILURE(Publish(printtest::SampleTrace(0), 0));
    ASSERT_NO_FATAL_FAILURE(Start());
    auto documents = os::Mutex::OpenOrCreate("__DocumentMutex");
    ASSERT_TRUE(documents);
    std::optional<os::LockGuard> held;
    held.emplace(*documents, 1000ms);
    ASSERT_TRUE(held->Held());
    ASSERT_EQ(ui_.DoPrint(PRINT_CURRENT, nullptr), 0);
    EXPECT_FALSE(stopped_->IsSet()) << "the job has ended within the pause";
    EXPECT_FALSE(told_->IsSet());
    held.reset();  // within the print process's wait for the lock

    // The two come a few microseconds apart: looked at without a pause.
    bool told = false;
    bool endedBefore = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!told && std::chrono::steady_clock::now() < deadline) {
        told = told_->IsSet();
        endedBefore = stopped_->IsSet();
    }
    ASSERT_TRUE(told) << "no note on the message line";
    EXPECT_TRUE(endedBefore) << "the note came before the job's end";
    EXPECT_EQ(std::string(ui_.ReadMessageLine()), "Printed to C:\\QM6203\\PRINT\\JOB00001.PDF");
    ASSERT_EQ(stopped_->Wait(30s), os::WaitResult::Signalled);
    ASSERT_NO_FATAL_FAILURE(Stop());
}

// A job that cannot be carried out says on the message line that it failed
// and briefly why, never that it printed, and leaves no PDF; the next job
// prints again.
TEST_F(PrintProcessTest, AJobThatFailsSaysSoAndWhy)
{
    namespace fs = std::filesystem;
    ASSERT_NO_FATAL_FAILURE(Publish(printtest::SampleTrace(0), 0));
    const fs::path folder = fs::path(*os::MapPath("C:\\QM6203\\PRINT\\")).parent_path();
    fs::create_directories(folder.parent_path());
    // A file where the print folder belongs: not even the job is recorded.
    std::ofstream(folder) << "not a folder";
    ASSERT_NO_FATAL_FAILURE(Start());
    std::optional<std::string> note;
    ASSERT_NO_FATAL_FAILURE(Print(PRINT_CURRENT, nullptr, &note));
    EXPECT_EQ(note, "Print failed: C:\\QM6203\\PRINT\\ cannot be written");

    // The PDF's name taken by a folder: the job is recorded, its PDF not.
    fs::remove(folder);
    fs::create_directories(folder / "JOB00001.PDF");
    ASSERT_NO_FATAL_FAILURE(Print(PRINT_CURRENT, nullptr, &note));
    EXPECT_EQ(note, "Print JOB00001 failed: the PDF cannot be written");
    EXPECT_TRUE(fs::exists(Job(1, "TXT")));
    EXPECT_TRUE(fs::is_directory(Job(1, "PDF")));

    // A trace whose lock another process keeps past the print process's wait.
    {
        auto documents = os::Mutex::OpenOrCreate("__DocumentMutex");
        ASSERT_TRUE(documents);
        os::LockGuard held(*documents, 1000ms);
        ASSERT_TRUE(held.Held());
        ASSERT_NO_FATAL_FAILURE(Print(PRINT_CURRENT, nullptr, &note));
    }
    EXPECT_EQ(note, "Print JOB00002 failed: a trace could not be read");
    EXPECT_FALSE(fs::exists(Job(2, "PDF")));
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

    ASSERT_NO_FATAL_FAILURE(Print(PRINT_CURRENT, nullptr, &note));
    EXPECT_EQ(note, "Printed to C:\\QM6203\\PRINT\\JOB00003.PDF");
    EXPECT_TRUE(fs::is_regular_file(Job(3, "PDF")));
    ASSERT_NO_FATAL_FAILURE(Stop());
}

}  // namespace
