/*
 * Feeds the simulated bench its settings through KOLV_SIM_ environment variables and checks what
 * they turn into. Most of the tests parse them with ConfigFromEnvironment and inspect the returned
 * Config; the last lets the bench configure itself and asks it for head count and loss. The
 * environment is shared by the whole process, so the fixture remembers each name it sets and
 * unsets it after the test.
 */
#include "platform/telvex/bench.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace bench = telvex::bench;
using bench::ModuleKind;

namespace {

// Sets variables for one test and takes them away again.
class Environment : public ::testing::Test {
protected:
    void Set(const char* name, const char* value)
    {
        setenv(name, value, 1);
        // Only the pointer is kept, so the name must live until TearDown; the string literals used
        // here do.
        names_.push_back(name);
    }
    void TearDown() override
    {
        for (const char* n : names_)
            unsetenv(n);
    }

private:
    std::vector<const char*> names_;
};

TEST_F(Environment, DefaultsWithoutSettings)
{
    const bench::Config c = bench::ConfigFromEnvironment();
    ASSERT_EQ(c.mainframes.size(), 1u);
    EXPECT_EQ(c.mainframes[0], (std::vector<ModuleKind>{ModuleKind::TwoHeads, ModuleKind::TwoHeads}));
    EXPECT_EQ(c.component, "bandpass");
    EXPECT_EQ(c.fixture, bench::Fixture::Auto);
    EXPECT_FALSE(c.instantSleep);
    EXPECT_TRUE(c.noise);
}

TEST_F(Environment, SettingsAreTaken)
{
    // Semicolons part mainframes and commas part slots: "2,0,1;1" is one mainframe of three slots
    // and one of a single slot.
    Set("KOLV_SIM_MAINFRAMES", "2,0,1;1");
    Set("KOLV_SIM_COMPONENT", "notch:centre=1551,depth=20");
    Set("KOLV_SIM_FIXTURE", "patchcord");
    Set("KOLV_SIM_WAVELENGTH_ERROR", "4.5");
    Set("KOLV_SIM_SWEEP_JITTER", "0.2");
    Set("KOLV_SIM_NOISE", "0");
    Set("KOLV_SIM_SEED", "42");
    Set("KOLV_SIM_INSTANT", "1");
    const bench::Config c = bench::ConfigFromEnvironment();
    ASSERT_EQ(c.mainframes.size(), 2u);
    EXPECT_EQ(c.mainframes[0], (std::vector<ModuleKind>{ModuleKind::TwoHeads, ModuleKind::Empty, ModuleKind::OneHead}));
    EXPECT_EQ(c.mainframes[1], (std::vector<ModuleKind>{ModuleKind::OneHead}));
    EXPECT_EQ(c.component, "notch:centre=1551,depth=20");
    EXPECT_EQ(c.fixture, bench::Fixture::PatchCord);
    // The number is scaled by 1e-12, so 4.5 comes out as 4.5e-12.
    EXPECT_DOUBLE_EQ(c.wavelengthError, 4.5e-12);
    EXPECT_DOUBLE_EQ(c.sweepJitter, 0.2e-12);
    EXPECT_FALSE(c.noise);
    EXPECT_EQ(c.seed, 42u);
    EXPECT_TRUE(c.instantSleep);

    // "none" gives no mainframe at all, while an unset variable gives one with two dual heads.
    Set("KOLV_SIM_MAINFRAMES", "none");
    EXPECT_TRUE(bench::ConfigFromEnvironment().mainframes.empty());
}

TEST_F(Environment, SettingsNotUnderstoodKeepTheDefaultsAndSaySo)
{
    Set("KOLV_SIM_MAINFRAMES", "2,3");
    Set("KOLV_SIM_COMPONENT", "prism");
    Set("KOLV_SIM_FIXTURE", "glue");
    Set("KOLV_SIM_WAVELENGTH_ERROR", "5pm");
    Set("KOLV_SIM_SEED", "-1");
    testing::internal::CaptureStderr();
    const bench::Config c = bench::ConfigFromEnvironment();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.mainframes.size(), 1u);
    EXPECT_EQ(c.component, "bandpass");
    EXPECT_EQ(c.fixture, bench::Fixture::Auto);
    EXPECT_EQ(c.wavelengthError, 0.0);
    EXPECT_EQ(c.seed, 1u);
    for (const char* name : {"KOLV_SIM_MAINFRAMES", "KOLV_SIM_COMPONENT", "KOLV_SIM_FIXTURE",
                             "KOLV_SIM_WAVELENGTH_ERROR", "KOLV_SIM_SEED"})
        EXPECT_NE(said.find(name), std::string::npos) << name;
}

TEST_F(Environment, BenchComesUpFromTheEnvironmentOnFirstUse)
{
    Set("KOLV_SIM_MAINFRAMES", "1;2");
    Set("KOLV_SIM_COMPONENT", "attenuator:loss=7");
    // Drops any configuration an earlier test left, so the next use reads the variables set above:
    // 1 + 2 = 3 heads.
    bench::Reset();
    EXPECT_EQ(bench::HeadCount(), 3);   // the first use sets it up
    bench::Reset();
    bench::EnsureConfigured();
    EXPECT_EQ(bench::HeadCount(), 3);
    EXPECT_DOUBLE_EQ(bench::ComponentLossDb(0, 1550e-9), 7.0);
}

}  // namespace
