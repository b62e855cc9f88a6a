// A measured trace kept in the record while the user interface starts again
// with a power-on setting of other parameters (the factory's, 0..40 km,
// 1 us, n 1.47180, by hand), among the instrument's real processes: after the user
// interface was killed, and after a cold start of the whole instrument. The
// screen and a save carry the trace's own 0..20 km, 100 ns and n 1.47110;
// the next Run/Stop measures with the power-on setting's.
#include "instrument_fixture.h"

#include "dravisk/model/devinidata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/tracefile/bellcore.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/okbox.h"
#include "tests/support/children.h"
#include "tests/support/instrument.h"
#include "tests/support/fresh_record.h"
#include "tests/support/scoped_instance.h"

#include <QImage>
#include <QKeyEvent>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using testsupport::Children;
namespace fs = std::filesystem;

constexpr const char* kTraces = "C:\\QM6203\\TRACES\\";

// The factory setting with the range and pulse width as they stand, not
// chosen by the module: the power-on setting of these tests.
void ManualPowerOnSetting()
{
    std::ifstream in(*os::MapPath("C:\\TALVERN\\BIN\\DEFAULT.SET"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("Auto_measurement=auto");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 21, "Auto_measurement=manual");
    std::ofstream(*os::MapPath("C:\\QM6203\\CONFIG\\POWERON.SET"), std::ios::binary) << text;
    CDevIniData ini;
    ini.InitPath(fs::current_path().c_str());
    ini.StoreUserDefinedPowerOnSetting("POWERON.SET");
}

std::set<std::string> TraceFiles()
{
    std::set<std::string> files;
    std::error_code ec;
    fs::create_directories(*os::MapPath(kTraces), ec);
    for (const auto& e : fs::directory_iterator(*os::MapPath(kTraces), ec))
        files.insert(e.path().filename().string());
    return files;
}

// What describes a slot's samples: range, pulse, sector 0, data spacing and
// markers A and B.
struct Described {
    uint32_t stop = 0;
    uint16_t pulse = 0;
    uint32_t index = 0;
    uint32_t sampleDistance = 0;
    uint32_t dataSpacing = 0;
    uint16_t a = 0, b = 0;
    uint16_t points = 0;
    bool operator==(const Described&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Described& d)
{
    return os << d.stop << " mm, " << d.pulse << " ns, n " << d.index << ", " << d.sampleDistance << " um, spacing "
              << d.dataSpacing << ", A " << d.a << " B " << d.b << ", " << d.points << " points";
}

Described Describe(int16_t slot)
{
    MeasParameters_st p{};
    HwData_st hw{};
    Marker_st m{};
    CMeasParameters().GetParameters(&p, slot);
    CHwData().GetHwData(&hw, slot);
    CMarkerData().GetMarker(&m, slot);
    return {p.stopValue, p.pulseWidth, p.sectors[0].refractiveIndex, p.sectors[0].sampleDistance, hw.dataSpacing,
            m.markers[0], m.markers[1], CTraceHandle().GetNumPoints(slot)};
}

Described Parse(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    Described d;
    in >> word >> d.stop >> d.pulse >> d.index >> d.sampleDistance >> d.dataSpacing >> d.a >> d.b >> d.points;
    return d;
}

// The user interface in this process beside the real measurement process
// and scan worker; the real program started alone in the same folder.
class KeptAfterAKill : public testsupport::FreshRecord {
protected:
    void SetUp() override
    {
        testsupport::SimulatedHardware("0.05", "5");
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        SetOkBoxAnswerer([this](const QString& text, const QString&) { boxes.push_back(text.toStdString()); });
        ManualPowerOnSetting();
        app = std::make_unique<TestApp>();
        app->SetClock(&clock);
    }
    void TearDown() override
    {
        if (app)
            app->EndLoop();
        app.reset();
        SetOkBoxAnswerer(nullptr);
    }
    void Idle() { ASSERT_TRUE(PumpUntil([&] { return app->LowestSignalled() < 0; }, 30s)); }
    void Key(int key, quint32 scanCode)
    {
        QWindow* window = app->GetMainFrame()->windowHandle();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, scanCode, 0, 0);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, scanCode, 0, 0);
        QCoreApplication::sendEvent(window, &down);
        QCoreApplication::sendEvent(window, &up);
    }

    CManualUiClock clock;
    std::unique_ptr<TestApp> app;
    std::vector<std::string> boxes;
    Children kids{std::chrono::seconds(150)};
};

TEST_F(KeptAfterAKill, TheTraceKeepsItsOwnAndRunStopMeasuresWithThePowerOnSetting)
{
    StartWithMeasurementAndScan(*app, kids);
    ASSERT_FALSE(HasFatalFailure());
    CMeasParameters meas;
    testsupport::OperatorParameters(meas, 2);
    meas.SetRefrIndex(147110, 0);  // an index of its own, not the power-on setting's
    Idle();
    const pid_t peer = kids.Spawn("talvern_app_peer", {"measure", "2"});
    ASSERT_GT(peer, 0);
    std::future<bool> stopped = std::async(std::launch::async, [&] { return kids.WaitFor(peer, "stopped", 60s); });
    ASSERT_TRUE(PumpUntil([&] { return stopped.wait_for(0s) == std::future_status::ready; }, 70s));
    ASSERT_TRUE(stopped.get()) << kids.LogFile();
    Idle();
    const auto slot = static_cast<int16_t>(CTraceHandle().GetCurrentTrace());
    const Described own = Describe(slot);
    ASSERT_EQ(own.stop, 20000000u);
    ASSERT_EQ(own.pulse, 100);
    ASSERT_EQ(own.index, 147110u);
    ASSERT_GT(own.points, 1000);
    std::vector<uint16_t> samples(own.points);
    CTraceHandle().GetTrace(samples.data(), slot);

    // The user interface goes without a word, as when it is killed; the real
    // program starts in its place and is killed once its start-up is
    // complete.
    app.reset();
    const pid_t talvern = kids.Spawn("talvern");
    ASSERT_GT(talvern, 0);
    ASSERT_TRUE(PumpUntil(StartUpCompleted, 60s)) << kids.LogFile();
    EXPECT_EQ(Describe(slot), own) << "while the real program runs";
    kids.Kill(talvern);

    // Started again after the kill.
    app = std::make_unique<TestApp>();
    app->SetClock(&clock);
    ASSERT_EQ(app->InitInstance(), 1);
    app->StartLoop();
    Idle();
    EXPECT_EQ(Describe(slot), own);
    std::vector<uint16_t> after(own.points);
    CTraceHandle().GetTrace(after.data(), slot);
    EXPECT_EQ(after, samples);
    // The screen: the trace over its own 20 km.
    CMainFrame& frame = *app->GetMainFrame();
    EXPECT_EQ(frame.GetTraceWnd()->m_view.span, 20000000);
    const QImage shot = frame.grab().toImage();
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/kept_after_kill.png");
    MeasParameters_st working{};
    ASSERT_EQ(meas.GetParameters(&working), 0);
    EXPECT_EQ(Val(working.stopValue), 40000000u);
    EXPECT_EQ(Val(working.pulseWidth), 1000);
    EXPECT_EQ(Val(working.sectors[0].refractiveIndex), 147180u);

    // F5 saves it with its own.
    const std::set<std::string> before = TraceFiles();
    Key(Qt::Key_F5, 0x3F);
    std::string saved;
    ASSERT_TRUE(PumpUntil([&] {
        for (const std::string& f : TraceFiles())
            if (!before.count(f))
                saved = f;
        return !saved.empty();
    }, 20s)) << CDataObject().GetErrorNumber();
    Idle();

    // F9: a measurement with the power-on setting (30 s of averaging).
    Key(Qt::Key_F9, 0x43);
    ASSERT_TRUE(PumpUntil([&] { return meas.MeasurementStarted() != 0; }, 30s)) << CDataObject().GetErrorNumber();
    ASSERT_TRUE(PumpUntil([&] { return meas.MeasurementStarted() == 0; }, 60s))
        << CHwData().GetAverageCnt(-1) << " s of " << meas.GetAveragingTime() << "\n" << kids.LogFile();
    Idle();
    const Described next = Describe(slot);
    EXPECT_EQ(next.stop, 40000000u);
    EXPECT_EQ(next.pulse, 1000);
    EXPECT_EQ(next.index, 147180u);
    EXPECT_GT(next.points, 0);

    // The saved file, loaded into an empty slot, is the trace of before.
    app->EndLoop();
    app.reset();
    ASSERT_EQ(CDataObject().SetCurrentTrace(3), 0);
    ASSERT_EQ(CDataObject().Load((std::string(kTraces) + saved).c_str(), 0), 0);
    const Described loaded = Describe(3);
    EXPECT_EQ(loaded.stop, own.stop);
    EXPECT_EQ(loaded.pulse, own.pulse);
    EXPECT_EQ(loaded.index, own.index);
    EXPECT_NEAR(double(loaded.sampleDistance), double(own.sampleDistance), 1000.0);
    std::vector<uint16_t> back(CTraceHandle().GetNumPoints(3));
    CTraceHandle().GetTrace(back.data(), 3);
    EXPECT_EQ(back, samples);
}

// The whole instrument under its starter; the test holds no data object, so
// that the record ends with the instrument's processes and the second start
// maps it anew from its file: an instrument of its own, which the record this
// process holds for other cases is not.
class KeptCold : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::SimulatedHardware("0.05", "5");
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        ManualPowerOnSetting();
        folder_ = testsupport::StarterFolder({"talvern", "mensorix", "scrutor", "print", "remvox"}, {});
    }
    std::string Ask(const std::vector<std::string>& args)
    {
        const pid_t peer = kids_.Spawn("talvern_app_peer", args);
        const auto line = kids_.ReadReport(peer, 20s);
        kids_.Wait(peer, 20s);
        return line.value_or("");
    }
    std::vector<pid_t> Start()
    {
        const pid_t starter = kids_.Spawn((folder_ / "radixor").string());
        EXPECT_EQ(kids_.Wait(starter, 60s), 0) << kids_.LogFile();
        std::vector<pid_t> pids(4, 0);
        testsupport::Eventually([&] {
            std::istringstream in(Ask({"roles"}));
            std::string word;
            in >> word;
            for (pid_t& p : pids)
                in >> p;
            return std::count(pids.begin(), pids.end(), 0) == 0;
        }, 30s, 200ms);
        EXPECT_TRUE(testsupport::Eventually(StartUpCompleted, 30s)) << kids_.LogFile();
        return pids;
    }
    void End(std::vector<pid_t> pids)
    {
        {
            auto infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
            ASSERT_TRUE(infos);
            pids.push_back(static_cast<pid_t>(infos->As<ProcessInfos_st>()->remoteProcessId));
        }
        Ask({"terminate"});
        for (const pid_t pid : pids)
            EXPECT_EQ(os::WaitForProcessExit(pid, 15s), os::ExitWait::Exited) << pid << "\n" << kids_.LogFile();
    }
    // A measurement from the working parameters, and the scan worker's
    // detection after it.
    void Measure()
    {
        const pid_t peer = kids_.Spawn("talvern_app_peer", {"measure", "2"});
        ASSERT_TRUE(kids_.WaitFor(peer, "stopped", 60s)) << kids_.LogFile();
        kids_.Wait(peer, 10s);
        auto scanning = os::Event::OpenOrCreate("__ScanTraceRunning");
        ASSERT_TRUE(scanning);
        EXPECT_TRUE(testsupport::Eventually([&] { return !scanning->IsSet(); }, 30s));
    }
    // The program's own picture of its screen, once written whole.
    static QImage Screen(pid_t ui)
    {
        fs::remove("screen.png");
        EXPECT_EQ(kill(ui, SIGUSR1), 0);
        QImage shot;
        EXPECT_TRUE(testsupport::Eventually(
            [&] { return fs::exists("screen.png") && shot.load(QStringLiteral("screen.png")); }, 30s));
        return shot;
    }
    // Where the program's own picture of its screen shows the trace (its
    // colour, black) in each column of the trace pane: the topmost such
    // pixel below the marker labels, -1 for none. Pictures are taken until
    // the trace shows in more than kDrawnColumns columns, within a generous
    // limit: the program draws it when it has handled the trace's events.
    static constexpr int kDrawnColumns = 500;
    std::vector<int> TraceProfile(pid_t ui, const char* keep)
    {
        QImage shot;
        std::vector<int> top;
        testsupport::Eventually(
            [&] {
                shot = Screen(ui);
                top.assign(554, -1);
                for (int x = 0; x < 554 && x < shot.width(); ++x)
                    for (int y = 40; y < 320 && y < shot.height() && top[x] < 0; ++y)
                        if (shot.pixelColor(x, y) == QColor(Qt::black))
                            top[x] = y;
                return Columns(top) > kDrawnColumns;
            },
            30s, 200ms);
        if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
            shot.save(QString::fromLocal8Bit(dir) + "/" + keep);
        return top;
    }
    static int Columns(const std::vector<int>& top)
    {
        return static_cast<int>(std::count_if(top.begin(), top.end(), [](int y) { return y >= 0; }));
    }

    static int Highest(const std::vector<int>& top)
    {
        int at = -1;
        for (int x = 100; x < 540; ++x)
            if (top[x] >= 0 && (at < 0 || top[x] < top[at]))
                at = x;
        return at;
    }

    testsupport::ScopedInstance instrument_;  // first made, last gone: the processes end before its objects
    fs::path folder_;
    Children kids_{std::chrono::seconds(150)};
};

TEST_F(KeptCold, TheTraceKeepsItsOwnAcrossAColdStart)
{
    std::vector<pid_t> pids = Start();
    ASSERT_EQ(std::count(pids.begin(), pids.end(), 0), 0) << kids_.LogFile();
    fs::create_directories(*os::MapPath(kTraces));
    ASSERT_EQ(Ask({"operator"}), "");
    Measure();
    const std::string own = Ask({"slot", "0"});
    ASSERT_EQ(Parse(own).stop, 20000000u) << own;
    ASSERT_EQ(Parse(own).pulse, 100) << own;
    const std::string trace = Ask({"trace"});
    const std::vector<int> drawn = TraceProfile(pids[0], "kept_cold_before.png");
    ASSERT_GT(Columns(drawn), kDrawnColumns);
    End(pids);

    pids = Start();
    ASSERT_EQ(std::count(pids.begin(), pids.end(), 0), 0) << kids_.LogFile();
    EXPECT_EQ(Ask({"slot", "0"}), own);
    EXPECT_EQ(Ask({"trace"}), trace);
    EXPECT_EQ(Ask({"working"}), "working 40000000 1000 147180");
    // Drawn as before: the reflection of the fibre's end, the highest
    // point right of the first kilometres, stands in the same column.
    const std::vector<int> again = TraceProfile(pids[0], "kept_cold_after.png");
    ASSERT_GT(Columns(again), kDrawnColumns);
    EXPECT_NEAR(Highest(again), Highest(drawn), 2);

    // A save carries the trace's own; the next measurement the setting's.
    ASSERT_EQ(Ask({"save", "C:\\QM6203\\TRACES\\COLD.SOR"}), "saved 0");
    FileInfo_st info{};
    ASSERT_EQ(CBellcore::GetQMFileInfo("C:\\QM6203\\TRACES\\COLD.SOR", &info), FILETYPE_QM_TRAILER);
    EXPECT_NEAR(info.endKm, 20.0, 0.01);
    EXPECT_EQ(Val(info.pulseWidth), 100);
    Measure();
    const Described next = Parse(Ask({"slot", "0"}));
    EXPECT_EQ(next.stop, 40000000u);
    EXPECT_EQ(next.pulse, 1000);
    EXPECT_EQ(next.index, 147180u);
    End(pids);
}

}  // namespace
