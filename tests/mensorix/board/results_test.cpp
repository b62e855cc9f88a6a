// Reading and publishing results and traces, and the port input.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>

#include "fake_board.h"

namespace mensorix::test {
namespace {

class Results : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareRecords();
        control.emplace(fake);
        ASSERT_EQ(control->InitHardware(), 0);
        ASSERT_EQ(control->SendDspParameters(), 0);
        std::iota(fake.trace.begin(), fake.trace.end(), uint16_t{0});
        fake.result.noiseFloor = 1234;
    }

    size_t Traced(size_t from) const
    {
        size_t n = 0;
        for (const auto& e : fake.Since(from))
            n += e.rfind("trace ", 0) == 0;
        return n;
    }

    FakeBoard fake;
    std::optional<BoardControl> control;
    CHwData hw;
    CTraceHandle traces;
};

TEST_F(Results, ResultAndTraceArePublished)
{
    const SamplingState& st = control->Sampling();
    ASSERT_GT(st.count, 0);
    EXPECT_EQ(control->ReadMeasResult(), 0);
    EXPECT_EQ(hw.GetNoiseFloor(-1), 1234);
    EXPECT_EQ(traces.GetNumPoints(-1), st.count);
    // The published trace starts at the trace offset of the memory.
    EXPECT_EQ(traces.GetTracePoint(0, -1), st.traceOffset);
    EXPECT_EQ(traces.GetTracePoint(static_cast<int16_t>(st.count - 1), -1), st.traceOffset + st.count - 1);
}

TEST_F(Results, StitchIndexIsTakenRelativeToThePublishedTrace)
{
    const uint16_t offset = control->Sampling().traceOffset;
    for (int32_t stitch : {0, 700, 2000}) {
        SCOPED_TRACE(stitch);
        fake.result.stitchIndex = stitch;
        control->ReadMeasResult();
        DSP_Result_st stored{};
        hw.GetDSPResult(&stored);
        const int32_t expected = stitch == 0 ? 0 : stitch - offset;
        EXPECT_EQ(Val(stored.stitchIndex), expected);
        EXPECT_EQ(hw.GetStitchIndex(-1), static_cast<uint16_t>(expected));
    }
}

TEST_F(Results, ReadsThatFailPublishNothing)
{
    ASSERT_EQ(control->ReadMeasResult(), 0);
    const uint16_t points = traces.GetNumPoints(-1);
    const uint16_t first = traces.GetTracePoint(0, -1);

    // The result read fails: no result stored, no trace read or published.
    fake.failReads.insert(sardan::kResultBlock);
    fake.result.noiseFloor = 999;
    fake.trace.assign(fake.trace.size(), 7);
    size_t mark = fake.log.size();
    EXPECT_EQ(control->ReadMeasResult(), sardan::kBusTimeout);
    EXPECT_EQ(hw.GetNoiseFloor(-1), 1234);
    EXPECT_EQ(Traced(mark), 0u);
    EXPECT_EQ(traces.GetTracePoint(0, -1), first);

    // The trace read fails: the result is stored, the previous trace stays.
    fake.failReads.clear();
    fake.failTrace = true;
    mark = fake.log.size();
    EXPECT_EQ(control->ReadMeasResult(), sardan::kBusTimeout);
    EXPECT_EQ(hw.GetNoiseFloor(-1), 999);
    EXPECT_EQ(Traced(mark), 1u);
    EXPECT_EQ(traces.GetNumPoints(-1), points);
    EXPECT_EQ(traces.GetTracePoint(0, -1), first);
    EXPECT_EQ(control->ReadTraceData(), sardan::kBusTimeout);
    EXPECT_EQ(traces.GetTracePoint(0, -1), first);
}

TEST_F(Results, TraceLengthIsBoundedByTheBuffer)
{
    // A continued measurement passes the stored block on as it stands.
    Set_DSP_RAM_st stored{};
    hw.GetDSPRAM(&stored);
    stored.directMode = 1;
    stored.traceWords = 30000;
    hw.SetDSPRAM(&stored);
    ASSERT_EQ(control->SendDspParameters(), 0);
    ASSERT_EQ(Val(control->DspBlock().traceWords), 30000);
    const size_t mark = fake.log.size();
    EXPECT_EQ(control->ReadTraceData(), 0);
    EXPECT_EQ(fake.Since(mark), std::vector<std::string>{"trace C0000 32768"});

    // Words that do not reach the published trace publish nothing.
    stored.traceWords = control->Sampling().traceOffset;
    hw.SetDSPRAM(&stored);
    ASSERT_EQ(control->SendDspParameters(), 0);
    const uint16_t first = traces.GetTracePoint(0, -1);
    fake.trace.assign(fake.trace.size(), 7);
    EXPECT_EQ(control->ReadTraceData(), kNothingPublished);
    EXPECT_EQ(traces.GetTracePoint(0, -1), first);
}

TEST_F(Results, ReflectanceTraceCarriesTheReturnLossTable)
{
    struct Case {
        uint16_t mode;
        uint16_t firstWord;
        uint16_t stored;   // pairs in the table afterwards
    };
    const Case cases[] = {
        {MEAS_MODE_REFLECTANCE, 3, 3},
        {MEAS_MODE_REFLECTANCE, 0, 3},     // no table: the last one stays
        {MEAS_MODE_REFLECTANCE, 128, 3},
        {MEAS_MODE_REFLECTANCE, 127, 127},
        {MEAS_MODE_AVERAGING, 5, 127},     // only reflectance traces carry one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstWord);
        hw.SetMeasurementMode(static_cast<meas_mode>(c.mode), -1);
        fake.trace[0] = c.firstWord;
        control->ReadTraceData();
        uint16_t pairs[2 * kMaxReturnLossEntries] = {};
        EXPECT_EQ(hw.GetRLTable(pairs), c.stored);
        EXPECT_EQ(pairs[0], 1);   // the words after the count
    }
}

TEST(Ports, SupplyAndBattery)
{
    PrepareRecords();
    struct Case {
        uint8_t port;
        int16_t result;
        bool dc;
    };
    const Case cases[] = {
        {0x30, 1, false},      // mains
        {0x10, 1, false},      // mains, the battery bit does not matter
        {0x20, 0x20, true},    // DC, battery good
        {0x00, 0, true},       // DC, battery low
        {0xCF, 0, true},       // other bits are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.port});
        FakeBoard fake;
        fake.supply = c.port;
        BoardControl control(fake);
        auto e = os::Event::OpenOrCreate("_DC_SUPPLY_");
        ASSERT_TRUE(e);
        e->Reset();
        EXPECT_EQ(control.CheckDcSupply(&*e), c.result);
        EXPECT_EQ(control.OnDcSupply(), c.dc);
        EXPECT_EQ(e->IsSet(), c.dc);
        EXPECT_EQ(control.CheckDcSupply(nullptr), c.result);
    }
}

TEST(Ports, IoBoardProbe)
{
    PrepareRecords();
    struct Case {
        std::optional<uint16_t> id;
        uint16_t port;
        int16_t found;
        size_t reads;
    };
    const Case cases[] = {
        {0x58C2, 0x22C, 1, 4},
        {0x58C7, 0x23C, 1, 8},        // the low three bits are the board's own
        {0x58C8, 0x220, 0, 8},
        {std::nullopt, 0, 0, 8},
    };
    for (const Case& c : cases) {
        FakeBoard fake;
        if (c.id)
            fake.idPorts[c.port] = *c.id;
        BoardControl control(fake);
        EXPECT_EQ(control.ProbeIoBoard(), c.found);
        EXPECT_EQ(fake.log.size(), c.reads);
        EXPECT_EQ(fake.log.front(), "inw 220");
    }
}

}  // namespace
}  // namespace mensorix::test
