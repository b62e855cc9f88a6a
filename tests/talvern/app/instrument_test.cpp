// TALVERN among the instrument's real processes over the simulated board.
//
// In this process: the user interface on a fresh data folder with the real
// measurement process beside it; a measurement started from a third process
// shows in the trace window. Under the starter: the real program takes part
// in the start handshake, measures, ends every process on the terminate
// event, and a second start keeps the traces.
#include "app_fixture.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/handshake/handshake.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "talvern/display/overview.h"
#include "talvern/display/traceplot.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/skeypanel.h"
#include "tests/support/children.h"
#include "tests/support/instrument.h"
#include "tests/support/scoped_instance.h"

#include <QImage>
#include <QPushButton>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <numeric>
#include <sstream>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using testsupport::Children;
namespace fs = std::filesystem;

void SimulatedBoard()
{
    // The board's time runs 20 times faster: a second of averaging is 50 ms.
    testsupport::SimulatedHardware("0.05", "7");
}

uint32_t Role(otdr_process role)
{
    uint32_t pid = 0;
    CCommunicate().GetProcessID(role, pid);
    return pid;
}

// The share of the columns from..to of the trace window's picture (in the
// frame's grab) that hold a pixel of `colour` within 3 rows of where the
// current trace's samples put it.
double TraceFollowsItsSamples(const QImage& shot, const CTraceWnd& wnd, QColor colour, int from, int to)
{
    CTraceHandle traces;
    CMeasParameters params;
    const auto slot = static_cast<int16_t>(traces.GetCurrentTrace());
    const uint16_t* samples = traces.GetTracePointer(slot);
    const uint16_t n = traces.GetNumPoints(slot);
    const double perSample = params.GetSampleDistance(0, slot) / 1000.0;   // mm
    const ViewWindow_st& view = wnd.m_view;
    const QPoint origin = wnd.mapTo(wnd.window(), QPoint(0, 0));
    int hits = 0;
    for (int x = from; x < to; ++x) {
        const double mm = view.start + x * static_cast<double>(view.mmPerPixel);
        const auto first = static_cast<int64_t>(mm / perSample);
        const auto last = static_cast<int64_t>((mm + view.mmPerPixel) / perSample);
        if (first < 0 || last >= n)
            continue;
        // The column's lowest and highest sample, as the plot draws them.
        uint16_t lo = 65535, hi = 0;
        for (int64_t i = first; i <= last; ++i) {
            lo = std::min(lo, samples[i]);
            hi = std::max(hi, samples[i]);
        }
        const int top = static_cast<int>((view.topLevel - static_cast<int32_t>(hi)) / view.levelPerPixel) - 3;
        const int bottom = static_cast<int>((view.topLevel - static_cast<int32_t>(lo)) / view.levelPerPixel) + 3;
        for (int y = std::max(top, 0); y <= std::min(bottom, wnd.height() - 1); ++y) {
            if (shot.pixelColor(origin.x() + x, origin.y() + y) == colour) {
                ++hits;
                break;
            }
        }
    }
    return static_cast<double>(hits) / (to - from);
}

class InProcess : public AppTest {
protected:
    void SetUp() override
    {
        SimulatedBoard();
        AppTest::SetUp();
    }
    Children kids{std::chrono::seconds(90)};
};

TEST_F(InProcess, AMeasurementFromAnotherProcessShowsInTheTraceWindow)
{
    // The measurement process first: it calibrates its module before it
    // waits for its release, as under the starter.
    const pid_t meas = kids.Spawn("mensorix", {"sync_meas"});
    ASSERT_GT(meas, 0);
    ASSERT_TRUE(PumpUntil([] { return CHwData().GetHwLaserWavelength(0) != 0; }, 30s)) << kids.LogFile();
    Start();
    auto release = os::Event::OpenOrCreate("sync_meas");
    ASSERT_TRUE(release);
    auto released = std::async(std::launch::async, [&] { return handshake::Release(*release, 30s); });
    ASSERT_TRUE(PumpUntil([] { return Role(PROC_MEAS) != 0; }, 30s)) << kids.LogFile();
    ASSERT_TRUE(released.get());

    // Nothing set but what the start-up of a fresh data folder set.
    const pid_t peer = kids.Spawn("talvern_app_peer", {"measure", "3"});
    ASSERT_GT(peer, 0);
    std::future<bool> stopped = std::async(std::launch::async, [&] { return kids.WaitFor(peer, "stopped", 60s); });
    ASSERT_TRUE(PumpUntil([&] { return stopped.wait_for(0s) == std::future_status::ready; }, 70s));
    ASSERT_TRUE(stopped.get()) << kids.LogFile();
    ASSERT_TRUE(PumpUntil([&] { return app->m_TraceDataCount > 0 && app->LowestSignalled() < 0; }, 30s));
    Pump(200ms);

    CTraceHandle traces;
    const auto slot = static_cast<int16_t>(traces.GetCurrentTrace());
    ASSERT_GT(traces.GetNumPoints(slot), 1000);
    CMainFrame& frame = Frame();
    CTraceWnd& wnd = *frame.GetTraceWnd();
    ASSERT_TRUE(wnd.m_plots[slot].HasData());
    ASSERT_TRUE(wnd.m_plots[slot].IsShown());

    const QImage shot = frame.grab().toImage();
    const std::string png = (fs::current_path() / "instrument.png").string();
    shot.save(QString::fromStdString(png));
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/instrument.png");

    // Each pane at its place; the parameter soft keys.
    EXPECT_EQ(frame.GetTraceViewPane()->geometry(), QRect(0, 0, 554, 344));
    EXPECT_EQ(frame.GetOverview()->geometry(), QRect(0, 346, 180, 132));
    EXPECT_EQ(frame.GetSKeyPanel()->geometry(), QRect(556, 0, 78, 476));
    EXPECT_EQ(frame.GetMessageLine()->geometry(), QRect(180, 463, 376, 15));
    EXPECT_EQ(frame.GetSKeyPanel()->GetShownPage(), 2u);
    EXPECT_EQ(frame.GetSKeyPanel()->GetDlgItem(CSKeyPanel::kButtonItems[0])->text(), GetPhrase(43));

    // The trace in its colour along the backscatter of the link (its first
    // 12 km; the range shows the whole measurement).
    const QColor colour(CTracePlot::ColorIndexToRgb(wnd.m_plots[slot].GetColor()));
    const int end = static_cast<int>((12000000.0 - wnd.m_view.start) / wnd.m_view.mmPerPixel);
    ASSERT_GT(end, 100) << "a range of " << wnd.m_view.span << " mm";
    EXPECT_GT(TraceFollowsItsSamples(shot, wnd, colour, 20, std::min(end, wnd.width())), 0.9) << png;
    // Its falling backscatter: the far end of that stretch lies lower.
    EXPECT_LT(traces.GetTracePointer(slot)[traces.GetNumPoints(slot) / 8], traces.GetTracePointer(slot)[10]);
    // The overview shows the miniature of the same trace.
    EXPECT_GT(frame.GetOverview()->GetMiniature().GetWidth(), 0);
}

// The test holds no data object here: the shared record ends with the
// instrument's processes, and a second start maps it anew from its file, as
// on the instrument. Its questions go through a peer process. An instrument
// of its own, which the record this process holds for other cases is not.
class UnderTheStarter : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimulatedBoard();
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        folder_ = fs::path(std::getenv("OTDR_ROOT")) / "programs";
        fs::create_directories(folder_);
        fs::copy_file(Children::BinPath("radixor"), folder_ / "radixor");
        fs::permissions(folder_ / "radixor", fs::perms::owner_all, fs::perm_options::add);
        for (const char* real : {"talvern", "mensorix", "scrutor", "print", "remvox"})
            fs::create_symlink(Children::BinPath(real), folder_ / real);
    }

    // The peer's one report line.
    std::string Ask(const std::vector<std::string>& args)
    {
        const pid_t peer = kids_.Spawn("talvern_app_peer", args);
        const auto line = kids_.ReadReport(peer, 20s);
        kids_.Wait(peer, 20s);
        return line.value_or("");
    }
    std::vector<pid_t> Roles()
    {
        std::istringstream in(Ask({"roles"}));
        std::string word;
        in >> word;
        std::vector<pid_t> pids(4, 0);
        for (pid_t& p : pids)
            in >> p;
        return pids;
    }

    // Starts the instrument and waits until the starter is done; the ids of
    // the user interface, measurement, scan and print processes.
    std::vector<pid_t> StartInstrument()
    {
        const pid_t starter = kids_.Spawn((folder_ / "radixor").string());
        EXPECT_GT(starter, 0);
        EXPECT_EQ(kids_.Wait(starter, 60s), 0) << kids_.LogFile();
        std::vector<pid_t> pids;
        PumpUntil([&] {
            pids = Roles();
            return std::count(pids.begin(), pids.end(), 0) == 0;
        }, 20s);
        return pids;
    }

    void EndInstrument(std::vector<pid_t> pids)
    {
        auto infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        ASSERT_TRUE(infos);
        pids.push_back(static_cast<pid_t>(infos->As<ProcessInfos_st>()->remoteProcessId));
        Ask({"terminate"});
        for (const pid_t pid : pids) {
            ASSERT_GT(pid, 0);
            EXPECT_EQ(os::WaitForProcessExit(pid, 15s), os::ExitWait::Exited) << pid << "\n" << kids_.LogFile();
        }
    }

    testsupport::ScopedInstance instrument_;  // first made, last gone: the processes end before its objects
    fs::path folder_;
    Children kids_{std::chrono::seconds(120)};
};

TEST_F(UnderTheStarter, TheProgramStartsMeasuresEndsAndKeepsItsTraces)
{
    const std::vector<pid_t> first = StartInstrument();
    ASSERT_EQ(std::count(first.begin(), first.end(), 0), 0) << kids_.LogFile();
    const pid_t ui = first[0];
    {
        // The starter's table: our version in it, and the starter gone, so
        // that the user interface holds it.
        auto infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        ASSERT_TRUE(infos);
        EXPECT_FALSE(infos->Created());
        EXPECT_STREQ(infos->As<ProcessInfos_st>()->uiVersion, COtdrApp::kRevision);
        auto startEvent = os::Event::OpenOrCreate("sync_ui");
        ASSERT_TRUE(startEvent);
        EXPECT_FALSE(startEvent->IsSet()) << "reset by the user interface";
    }
    EXPECT_EQ(Ask({"subscribed", std::to_string(ui)}), "subscribed");

    // A measurement on the fresh data folder, started from another process.
    const pid_t peer = kids_.Spawn("talvern_app_peer", {"measure", "3"});
    ASSERT_TRUE(kids_.WaitFor(peer, "stopped", 60s)) << kids_.LogFile();
    kids_.Wait(peer, 10s);
    const std::string trace = Ask({"trace"});
    std::istringstream in(trace);
    std::string word;
    int slot = -1, points = 0;
    in >> word >> slot >> points;
    ASSERT_GT(points, 1000) << trace;

    // The program's picture of its screen, on request: the trace is drawn
    // (once the program has handled the trace's events; pictures are taken
    // until it shows, within a generous limit).
    QImage shot;
    int traced = 0;
    PumpUntil(
        [&] {
            fs::remove("screen.png");
            EXPECT_EQ(kill(ui, SIGUSR1), 0);
            if (!PumpUntil([&] { return fs::exists("screen.png") && shot.load(QStringLiteral("screen.png")); }, 30s))
                return false;
            traced = 0;
            for (int x = 40; x < 300 && x < shot.width(); ++x) {
                for (int y = 40; y < 330 && y < shot.height(); ++y) {
                    if (shot.pixelColor(x, y) == QColor(Qt::black)) {
                        ++traced;
                        break;
                    }
                }
            }
            return traced > 250;
        },
        30s);
    ASSERT_EQ(shot.size(), QSize(640, 480));
    EXPECT_GT(traced, 250) << "the trace runs through every column of its first kilometres";

    // The terminate event ends every process of the instrument.
    EndInstrument(first);

    // Again on the same folder: the trace is still there, and the start-up
    // marker shows the last start-up complete.
    const std::vector<pid_t> second = StartInstrument();
    ASSERT_EQ(std::count(second.begin(), second.end(), 0), 0) << kids_.LogFile();
    EXPECT_NE(second[0], ui);
    EXPECT_EQ(Ask({"trace"}), trace);
    EXPECT_TRUE(PumpUntil(StartUpCompleted, 30s)) << "the first current-trace event clears the start-up marker";
    EndInstrument(second);
}

// Folders where the start puts the phrase file, the factory setting and a
// printer list: the user interface names each in its box and comes up, and
// the instrument measures, which needs none of them.
TEST_F(UnderTheStarter, FoldersWhereShippedFilesGoAreNamedAndTheInstrumentStillMeasures)
{
    const std::vector<std::string> targets = {os::RootFolder() + "/phrasesc.lng",
                                              *os::MapPath("C:\\TALVERN\\BIN\\DEFAULT.SET"),
                                              *os::MapPath("C:\\WIN95\\INF\\MSPRINT.INF")};
    for (const std::string& target : targets) {
        fs::remove(target);
        fs::create_directory(target);
    }
    const std::vector<pid_t> pids = StartInstrument();
    ASSERT_EQ(std::count(pids.begin(), pids.end(), 0), 0) << kids_.LogFile();
    EXPECT_TRUE(PumpUntil(StartUpCompleted, 20s)) << kids_.LogFile();
    std::ifstream in(kids_.LogFile());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& target : targets)
        EXPECT_NE(log.find(target + " (a folder stands in its place)"), std::string::npos) << log;

    const pid_t peer = kids_.Spawn("talvern_app_peer", {"measure", "3"});
    ASSERT_TRUE(kids_.WaitFor(peer, "stopped", 60s)) << kids_.LogFile();
    kids_.Wait(peer, 10s);
    std::istringstream trace(Ask({"trace"}));
    std::string word;
    int slot = -1, points = 0;
    trace >> word >> slot >> points;
    EXPECT_GT(points, 1000) << trace.str();
    EndInstrument(pids);
}

}  // namespace
