// Printing on the running instrument: the user interface in this process
// beside the real measurement process, scan worker and print process over the
// simulated board. A measured trace printed with "Current", three trace files
// marked in the "Multiple" list and their folder's listing become PDFs in the
// print folder, dated by the instrument's clock.
#include "instrument_fixture.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/filelist.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/paths.h"
#include "platform/sysclock/sysclock.h"
#include "platform/torvik/torvik.h"
#include "talvern/dialogs/multiseldia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "tests/support/children.h"
#include "tests/support/instrument.h"
#include "tests/support/pdf_text.h"
#include "tests/support/fresh_record.h"

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using testsupport::Children;
namespace fs = std::filesystem;

// A print runs a few seconds even on a loaded machine; far beyond it, the
// batch is taken to hang.
constexpr std::chrono::milliseconds kBatchBound = 100s;

class PrintRunning : public testsupport::FreshRecord {
protected:
    void SetUp() override
    {
        // A second of averaging is 50 ms of the board.
        testsupport::SimulatedHardware("0.05", "11");
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        // The instrument's clock, as the date-and-time dialog sets it: every
        // date of the printouts comes from it, not from the machine's clock.
        ASSERT_TRUE(sysclock::SetLocalTime({2031, 3, 0, 14, 12, 0, 0, 0}));
        // No message box may wait for an answer in a test.
        SetOkBoxAnswerer([this](const QString& text, const QString&) { boxes.push_back(text.toStdString()); });
        app = std::make_unique<TestApp>();
        app->SetClock(&clock);
    }
    void TearDown() override
    {
        if (app) {
            app->m_DialogStack.PopToRoot();
            app->EndLoop();
            app.reset();
        }
        SetOkBoxAnswerer(nullptr);
        sysclock::SetOffset(0);
    }

    void StartInstrument()
    {
        StartWithMeasurementAndScan(*app, kids);
        if (HasFatalFailure())
            return;
        ASSERT_GT(StartPrintProcess(kids), 0) << kids.LogFile();
        testsupport::OperatorParameters(params, 3);
        Idle();
    }
    void Idle() { ASSERT_TRUE(PumpUntil([&] { return app->LowestSignalled() < 0; }, 20s)); }
    static bool ScanRunning()
    {
        auto running = os::Event::OpenOrCreate("__ScanTraceRunning");
        return running && running->IsSet();
    }
    // A measurement of the real measurement process, to its end and the scan
    // after it.
    void Measure()
    {
        ASSERT_EQ(params.StartMeasurement(), 0);
        ASSERT_TRUE(PumpUntil([&] { return CTraceHandle().GetNumPoints(-1) > 1000; }, 60s)) << kids.LogFile();
        ASSERT_TRUE(PumpUntil([&] { return params.MeasurementStarted() == 0; }, 60s)) << kids.LogFile();
        ASSERT_TRUE(PumpUntil([&] { return !ScanRunning() && app->LowestSignalled() < 0; }, 60s)) << kids.LogFile();
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    QWindow* Window() { return Frame().windowHandle(); }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint32 scanCode = 0)
    {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(type, key, modifiers, scanCode, 0, 0);
            QCoreApplication::sendEvent(Window(), &e);
        }
    }
    // One detent of the knob towards the end of the list, as the knob
    // driver delivers it.
    void KnobDown(CMultiSelDia& list)
    {
        const int16_t caret = list.GetCaret();
        torvik::Turn(-1);
        ASSERT_TRUE(PumpUntil([&] { return list.GetCaret() == caret + 1; }, 20s));
    }
    // The printouts that came since `before`, once there are `n` and the end
    // of the last one has been handled.
    std::vector<std::string> NewPrintouts(const std::set<std::string>& before, std::size_t n, uint32_t ends)
    {
        std::vector<std::string> added;
        PumpUntil(
            [&] {
                added.clear();
                for (const std::string& pdf : Printouts())
                    if (!before.count(pdf))
                        added.push_back(pdf);
                return added.size() >= n && app->m_PrintEndCount >= ends && app->m_Printing == 0 &&
                       app->LowestSignalled() < 0;
            },
            kBatchBound);
        return added;
    }
    // The internal printer's paper: A4 landscape (the event table may go on
    // over a second page).
    static void ExpectA4LandscapePages(const std::string& pdf)
    {
        const auto pages = testsupport::PdfPageSizes(pdf);
        EXPECT_FALSE(pages.empty()) << pdf;
        for (const auto& page : pages) {
            EXPECT_NEAR(page.width, 841.89, 1) << pdf;
            EXPECT_NEAR(page.height, 595.28, 1) << pdf;
        }
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    CSteadyUiClock clock;
    std::unique_ptr<TestApp> app;
    CMeasParameters params;
    std::vector<std::string> boxes;
    Children kids{std::chrono::seconds(150)};
};

TEST_F(PrintRunning, CurrentGivesOnePdfAndMultipleOnePerMarkedFile)
{
    StartInstrument();
    CDataObject().SetErrorNumber(0);
    Measure();
    const auto slot = static_cast<int16_t>(CTraceHandle().GetCurrentTrace());
    ASSERT_GT(CTraceHandle().GetNumPoints(slot), 1000);

    // "Current": the measured trace on one page of the internal printer's
    // paper, with its parameters and the instrument's dates.
    std::set<std::string> before = Printouts();
    ASSERT_TRUE(Frame().OnCommand(57607));
    std::vector<std::string> printed = NewPrintouts(before, 1, 1);
    ASSERT_EQ(printed.size(), 1u) << kids.LogFile();
    ExpectA4LandscapePages(printed[0]);
    const std::string current = testsupport::PdfText(printed[0]);
    EXPECT_TRUE(Has(current, "Trace " + std::to_string(slot + 1) + ": UNNAMED.SOR")) << current;
    EXPECT_TRUE(Has(current, std::to_string(params.GetWavelength(slot)) + " nm")) << current;
    EXPECT_TRUE(Has(current, "100 ns")) << current;
    EXPECT_TRUE(Has(current, "Measured: 2031-03-14 12:")) << current;
    EXPECT_TRUE(Has(current, "Printed 2031-03-14 12:")) << current;
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0);

    // Three files of the measurement in a folder of their own.
    const std::string folder = "C:\\QM6203\\TRACES\\E2E\\";
    fs::create_directories(*os::MapPath(folder));
    const std::vector<std::string> names = {"E2E1.SOR", "E2E2.SOR", "E2E3.SOR"};
    for (const std::string& name : names)
        ASSERT_EQ(CDataObject().Save((folder + name).c_str(), 0), 0) << name;
    ASSERT_EQ(CioHandle().SetCurrentPath("E2E", STORAGE_HARDDISK), 0);
    Idle();

    // "Multiple": the three marked with the knob, printed by soft key 6.
    const int depth = app->m_DialogStack.GetCount();
    ASSERT_TRUE(Frame().OnCommand(32903));
    auto* list = dynamic_cast<CPrintTracesDia*>(app->m_pCurrentDialog);
    ASSERT_NE(list, nullptr);
    int first = -1;
    for (int r = 0; r < list->GetRowCount(); ++r)
        if (list->GetRowName(r) == names[0])
            first = r;
    ASSERT_GE(first, 0);
    ASSERT_EQ(list->GetRowCount(), first + 3);
    while (list->GetCaret() < first) {
        KnobDown(*list);
        ASSERT_FALSE(HasFatalFailure());
    }
    Key(Qt::Key_Return);  // the knob's press: marking starts
    KnobDown(*list);
    ASSERT_FALSE(HasFatalFailure());
    KnobDown(*list);
    ASSERT_FALSE(HasFatalFailure());
    Key(Qt::Key_Return);
    for (int r = first; r < first + 3; ++r)
        EXPECT_TRUE(list->IsMarked(r)) << r;

    // What the user sees: the list from the hard disk to the built-in
    // printer, the three rows highlighted and the one above them not.
    EXPECT_EQ(list->windowTitle(), GetPhrase(phrase::kTitlePrintTraces));
    EXPECT_EQ(list->GetLabel(kMultiSelSource)->text(), GetPhrase(phrase::kStorageHardDisk));
    EXPECT_EQ(list->GetLabel(kMultiSelDestination)->text(), GetPhrase(phrase::kPrinterBuiltIn));
    const QImage shot = list->grab().toImage();
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/print_multiple.png");
    QListWidget* rows = list->GetListBox();
    const auto background = [&](int r) {
        const QRect rect = rows->visualItemRect(rows->item(r));
        const QPoint at = rows->viewport()->mapTo(list, QPoint(rect.right() - 3, rect.center().y()));
        return shot.pixelColor(at);
    };
    ASSERT_GT(first, 0) << "the way up is listed above the files";
    for (int r = first; r < first + 3; ++r)
        EXPECT_NE(background(r), background(first - 1)) << r;

    // The batch holds this thread until its last print has ended. It has no
    // time-out of its own: should a print never end, F7 ends it here and
    // the test fails instead of hanging.
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        hung = true;
        QCoreApplication::postEvent(Window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier));
    });
    before = Printouts();
    const uint32_t ends = app->m_PrintEndCount;
    watchdog.start(kBatchBound);
    Key(Qt::Key_6, Qt::AltModifier, 7);  // soft key 6
    watchdog.stop();
    ASSERT_FALSE(hung) << kids.LogFile();
    EXPECT_EQ(app->m_PrintEndCount, ends + 3);
    EXPECT_EQ(app->m_pPrintFileList, nullptr);
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth) << "the list closed";
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0);
    EXPECT_TRUE(boxes.empty());

    printed = NewPrintouts(before, 3, ends + 3);
    ASSERT_EQ(printed.size(), 3u) << kids.LogFile();
    std::set<std::string> titles;
    for (const std::string& pdf : printed) {
        SCOPED_TRACE(pdf);
        ExpectA4LandscapePages(pdf);
        const std::string text = testsupport::PdfText(pdf);
        for (const std::string& name : names)
            if (Has(text, "Trace " + std::to_string(slot + 1) + ": " + name))
                titles.insert(name);
        // The files keep the measurement's time stamp.
        EXPECT_TRUE(Has(text, "Measured: 2031-03-14 12:")) << text;
        EXPECT_TRUE(Has(text, "Printed 2031-03-14 12:")) << text;
    }
    EXPECT_EQ(titles, std::set<std::string>(names.begin(), names.end()));

    // "Print Directory": the folder's files with the dates they were saved
    // on, by the instrument's clock.
    before = Printouts();
    ASSERT_TRUE(Frame().OnCommand(32773));
    printed = NewPrintouts(before, 1, ends + 4);
    ASSERT_EQ(printed.size(), 1u) << kids.LogFile();
    const std::string listing = testsupport::PdfText(printed[0]);
    for (const std::string& name : names) {
        const auto row = listing.find(name);
        ASSERT_NE(row, std::string::npos) << listing;
        const std::string line = listing.substr(row, listing.find('\n', row) - row);
        EXPECT_TRUE(Has(line, "2031-03-14 12:")) << line;
    }
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0);
}

}  // namespace
