// A whole averaging measurement on the simulated board through the board
// control: parameters, set-up with its length shot, send, results, the
// published trace. The trace must show the shipped link's events where the
// link puts them and the fibre's slope, with noise that falls as the physics says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/eventtable.h"
#include "fake_board.h"
#include "platform/sardan/data_dir.h"
#include "platform/sardan/link.h"
#include "platform/sardan/synth.h"
#include "tests/support/line_fit.h"

namespace mensorix::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kIndex = 147180;       // the link's fibre at 1310 nm
constexpr uint32_t kStop = 20000000;      // 20 km over the 15 km link

using testsupport::Fit;
using testsupport::Line;

// RMS of the linear noise over [a, b] (relative: the scale's zero cancels in ratios).
double NoiseRms(const std::vector<uint16_t>& t, int a, int b)
{
    double s = 0;
    for (int k = a; k <= b; ++k) {
        const double p = std::pow(10.0, (t[k] - 30000.0) / 5000.0);
        s += p * p;
    }
    return std::sqrt(s / (b - a + 1));
}

struct Outcome {
    std::vector<uint16_t> trace;
    uint16_t noiseFloor = 0;
    double shots = 0;
    uint32_t updates = 0;
};

class Measurement : public ::testing::Test {
protected:
    void SetUp() override
    {
        sardan::BoardOptions o;
        o.timeScale = 0.01;
        o.seed = 11;     // the shipped link: linkFile left empty
        sardan::SetBoardOptions(o);
        platform.emplace(BoardTiming{0.01, 0.25});
        CDeviceSettings device;
        device.SetUserMode(USER_MODE_EXPERT);
        control.emplace(*platform);
        ASSERT_EQ(control->InitHardware(), 0) << sardan::LastError();
        ASSERT_EQ(ReadModuleData(*control, 1), 0);
        control->DecideModuleFamily();
        result = os::Event::OpenOrCreate("MRIRQ_Event0");
        ASSERT_TRUE(result);

        // The operator's parameters: 0..20 km, 100 ns, standard, the fibre's index.
        meas.SetRefrIndex(kIndex, 0);
        meas.SetScatterCoeff(48400, 0);
        meas.SetStartValue(0, -1);
        meas.SetStopValue(kStop, -1);
        meas.SetPulseWidth(100, -1);
        meas.SetOptimization(OPT_STANDARD, -1);
        meas.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
        hw.SetMeasurementMode(MEAS_MODE_AVERAGING, -1);

        sardan::Link link;
        std::string error;
        ASSERT_TRUE(sardan::LoadLinkFile(sardan::LinkPath(""), &link, &error)) << error;
        resolved = sardan::Resolve(link, 1310);
    }

    void TearDown() override
    {
        sardan::CloseBoard(0);
        sardan::ClearBoardOptions();
    }

    // Starts, serves result interrupts until the board has averaged `updates`
    // times, stops, and reads what the stopped board holds.
    Outcome Measure(uint32_t updates)
    {
        Outcome run;
        EXPECT_EQ(control->StartAcquisition(meas.GetParamsEventHandle(), &*result), 0);
        DSP_Result_st r{};
        for (int waits = 0; waits < 200; ++waits) {
            if (result->Wait(5000ms) != os::WaitResult::Signalled) {
                ADD_FAILURE() << "no result";
                return run;
            }
            result->Reset();
            EXPECT_EQ(control->ReadMeasResult(), 0);
            hw.GetDSPResult(&r);
            if (static_cast<uint32_t>(Val(r.updateCount)) >= updates)
                break;
        }
        control->StopAcquisition(&*result);
        // The stopped board's memory holds one update: its result and its trace.
        EXPECT_EQ(control->ReadMeasResult(), 0);
        hw.GetDSPResult(&r);
        run.updates = static_cast<uint32_t>(Val(r.updateCount));
        run.shots = Val(r.word44);
        run.noiseFloor = hw.GetNoiseFloor(-1);
        const uint16_t n = traces.GetNumPoints(-1);
        const uint16_t* p = traces.GetTracePointer(-1);
        run.trace.assign(p, p + n);
        return run;
    }

    std::optional<SardanPlatform> platform;
    std::optional<BoardControl> control;
    std::optional<os::Event> result;
    CHwData hw;
    CMeasParameters meas;
    CTraceHandle traces;
    sardan::ResolvedLink resolved;
};

TEST_F(Measurement, AveragingTraceShowsTheLinksEventsAndSlope)
{
    const Outcome run = Measure(16);
    const std::vector<uint16_t>& t = run.trace;
    ASSERT_GE(run.updates, 16u);
    ASSERT_EQ(t.size(), control->Sampling().count);

    // What the set-up chose and published with the trace.
    const SetupChoices& setup = control->LastSetup();
    EXPECT_EQ(setup.pulse, 100);
    EXPECT_EQ(setup.rangeIndex, 4);
    EXPECT_EQ(hw.GetMeasurementMode(-1), MEAS_MODE_AVERAGING);
    EXPECT_EQ(hw.GetRLFrontConnector(-1), 50000);   // the link's front connector
    EXPECT_EQ(hw.GetLaserWavelength(-1), 1310);
    EXPECT_GT(hw.GetLastEvent(-1), 0);
    const double s = meas.GetSampleDistance(0, -1) / 1000.0;   // mm per sample, as the trace carries it
    ASSERT_GT(s, 0);
    EXPECT_NEAR(t.size() * s, kStop, 2 * s);

    const double bandwidth = sardan::BandwidthKHz(hw.GetReceiverBandwidth(-1));
    const double samplesPerNs = 299.792458 / (2 * s * kIndex / 100000.0);
    const double pulse = 100 * samplesPerNs;                          // pulse length, samples
    const double lag = samplesPerNs / (bandwidth * 6.28304312e-6);   // receiver delay, samples
    const int w = static_cast<int>(std::ceil(pulse));

    std::vector<double> at;   // sample of each event after the front connector
    for (const auto& e : resolved.events)
        if (e.physicalM > 0)
            at.push_back(e.physicalM * 1000 / s);
    ASSERT_EQ(at.size(), 5u);

    for (size_t i = 0; i < resolved.events.size(); ++i) {
        const sardan::ResolvedEvent& e = resolved.events[i];
        if (e.physicalM <= 0)
            continue;
        const double k = e.physicalM * 1000 / s;
        SCOPED_TRACE(e.physicalM);
        const Line before = Fit(t, int(k) - 300, int(k) - 3);
        if (e.reflective) {
            // The first sample past a reflection already catches the pulse.
            int rise = int(k) - 50;
            while (rise < int(t.size()) && t[rise] <= before.At(rise) + 300)
                ++rise;
            EXPECT_NEAR(rise, k, 2.0);
        } else {
            // A step: half-way down half a pulse and the receiver's delay after it.
            const Line after = Fit(t, int(k) + 3 * w, int(k) + 300);
            const double step = before.At(k) - after.At(k);
            EXPECT_NEAR(step, e.lossDb * 1000, 30);
            const int a = int(k) - 20, b = int(k) + 3 * w;
            double mid = a;
            for (int j = a; j < b; ++j)
                mid += std::clamp((t[j] - after.At(j)) / (before.At(j) - after.At(j)), 0.0, 1.0);
            EXPECT_NEAR(mid - pulse / 2 - lag, k, 2.0);
        }
    }

    // The slope of each stretch between events is the link's attenuation.
    for (const auto& section : resolved.sections) {
        const double a = section.z0 / section.index / s, b = section.z1 / section.index / s;
        if (a < 1)
            continue;   // the launch: the front connector's dead zone
        SCOPED_TRACE(a * s);
        const double dbPerKm = -Fit(t, int(a) + 4 * w, int(b) - 3 * w).slope / s * 1e6 / 1000;
        EXPECT_NEAR(dbPerKm, section.dbPerZ * section.index * 1e6, 0.01);
    }
}

TEST_F(Measurement, NoiseFallsByOneAndAHalfDbPerFourTimesTheAverages)
{
    const Outcome few = Measure(4);
    const Outcome many = Measure(16);
    ASSERT_GT(few.shots, 0);
    const double ratio = many.shots / few.shots;
    ASSERT_GT(ratio, 3.0);
    // The floor word: 5 log10 of the RMS noise, which falls with the square root of the averages.
    EXPECT_NEAR(few.noiseFloor - many.noiseFloor, 2500 * std::log10(ratio), 1.5);
    // And so does the noise in the trace beyond the fibre's end.
    const double end = resolved.events.back().physicalM * 1000 / control->Sampling().sampleSpacing;
    const int from = static_cast<int>(end) + 60;
    const int to = static_cast<int>(many.trace.size()) - 1;
    ASSERT_GT(to - from, 1000);
    EXPECT_NEAR(NoiseRms(few.trace, from, to) / NoiseRms(many.trace, from, to), std::sqrt(ratio),
                0.1 * std::sqrt(ratio));
}


// The instrument's own detection over what the simulated board measured
// finds the shipped link's events where the link puts them, with their losses
// and reflectances.
TEST_F(Measurement, DetectionFindsTheLinksEvents)
{
    // One fibre sector: the list ends after it.
    ASSERT_EQ(meas.SetRefIndexStartIndex(kSectorEndMark, 1), 0);
    const Outcome run = Measure(16);
    ASSERT_FALSE(run.trace.empty());
    CScanTrace scan;
    scan.SetEndThreshold(5000, -1);
    ASSERT_EQ(scan.ScanTrace(-1), 0);
    ASSERT_EQ(scan.CopyEvents(-1), 0);

    struct Expected {
        event_type type;
        double metres;
        double lossDb;        // one-way step; < 0: not checked
        double returnLossDb;  // 0: not reflective
    };
    std::vector<Expected> expected;
    for (const auto& e : resolved.events)
        expected.push_back({e.reflective ? EVENT_REFLECTIVE : EVENT_LOSS, e.physicalM, e.physicalM > 0 ? e.lossDb : -1,
                            e.reflective ? -e.reflectanceDb : 0});
    ASSERT_FALSE(expected.empty());
    // The far end shows as the fibre end; the receiver clips the Fresnel
    // peak, so its return loss only has an upper bound.
    expected.back().type = EVENT_FIBER_END;
    expected.back().lossDb = -1;

    CEventTable table;
    const uint16_t n = table.GetNumberOfEvents(-1);
    const EventDesc_st* e = table.GetFirstEvent(-1);
    ASSERT_EQ(n, expected.size());
    const double s = meas.GetSampleDistance(0, -1) / 1e6;   // m per sample
    for (uint16_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const Expected& x = expected[i];
        EXPECT_EQ(Val(e[i].type), x.type);
        EXPECT_NEAR(Val(e[i].position) / 1000.0, x.metres, 3 * s);
        if (x.lossDb >= 0) {
            EXPECT_NEAR(Val(e[i].spliceLoss) / 1000.0, x.lossDb, 0.05);
        }
        if (i + 1 < n && x.returnLossDb > 0) {
            EXPECT_NEAR(Val(e[i].returnLoss) / 1000.0, x.returnLossDb, 0.5);
        }
    }
    EXPECT_LE(Val(e[n - 1].returnLoss) / 1000.0, expected.back().returnLossDb + 10);
}

}  // namespace
}  // namespace mensorix::test
