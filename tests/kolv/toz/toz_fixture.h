// Shared set-up of the toz tests: a fresh library state and a bench whose
// waits take no real time.
#pragma once

#include "kolv/toz/toz.h"
#include "kolv/toz/toz_state.h"
#include "platform/telvex/bench.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace toztest {

namespace bench = telvex::bench;
constexpr double nm = 1e-9;

inline bench::Config QuickBench(const char* component = "patchcord")
{
    bench::Config c;
    c.component = component;
    c.instantSleep = true;
    c.seed = 7;
    return c;
}

// Exact readings: no noise, no ripple, the component in place all the time.
inline bench::Config IdealBench(const char* component)
{
    bench::Config c = QuickBench(component);
    c.noise = false;
    c.idealSetup = true;
    c.fixture = bench::Fixture::Component;
    return c;
}

class Toz : public ::testing::Test {
protected:
    void SetUp() override { toz::ResetState(); }
    void TearDown() override { TOZExitSession(); }

public:
    void Start(const bench::Config& config)
    {
        std::string error;
        ASSERT_TRUE(bench::Configure(config, &error)) << error;
        ASSERT_EQ(TOZInitSession(&channels, table), 0);
    }

    // The power-meter calibration of entries first..first+n-1 over a range.
    void Calibrate(double start, double stop, double step, int first, int n)
    {
        for (int c = first; c < first + n; ++c)
            ASSERT_EQ(TOZCalibratePM(start, stop, step, c), 0) << c;
    }

    std::vector<double> Losses(int row)
    {
        int32_t n = 0;
        TOZGetNumPoints(row, &n);
        std::vector<double> wl(TOZ_MAX_POINTS), loss(TOZ_MAX_POINTS);
        EXPECT_EQ(TOZGetTrace(row, n, wl.data(), loss.data()), 0);
        loss.resize(n);
        return loss;
    }
    std::vector<double> Wavelengths(int row)
    {
        int32_t n = 0;
        TOZGetNumPoints(row, &n);
        std::vector<double> wl(TOZ_MAX_POINTS), loss(TOZ_MAX_POINTS);
        EXPECT_EQ(TOZGetTrace(row, n, wl.data(), loss.data()), 0);
        wl.resize(n);
        return wl;
    }

    int32_t channels = 0;
    TOZChannel table[TOZ_MAX_CHANNELS] = {};
};

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Loads one trace of (nm, loss dB) points into row 0 through a trace file.
inline void LoadTrace(const std::vector<std::pair<double, double>>& points)
{
    std::string text = "TRACE=\nDATA\n";
    char line[80];
    for (const auto& [wl, loss] : points) {
        std::snprintf(line, sizeof line, "%lf %lf\n", wl, -loss);
        text += line;
    }
    WriteText("fixture.tra", text);
    int32_t traces = 0;
    ASSERT_EQ(TOZLoadFile("fixture.tra", &traces), 0);
    ASSERT_EQ(traces, 1);
}

}  // namespace toztest
