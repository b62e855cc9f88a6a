// The printed pages: what each layout switch puts on them, on which paper,
// the plot's scale, grid and markers, the directory listing, and a cancel
// between pages.
#include "platform/os/paths.h"
#include "platform/print/print_plot.h"
#include "platform/print/print_render.h"
#include "talvern/shell/eventrows.h"
#include "talvern/shell/phrases.h"
#include "tests/platform/print/print_fixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using printtest::Contains;
using printtest::PdfPageSizes;
using printtest::PdfText;
using printtest::SampleTrace;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_print_render";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = new QGuiApplication(argc, argv);
        // The event tables' phrases, as the print process finds them in the
        // data folder.
        const fs::path shipped = fs::path(std::getenv("OTDR_SOURCE_DIR")) / "data" / "phrasesc.lng";
        fs::copy_file(shipped, "phrasesc.lng", fs::copy_options::overwrite_existing);
        InitPhrases("en", "TALVERN", "", "phrasesc.lng");
    }
    void TearDown() override { delete app_; }

private:
    QGuiApplication* app_ = nullptr;
};
::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

print::PageContext Context(const char* job = "JOB00001")
{
    print::PageContext c;
    c.jobName = job;
    c.printedAt = 1718000000;
    return c;
}

// A PDF of the test's folder; kept in TALVERN_SCREENSHOT_DIR when set.
struct Pdf {
    explicit Pdf(std::string name) : path((fs::current_path() / name).string()), name(std::move(name)) {}
    ~Pdf()
    {
        if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR")) {
            std::error_code ec;
            fs::create_directories(dir, ec);
            fs::copy_file(path, fs::path(dir) / ("print_" + name), fs::copy_options::overwrite_existing, ec);
        }
    }
    std::string path;
    std::string name;
};

TEST(PrintPages, EachLayoutSwitchNamesItsPart)
{
    struct Part {
        const char* what;
        bool print::PrintLayout::*flag;
        std::vector<const char*> texts;  // on the page when the switch is on, absent when off
    };
    const Part parts[] = {
        {"parameters", &print::PrintLayout::params, {"Measurement parameters", "Pulse width:", "100 ns", "1550 nm", "1.46800", "SN4711"}},
        {"events", &print::PrintLayout::events, {"Ins.Loss", "Reflective", "Fiber End", "-45.25", "9.9950"}},
        {"markers", &print::PrintLayout::markers, {"Marker A", "Marker B", "A-B", "0.800 dB", "0.200 dB/km"}},
        {"logo", &print::PrintLayout::logo, {"Optical Time Domain Reflectometer"}},
        {"trace", &print::PrintLayout::trace, {"27.5", "29.5", "30.5"}},  // the level axis' ticks
    };
    for (const auto& part : parts) {
        for (bool on : {true, false}) {
            SCOPED_TRACE(std::string(part.what) + (on ? " on" : " off"));
            print::PrintLayout layout;
            layout.*part.flag = on;
            // Whatever the switches, the header and documentation are there.
            Pdf pdf(std::string("parts_") + part.what + (on ? "_on.pdf" : "_off.pdf"));
            ASSERT_EQ(print::RenderTraces(pdf.path, {SampleTrace()}, layout, Context()), print::RenderResult::Printed);
            const std::string text = PdfText(pdf.path);
            EXPECT_TRUE(Contains(text, "Trace 1: FIBRE01.SOR")) << text;
            EXPECT_TRUE(Contains(text, "Cable: Link north 7")) << text;
            EXPECT_TRUE(Contains(text, "JOB00001, page 1")) << text;
            for (const char* t : part.texts)
                EXPECT_EQ(Contains(text, t), on) << t << "\n" << text;
        }
    }
}

TEST(PrintPages, ThePlotsAxesAreLabelledInTheLengthUnit)
{
    struct UnitCase {
        length_units unit;
        const char* name;
        const char* attenuation;  // the marker read-out's A-B
    };
    const UnitCase units[] = {{LU_KM, "km", "0.200 dB/km"}, {LU_KFT, "kft", "0.061 dB/kft"}, {LU_MI, "mi", "0.322 dB/mi"}};
    for (const auto& u : units) {
        SCOPED_TRACE(u.name);
        auto trace = SampleTrace();
        trace.unit = u.unit;
        Pdf pdf(std::string("unit_") + u.name + ".pdf");
        ASSERT_EQ(print::RenderTraces(pdf.path, {trace}, {}, Context()), print::RenderResult::Printed);
        const std::string text = PdfText(pdf.path);
        EXPECT_TRUE(Contains(text, std::string("[") + u.name + "]")) << text;
        EXPECT_TRUE(Contains(text, std::string("[dB/") + u.name + "]")) << text;
        EXPECT_TRUE(Contains(text, u.attenuation)) << text;
    }
    // The whole trace in km: ticks every kilometre, levels every 0.5 dB.
    Pdf pdf("unit_ticks.pdf");
    ASSERT_EQ(print::RenderTraces(pdf.path, {SampleTrace()}, {}, Context()), print::RenderResult::Printed);
    const std::string text = PdfText(pdf.path);
    // One row of the distance ticks 0 .. 9.
    bool tickRow = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        tickRow |= w == std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    }
    EXPECT_TRUE(tickRow) << text;
    for (const char* tick : {"27.5", "28.0", "28.5", "29.0", "29.5", "30.0", "30.5"})
        EXPECT_TRUE(Contains(text, tick)) << tick << "\n" << text;
}

TEST(PrintPages, ThePaperAndOrientationOfTheSettings)
{
    struct PaperCase {
        const char* what;
        const char* printer;
        uint16_t paper;
        uint8_t landscape;
        double width, height;  // pt
    };
    const PaperCase cases[] = {
        {"internal printer, A4, landscape", "TPX-5510", 9, 1, 841.89, 595.28},
        {"internal printer, A4, upright", "TPX-5510", 9, 0, 595.28, 841.89},
        {"external printer, Letter", "QM-TONERIX", 1, 1, 612, 792},  // landscape is the internal printer's
        {"external printer, Legal", "QM-TONERIX", 5, 0, 612, 1008},
        {"A5", "QM-TONERIX", 11, 0, 419.53, 595.28},
        {"a code without a size of its own is A4", "QM-TONERIX", 256, 0, 595.28, 841.89},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrinterSettings_st settings{};
        std::strcpy(settings.printerName, c.printer);
        settings.paperSize = c.paper;
        settings.printTrace = settings.printEvents = 1;
        settings.internalLandscape = c.landscape;
        const print::PrintLayout layout = print::LayoutOf(settings);
        Pdf pdf("paper.pdf");
        ASSERT_EQ(print::RenderTraces(pdf.path, {SampleTrace(0), SampleTrace(1, "FIBRE02.SOR")}, layout, Context()),
                  print::RenderResult::Printed);
        const auto sizes = PdfPageSizes(pdf.path);
        ASSERT_EQ(sizes.size(), 2u);  // one page per trace
        for (const auto& s : sizes) {
            EXPECT_NEAR(s.width, c.width, 1.0);
            EXPECT_NEAR(s.height, c.height, 1.0);
        }
    }
}

TEST(PrintPages, ALongEventTableGoesOnOverThePage)
{
    auto trace = SampleTrace();
    trace.events.clear();
    for (int i = 0; i < 80; ++i) {
        EventDesc_st e{};
        e.position = 100000 * (i + 1);
        e.index = static_cast<uint16_t>(20 * (i + 1));
        e.spliceLoss = static_cast<int16_t>(10 + i);
        e.type = EVENT_LOSS;
        trace.events.push_back(e);
    }
    Pdf pdf("long_table.pdf");
    ASSERT_EQ(print::RenderTraces(pdf.path, {trace}, {}, Context()), print::RenderResult::Printed);
    const auto sizes = PdfPageSizes(pdf.path);
    ASSERT_GE(sizes.size(), 2u);
    const std::string text = PdfText(pdf.path);
    EXPECT_TRUE(Contains(text, "Trace 1: FIBRE01.SOR (continued)")) << text;
    EXPECT_TRUE(Contains(text, "JOB00001, page 2")) << text;
    // Every row once, the last too.
    EXPECT_TRUE(Contains(text, "0.089")) << text;
    EXPECT_TRUE(Contains(text, "8.0000")) << text;
}

// The text of each page of a PDF, in page order, its words single-spaced.
std::vector<std::string> PageWords(const std::string& pdf)
{
    std::vector<std::string> pages;
    std::istringstream in(PdfText(pdf));
    for (std::string page; std::getline(in, page, '\f');) {
        std::istringstream words(page);
        std::string out, w;
        while (words >> w)
            out += (out.empty() ? "" : " ") + w;
        pages.push_back(out);
    }
    while (!pages.empty() && pages.back().empty())
        pages.pop_back();
    return pages;
}

// A trace with `n` splices 100 m apart, each row of its table a text of its own.
print::TraceReport TraceWithEvents(int n)
{
    auto trace = SampleTrace();
    trace.events.clear();
    for (int i = 0; i < n; ++i) {
        EventDesc_st e{};
        e.position = 100000 * (i + 1);
        e.index = static_cast<uint16_t>(20 * (i + 1));
        e.spliceLoss = static_cast<int16_t>(10 + i);
        e.attenuation = 200;
        e.type = EVENT_LOSS;
        trace.events.push_back(e);
    }
    return trace;
}

// The page each event row is printed on (1 the first), 0 where it is on none.
std::vector<int> RowPages(const print::TraceReport& trace, const std::vector<std::string>& pages)
{
    std::vector<int> on;
    EventRowContext ctx;
    const RefEvent_st none{};
    for (std::size_t i = 0; i < trace.events.size(); ++i) {
        const EventDesc_st& e = trace.events[i];
        std::istringstream words(EventTableRow(static_cast<uint16_t>(i + 1), OUT_EVENT, e, none,
                                               EventTypeText(e.type).toLatin1().constData(), ctx));
        std::string row, w;
        while (words >> w)
            row += (row.empty() ? "" : " ") + w;
        int page = 0;
        for (std::size_t p = 0; p < pages.size() && page == 0; ++p)
            if (Contains(pages[p], row))
                page = static_cast<int>(p) + 1;
        on.push_back(page);
    }
    return on;
}

// A report with a short event table once printed its plot on the first page
// and the table's last rows alone on a second: a table that fits on a page
// is printed whole on one, the report's own when the plot can give it room;
// only a longer one goes on over the pages.
TEST(PrintPages, AnEventTableThatFitsAPageIsPrintedOnOne)
{
    struct FitCase {
        const char* what;
        int events;
        bool landscape;
        uint16_t paper;
        std::vector<int> tablePages;  // the pages its rows are on, first to last
        std::size_t pages;
    };
    const FitCase cases[] = {
        {"six events on A4 landscape: the plot gives them room", 6, true, 9, {1}, 1},
        {"six events on A4 upright", 6, false, 9, {1}, 1},
        {"six events on Letter upright", 6, false, 1, {1}, 1},
        {"a table that a page holds only alone: whole on the next", 30, true, 9, {2}, 2},
        {"a long table on A4 landscape goes on over the pages", 80, true, 9, {1, 2, 3}, 3},
        {"a long table on A4 upright goes on over the pages", 80, false, 9, {1, 2, 3}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        print::PrintLayout layout;
        layout.landscape = c.landscape;
        layout.paper = c.paper;
        const auto trace = TraceWithEvents(c.events);
        Pdf pdf(std::string("fit_") + std::to_string(c.events) + (c.landscape ? "_landscape" : "_upright") + "_" +
                std::to_string(c.paper) + ".pdf");
        ASSERT_EQ(print::RenderTraces(pdf.path, {trace}, layout, Context()), print::RenderResult::Printed);
        const auto pages = PageWords(pdf.path);
        EXPECT_EQ(pages.size(), c.pages);
        EXPECT_EQ(PdfPageSizes(pdf.path).size(), c.pages);
        const auto on = RowPages(trace, pages);
        // Every row once, in order, on the pages expected.
        std::vector<int> used;
        for (std::size_t i = 0; i < on.size(); ++i) {
            EXPECT_NE(on[i], 0) << "row " << i + 1 << " is not printed";
            if (i > 0) {
                EXPECT_GE(on[i], on[i - 1]) << "row " << i + 1;
            }
            if (used.empty() || used.back() != on[i])
                used.push_back(on[i]);
        }
        EXPECT_EQ(used, c.tablePages);
        // The plot and the markers stay on the report's first page.
        ASSERT_FALSE(pages.empty());
        EXPECT_TRUE(Contains(pages[0], "Marker A")) << pages[0];
        EXPECT_TRUE(Contains(pages[0], "30.5")) << pages[0];
        for (std::size_t p = 1; p < pages.size(); ++p)
            EXPECT_TRUE(Contains(pages[p], "Trace 1: FIBRE01.SOR (continued)")) << pages[p];
    }
}

// The printout's event rows are the event table window's, byte for byte but
// for the spacing that the PDF's text keeps: its dashes for losses that are
// not there, its marks for a clipped reflection, its words.
TEST(PrintPages, TheEventTableReadsAsTheEventTableWindow)
{
    auto trace = SampleTrace();
    auto event = [](int32_t position, int16_t loss, int32_t returnLoss, int32_t cumulative, event_type type,
                    uint32_t flags) {
        EventDesc_st e{};
        e.position = position;
        e.spliceLoss = loss;
        e.returnLoss = returnLoss;
        e.cumulativeLoss = cumulative;
        e.attenuation = 200;
        e.type = type;
        e.flags = flags;
        return e;
    };
    trace.events = {
        event(300000, 250, 0, 0, EVENT_LOSS, 0),                                        // no loss before it yet
        event(5000000, 512, 45250, 1812, EVENT_REFLECTIVE, EVFLAG_ADDED),
        event(9995000, 12055, 19498, 2811, EVENT_FIBER_END, EVFLAG_FIBER_END | EVFLAG_SATURATED),
    };
    Pdf pdf("event_rows.pdf");
    ASSERT_EQ(print::RenderTraces(pdf.path, {trace}, {}, Context()), print::RenderResult::Printed);
    const auto words = [](const std::string& text) {
        std::istringstream in(text);
        std::string out, w;
        while (in >> w)
            out += (out.empty() ? "" : " ") + w;
        return out;
    };
    const std::string text = words(PdfText(pdf.path));
    EventRowContext ctx;
    const RefEvent_st none{};
    for (std::size_t i = 0; i < trace.events.size(); ++i) {
        const EventDesc_st& e = trace.events[i];
        const std::string row = EventTableRow(static_cast<uint16_t>(i + 1), OUT_EVENT, e, none,
                                              EventTypeText(e.type).toLatin1().constData(), ctx);
        EXPECT_TRUE(Contains(text, words(row))) << row << "\n" << text;
    }
    for (const char* shown : {"1 Non-Refl. 0.3000 -.-- 0.250 0.200 -.---", ">-19.50", "Fiber End", "No. Type Location"})
        EXPECT_TRUE(Contains(text, shown)) << shown << "\n" << text;
    EXPECT_FALSE(Contains(text, "12.055")) << text;   // the fibre end has no insertion loss
    EXPECT_FALSE(Contains(text, "19.498")) << text;
}

TEST(PrintPages, AnEmptySlotAndNoTraceSaySo)
{
    auto empty = SampleTrace(2, "");
    empty.samples.clear();
    Pdf one("empty_slot.pdf");
    ASSERT_EQ(print::RenderTraces(one.path, {empty}, {}, Context()), print::RenderResult::Printed);
    EXPECT_TRUE(Contains(PdfText(one.path), "No trace in slot 3"));
    Pdf none("no_trace.pdf");
    ASSERT_EQ(print::RenderTraces(none.path, {}, {}, Context()), print::RenderResult::Printed);
    EXPECT_EQ(PdfPageSizes(none.path).size(), 1u);
    EXPECT_TRUE(Contains(PdfText(none.path), "No trace loaded"));
}

TEST(PrintPages, ADamagedSlotStillPrints)
{
    struct Damage {
        const char* what;
        void (*apply)(print::TraceReport&, print::PrintLayout&);
    };
    const Damage damages[] = {
        {"no sample distance", [](print::TraceReport& t, print::PrintLayout&) {
             t.params.sectors[0].sampleDistance = 0;
             t.scale.Init(0, 0, 2000, t.params.sectors);
         }},
        {"no sample with a value", [](print::TraceReport& t, print::PrintLayout&) {
             std::fill(t.samples.begin(), t.samples.end(), kNoValue);
         }},
        {"offset and zoom at the ends of their range", [](print::TraceReport& t, print::PrintLayout& l) {
             t.horizontalOffset = INT32_MIN;
             t.display.zoom = {INT32_MAX, 65535, 1, 9};
             t.unit = LU_MI;
             l.fullTrace = false;
         }},
        {"one sample, start past the stop", [](print::TraceReport& t, print::PrintLayout&) {
             t.samples.resize(1);
             t.params.startValue = INT32_MAX;
             t.params.stopValue = 0;
             t.scale.Init(INT32_MAX, 0, 1, t.params.sectors);
         }},
        {"markers and events out of every range", [](print::TraceReport& t, print::PrintLayout&) {
             t.marker.markers[0] = 1999;
             t.marker.markers[1] = 0;
             t.marker.markers[2] = 65000;
             t.samples[1999] = kNoValue;
             for (auto& e : t.events) {
                 e.position = INT32_MIN;
                 e.returnLoss = INT32_MAX;
                 e.cumulativeLoss = INT32_MIN;
                 e.type = static_cast<event_type>(77);
             }
         }},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        auto trace = SampleTrace();
        print::PrintLayout layout;
        d.apply(trace, layout);
        Pdf pdf("damaged.pdf");
        ASSERT_EQ(print::RenderTraces(pdf.path, {trace}, layout, Context()), print::RenderResult::Printed);
        EXPECT_TRUE(Contains(PdfText(pdf.path), "Trace 1: FIBRE01.SOR"));
    }
}

TEST(PrintPages, ACancelBetweenPagesLeavesNoFile)
{
    int asked = 0;
    auto context = Context();
    context.cancelled = [&] { return ++asked == 2; };  // before the third trace's page
    const std::string path = (fs::current_path() / "cancelled.pdf").string();
    EXPECT_EQ(print::RenderTraces(path, {SampleTrace(0), SampleTrace(1), SampleTrace(2)}, {}, context),
              print::RenderResult::Cancelled);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(fs::exists(path));
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();

    // A folder that cannot be written: a failure, and nothing left either.
    EXPECT_EQ(print::RenderTraces("/proc/no/such/folder/x.pdf", {SampleTrace()}, {}, Context()),
              print::RenderResult::Failed);
}

TEST(PrintPages, ADirectoryListing)
{
    const auto folder = os::MapPath("C:\\QM6203\\TRACES\\");
    ASSERT_TRUE(folder);
    fs::create_directories(*folder + "SUB");
    std::ofstream(*folder + "notes.txt") << "twelve bytes";
    std::ofstream(*folder + "B.SOR") << "not a trace";

    print::PrintJob job;
    job.identifier = PRINT_FILE_LIST;
    job.hasList = true;
    job.directory = "C:\\QM6203\\TRACES\\";
    const print::ListingReport all = print::TakeListing(job);
    ASSERT_TRUE(all.directoryFound);
    std::vector<std::string> names;
    for (const auto& e : all.entries)
        names.push_back(e.name);
    // Folders first, then by name whatever the case.
    EXPECT_EQ(names, (std::vector<std::string>{"SUB", "B.SOR", "notes.txt"}));
    EXPECT_EQ(all.entries[2].size, 12u);
    EXPECT_FALSE(all.entries[1].isTrace);

    // Names of the list, in its order; one that would leave the folder, or
    // is not there, is listed as not found.
    job.files = {"NOTES.TXT", "..\\..\\DEVICE.INI", "GONE.SOR"};
    const print::ListingReport named = print::TakeListing(job);
    ASSERT_EQ(named.entries.size(), 3u);
    EXPECT_TRUE(named.entries[0].found);
    EXPECT_EQ(named.entries[0].size, 12u);
    EXPECT_FALSE(named.entries[1].found);
    EXPECT_FALSE(named.entries[2].found);

    Pdf pdf("listing.pdf");
    ASSERT_EQ(print::RenderListing(pdf.path, all, {}, Context("JOB00007")), print::RenderResult::Printed);
    const std::string text = PdfText(pdf.path);
    for (const char* t : {"Directory C:\\QM6203\\TRACES\\", "SUB", "<DIR>", "notes.txt", "12", "B.SOR", "2 files",
                          "JOB00007, page 1"})
        EXPECT_TRUE(Contains(text, t)) << t << "\n" << text;

    Pdf missing("listing_missing.pdf");
    ASSERT_EQ(print::RenderListing(missing.path, named, {}, Context()), print::RenderResult::Printed);
    EXPECT_TRUE(Contains(PdfText(missing.path), "not found"));

    job.directory = "C:\\QM6203\\NOWHERE\\";
    job.files.clear();
    Pdf nowhere("listing_nowhere.pdf");
    ASSERT_EQ(print::RenderListing(nowhere.path, print::TakeListing(job), {}, Context()), print::RenderResult::Printed);
    EXPECT_TRUE(Contains(PdfText(nowhere.path), "The directory was not found."));
    // A folder outside the instrument's drives is not listed, however named.
    for (const char* outside : {"..\\..\\..\\..\\..\\..\\etc\\", "..\\"}) {
        SCOPED_TRACE(outside);
        job.directory = outside;
        EXPECT_FALSE(print::TakeListing(job).directoryFound);
        EXPECT_TRUE(print::TakeListing(job).entries.empty());
    }
}

TEST(PrintPlot, TickSteps)
{
    struct Case {
        double span;
        int divisions;
        double step;
    } cases[] = {
        {10, 10, 1}, {9.99, 10, 1}, {10.01, 10, 2}, {25, 10, 5}, {3000, 8, 500}, {0.07, 10, 0.01}, {0, 10, 1}, {-5, 10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.span << " in " << c.divisions);
        EXPECT_DOUBLE_EQ(print::TickStep(c.span, c.divisions), c.step);
    }
}

TEST(PrintPlot, WindowsOfTheWholeTraceAndOfItsZoom)
{
    const auto trace = SampleTrace();
    const print::PlotWindow whole = print::WholeTraceWindow(trace);
    EXPECT_EQ(whole.start, 0);
    EXPECT_EQ(whole.end, 9995000);
    // 28.001 .. 30.000 dB, half a dB of room each side, whole ticks.
    EXPECT_EQ(whole.bottom, 27500);
    EXPECT_EQ(whole.top, 30500);

    // The horizontal offset moves every distance.
    auto shifted = trace;
    shifted.horizontalOffset = 1000000;
    EXPECT_EQ(print::WholeTraceWindow(shifted).start, -1000000);

    // Step 6 is 1 km per division, ten of them around the centre; vertical
    // step 3 is 1 dB per division.
    auto zoomed = trace;
    zoomed.display.zoom = {4000000, 29000, 6, 3};
    const print::PlotWindow z = print::ZoomWindow(zoomed);
    EXPECT_EQ(z.start, -1000000);
    EXPECT_EQ(z.end, 9000000);
    EXPECT_EQ(z.bottom, 24000);
    EXPECT_EQ(z.top, 34000);
    zoomed.unit = LU_MI;
    EXPECT_EQ(print::ZoomWindow(zoomed).end - print::ZoomWindow(zoomed).start, 16093400);
    // The whole-trace step, or a damaged one, is the whole trace.
    for (uint16_t step : {0, 19, 400}) {
        zoomed.display.zoom.horizontalStep = step;
        EXPECT_EQ(print::ZoomWindow(zoomed).end, whole.end) << step;
    }
}

// The plot drawn into an image: dark where the trace runs, grey grid lines
// where the ticks are, marker lines at the markers.
TEST(PrintPlot, TraceGridAndMarkersWhereTheScaleSaysOnAnImage)
{
    const auto trace = SampleTrace();
    const print::PlotWindow window = print::WholeTraceWindow(trace);
    auto draw = [&](bool grid, bool markers, print::PlotMapping& map) {
        QImage image(900, 500, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(8);
        p.setFont(f);
        map = print::DrawTracePlot(p, QRectF(0, 0, 900, 500), trace, window, grid, markers);
        p.end();
        if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR")) {
            fs::create_directories(dir);
            image.save(QString::fromUtf8(dir) + QStringLiteral("/print_plot_%1%2.png").arg(grid).arg(markers));
        }
        return image;
    };
    auto dark = [](QRgb c) { return qGray(c) < 100; };
    auto darkNear = [&](const QImage& img, double x, double y) {
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                if (dark(img.pixel(static_cast<int>(std::lround(x)) + dx, static_cast<int>(std::lround(y)) + dy)))
                    return true;
        return false;
    };

    print::PlotMapping map;
    const QImage plain = draw(false, false, map);
    // Along the trace: at 1, 3.5 and 8 km the line is where its level maps.
    for (uint16_t i : {200, 700, 1600}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(darkNear(plain, map.X(trace.Distance(i)), map.Y(trace.samples[i])));
        // ... and nowhere half a dB above it.
        EXPECT_FALSE(darkNear(plain, map.X(trace.Distance(i)), map.Y(trace.samples[i] + 500)));
    }
    // The grid line of 29.0 dB, away from the trace, only with the grid.
    const int gx = static_cast<int>(map.X(1000000));  // at 1 km the trace is at 29.8 dB
    const int gy = static_cast<int>(std::lround(map.Y(29000)));
    auto greyAround = [&](const QImage& img) {
        for (int dy = -1; dy <= 1; ++dy) {
            const int g = qGray(img.pixel(gx, gy + dy));
            if (g > 100 && g < 230)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(greyAround(plain));
    print::PlotMapping gridMap;
    EXPECT_TRUE(greyAround(draw(true, false, gridMap)));

    // Marker B at 6 km: a line from top to bottom, only with the markers.
    const int bx = static_cast<int>(std::lround(map.X(6000000)));
    auto blueAround = [&](const QImage& img) {
        // A dashed line: blue on most of the column's rows.
        int rows = 0;
        for (int y = static_cast<int>(map.area.top()) + 1; y < static_cast<int>(map.area.bottom()); ++y) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QRgb c = img.pixel(bx + dx, y);
                if (qBlue(c) > 100 && qRed(c) < 100) {
                    ++rows;
                    break;
                }
            }
        }
        return rows > map.area.height() / 3;
    };
    EXPECT_FALSE(blueAround(plain));
    print::PlotMapping markerMap;
    const QImage marked = draw(false, true, markerMap);
    EXPECT_TRUE(blueAround(marked));

    // Hidden markers are not drawn, nor one past the trace.
    auto hidden = trace;
    hidden.marker.markersShown = 0;
    EXPECT_FALSE(print::MarkersOf(hidden).Any());
    auto past = trace;
    past.marker.markers[0] = 2000;
    past.marker.markers[1] = kNoValue;
    EXPECT_FALSE(print::MarkersOf(past).Any());
}

}  // namespace
