/*
 * Exercises CHwData against the shared-memory record behind it. Some tests go in through the
 * setters and compare the getters with the raw fields that Probe exposes; others plant raw values
 * first and let Update or a global setter carry them into a trace slot and the mini record.
 * EventWatch and Recording observe the side effects, signalled events and macro lines, so they
 * have to exist before the calls they watch. Filter and Correction rebuild the filter word and the
 * noise formula, so that the expected figures do not come from the class under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "dravisk/model/hwdata.h"
#include "tests/dravisk/model/meas/probe.h"
#include "tests/support/fresh_record.h"

using meastest::EventWatch;
using meastest::Probe;
using meastest::Recording;

namespace {

using HwData = testsupport::FreshRecord;

// One call and its two visible outcomes. The call is a lambda, so cases with different argument
// lists, or with a local record or table to pass, fit in one table.
struct HwCase {
    const char* what;
    std::function<int16_t(CHwData&)> call;
    int16_t result;
    bool signals;  // "_MeasParEv"
};
// The cases run in this order on one CHwData, so later ones see what earlier ones stored. Trace -1
// is accepted, while trace 4 is refused with 1 and must stay silent. A result of 0 does not imply
// an event: the average count, the option and the table setters succeed without one.
const HwCase kSetters[] = {
    {"receiver bandwidth", [](CHwData& h) { return h.SetReceiverBandwidth(2, 1); }, 0, true},
    {"measurement time", [](CHwData& h) { return h.SetMeasTime(60000, -1); }, 0, true},
    {"filter", [](CHwData& h) { return h.SetFilter(0x00320A05, -1); }, 0, true},
    {"display update time", [](CHwData& h) { return h.SetDisplayUpdateTime(500, 0); }, 0, true},
    {"measurement mode", [](CHwData& h) { return h.SetMeasurementMode(MEAS_MODE_REFRESH, 2); }, 0, true},
    {"fiber type", [](CHwData& h) { return h.SetFiberType(FIBER_MULTIMODE, 0); }, 0, true},
    {"scatter factor", [](CHwData& h) { return h.SetScatterFactor(-81000, 0); }, 0, true},
    {"whole record", [](CHwData& h) { HwData_st r{}; r.clipLevel = 9; return h.SetHwData(&r, 3); }, 0, true},
    {"average count", [](CHwData& h) { return h.SetAverageCnt(12, -1); }, 0, false},
    {"front connector", [](CHwData& h) { return h.SetRLFrontConnector(33); }, 0, false},
    {"init", [](CHwData& h) { return h.Init(); }, 0, false},
    {"update", [](CHwData& h) { return h.Update(1); }, 0, false},
    {"trace 4", [](CHwData& h) { return h.SetFilter(1, 4); }, 1, false},
    {"update of trace 4", [](CHwData& h) { return h.Update(4); }, 1, false},
    {"options", [](CHwData& h) { return h.SetLANOpt(1); }, 0, false},
    {"return-loss table", [](CHwData& h) { uint16_t t[3] = {1, 5, 6}; return h.SetRLTable(t); }, 0, false},
};

TEST_F(HwData, WhatTheSettersSignal)
{
    CHwData hw;
    EventWatch watch;
    for (const HwCase& c : kSetters) {
        SCOPED_TRACE(c.what);
        // Without the reset an event left by the previous case would show up in this one, and the
        // silent cases would fail.
        watch.Reset();
        EXPECT_EQ(c.call(hw), c.result);
        // Whole sets are compared, so an additional event fails the case just as a missing one
        // does.
        EXPECT_EQ(watch.Set(), c.signals ? std::set<int>{EV_MEAS_PARAMS} : std::set<int>{});
    }
}

TEST_F(HwData, SlotFieldsAndTheirDspWords)
{
    CHwData hw;
    Probe probe;
    // A reference into the shared record, not a copy, so the checks below see what the setters
    // write after this point.
    const Set_DSP_RAM_st& dsp = probe.GetHwInternalAddr()->dspRam;
    hw.SetMeasTime(60000, 1);
    hw.SetFilter(0x00320A05, 1);
    hw.SetDisplayUpdateTime(50000, 1);
    EXPECT_EQ(hw.GetMeasTime(1), 60000);
    // 60000 does not fit a signed 16-bit value; sign extension would turn it into -5536. The
    // braces also reject a narrowing conversion at compile time.
    EXPECT_EQ(int32_t{dsp.measTime}, 60000);  // zero-extended
    EXPECT_EQ(hw.GetFilter(1), 0x00320A05u);
    EXPECT_EQ(int32_t{dsp.filter}, 0x00320A05);
    EXPECT_EQ(int32_t{dsp.displayUpdateTime}, 50000);
    // Codes outside the known fibre types are not refused; they are stored as single-mode. The
    // valid code 4 below shows that the fallback does not catch too much.
    for (int type : {0, 5, 255}) {
        hw.SetFiberType(static_cast<fiber_type>(type), 2);
        EXPECT_EQ(hw.GetFiberType(2), FIBER_SINGLEMODE) << type;
    }
    hw.SetFiberType(FIBER_TYPE_4, 2);
    EXPECT_EQ(hw.GetFiberType(2), FIBER_TYPE_4);
    hw.SetScatterFactor(-81000, 3);
    // The factor goes in signed and comes back as the same 32 bits unsigned: -81000 reads as
    // 4294886296.
    EXPECT_EQ(hw.GetScatterFactor(3), static_cast<uint32_t>(-81000));
    EXPECT_EQ(hw.GetScatterFactor(9), static_cast<uint32_t>(-81000));  // the getters read slot 3
}

TEST_F(HwData, MeasurementModeIsRecordedOnlyByTheUserInterface)
{
    CHwData hw;
    Probe probe;
    Recording rec;
    hw.SetMeasurementMode(MEAS_MODE_REFRESH, 0);  // the current trace: -1
    hw.SetMeasurementMode(MEAS_MODE_CW, 2);
    hw.SetMeasurementMode(MEAS_MODE_AVERAGING, -1);
    // The refused trace returns 1 and must leave no line, which is why the expected text holds
    // three lines for four calls.
    EXPECT_EQ(hw.SetMeasurementMode(MEAS_MODE_AVERAGING, 5), 1);
    probe.SetUiProcess(1);  // as if the measurement process called
    hw.SetMeasurementMode(MEAS_MODE_REFLECTANCE, 0);
    EXPECT_EQ(rec.Bytes(),
              "SetMeasurementMode 272 -1\r\n"
              "SetMeasurementMode 13 2\r\n"
              "SetMeasurementMode 16 -1\r\n");
    // Only the recording depends on the calling process; the mode itself is stored in either case.
    EXPECT_EQ(hw.GetMeasurementMode(0), MEAS_MODE_REFLECTANCE);
}

// One sample is 1 m of fibre; the pulse is 1000 ns long, the index 1.54.
constexpr double kLight = 299792458.0;

double Correction(double n)
{
    return std::floor(std::log10(n) * (std::exp(-n / 22.0) + 1.0) * 2150.0);
}

// Packs two depths and a percentage of the pulse length, lowest byte first: Filter(5, 10, 50) is
// 0x00320A05. Each argument must stay below 256, or it spills into its neighbour.
uint32_t Filter(uint32_t a, uint32_t b, uint32_t c)
{
    return a | b << 8 | c << 16;
}

struct MiniCase {
    const char* what;
    uint32_t sampleMicrons;  // sample distance
    uint32_t filter;
    // Depth before the limit of 40, which the check applies, so a case may state 50 here.
    uint32_t depth;
    double samples;  // N of the noise correction
};

TEST_F(HwData, TalvernMiniFollowsThePulseLengthInTheFibre)
{
    // Light covers c t / n in the fibre; the trace shows it out and back.
    const double pulseMetres = kLight * 1000e-9 / (2 * 1.54);
    ASSERT_NEAR(pulseMetres, 97.3, 0.1);
    const double pulse1m = std::floor(pulseMetres / 1.0 + 0.5);      // 97 samples of 1 m
    const double pulseHalf = std::floor(pulseMetres / 0.5 + 0.5);    // 195 of 0.5 m
    // The sample counts follow N = floor(4 * max(A, B) / (C + 2)) + C, plus 1 when A equals B. A
    // and B are the two depths, with 0 counting as 1, and C is the given percentage of the pulse
    // in samples. For depths 5 and 5 at 50 percent, C = floor(97 * 50 / 100) = 48, so N = 0 + 48 +
    // 1 = 49.
    const MiniCase cases[] = {
        // No filters: depth 2, A = B = 1, C = 0: N = 4 / 2 + 0 + 1.
        {"no filters", 1000000, 0, 2, 3},
        // The whole pulse as filter, depths 3 and 8 (in either order).
        {"pulse filter", 1000000, Filter(8, 3, 100), 40, std::floor(4.0 * 8 / (pulse1m + 2)) + pulse1m + 0},
        {"same depths", 1000000, Filter(5, 5, 50), 5 * 10,
         std::floor(20.0 / (std::floor(pulse1m * 50 / 100) + 2)) + std::floor(pulse1m * 50 / 100) + 1},
        {"finer samples", 500000, Filter(0, 0, 100), 40, std::floor(4.0 / (pulseHalf + 2)) + pulseHalf + 1},
        // A pulse under one sample still counts 2 with a filter on.
        {"coarse samples", 100000000, Filter(1, 1, 1), 2, 1 + 2 + 1},
        {"no sample distance", 0, Filter(2, 6, 10), 10, std::floor(24.0 / 4) + 2 + 0},
    };
    CHwData hw;
    Probe probe;
    MeasParameters_st* work = probe.GetWorkParamsAddr();
    // The index is scaled by 100000, so 154000 stands for the 1.54 used in pulseMetres. Together
    // with the 1000 ns below it must match that calculation, or the expected sample counts no
    // longer apply.
    work->sectors[0].refractiveIndex = 154000;
    work->pulseWidth = 1000;
    for (const MiniCase& c : cases) {
        SCOPED_TRACE(c.what);
        work->sectors[0].sampleDistance = c.sampleMicrons;
        uint32_t depth = 0;
        uint16_t bandwidth = 0, noise = 0, att = 0, ripple = 0;
        ASSERT_EQ(hw.TALVERN2Mini(c.filter, 1, 10000, 1550, depth, bandwidth, noise, att, ripple), 0);
        EXPECT_EQ(depth, std::min<uint32_t>(c.depth, 40));
        // For the case without filters this is 10000 + 1920 = 11920.
        EXPECT_EQ(noise, 10000 + Correction(c.samples));
    }
    // The sum is kept in 16 bits; a pulse of absurd length saturates.
    work->sectors[0].sampleDistance = 1;
    // An index of 0.00001 and samples of one micron make the pulse about 9.8e14 samples long, far
    // beyond 32 bits.
    work->sectors[0].refractiveIndex = 1;
    work->pulseWidth = 65535;
    uint32_t depth = 0;
    uint16_t bandwidth = 0, noise = 0, att = 0, ripple = 0;
    hw.TALVERN2Mini(Filter(0, 0, 255), 1, 65000, 1550, depth, bandwidth, noise, att, ripple);
    // C stops at 4294967295 and equal depths add 1, so the correction is 20710. The sum 85710
    // wraps in 16 bits to 20174.
    EXPECT_EQ(noise, static_cast<uint16_t>(65000 + static_cast<uint32_t>(Correction(4294967295.0 + 1))));
}

TEST_F(HwData, BandwidthAndFibreValues)
{
    CHwData hw;
    // Code 4 is unknown and gets the same bandwidth as code 1.
    const std::pair<uint16_t, uint16_t> bandwidths[] = {{0, 700}, {1, 2700}, {2, 5200}, {3, 12000}, {4, 2700}};
    for (auto [code, value] : bandwidths) {
        uint32_t depth;
        uint16_t bandwidth, noise, att, ripple;
        hw.TALVERN2Mini(0, code, 0, 1550, depth, bandwidth, noise, att, ripple);
        EXPECT_EQ(bandwidth, value) << code;
    }
    struct Fibre {
        uint16_t wavelength, att, ripple;
    };
    // The wavelengths sit on the window edges, which are exclusive: 1300 and 1320 get the default
    // ripple, 1301 and 1319 the lower one. The attenuation drops between 1541 and 1559 in the same
    // way. 850 lies outside the windows and takes both defaults.
    const Fibre fibres[] = {{1300, 1500, 150}, {1301, 1500, 100}, {1319, 1500, 100}, {1320, 1500, 150},
                            {1540, 1500, 150}, {1541, 1000, 150}, {1559, 1000, 150}, {1560, 1500, 150},
                            {1641, 1250, 150}, {1659, 1250, 150}, {1660, 1500, 150}, {850, 1500, 150}};
    for (const Fibre& f : fibres) {
        uint32_t depth;
        uint16_t bandwidth, noise, att, ripple;
        hw.TALVERN2Mini(0, 0, 0, f.wavelength, depth, bandwidth, noise, att, ripple);
        EXPECT_EQ(att, f.att) << f.wavelength;
        EXPECT_EQ(ripple, f.ripple) << f.wavelength;
    }
}

// Update refreshes the slot it is given, and the mini record of the current
// trace.
TEST_F(HwData, UpdateTakesTheGlobalRecord)
{
    CHwData hw;
    Probe probe;
    HwInternalData_st* g = probe.GetHwInternalAddr();
    g->calibration.channel[0].wavelength = 1310;
    g->calibration.channel[1].wavelength = 1550;
    g->calibration.clipLevel = 40000;
    // Selects the second calibration channel, hence the 1550 expected below.
    g->dspRam.wavelengthChannel = 1;
    g->dspRam.displayUpdateTime = 400;
    g->dspResult.noiseFloor = 12000;
    g->dspResult.lengthEstimate = 321;
    g->dspResult.updateCount = 25;
    g->dspResult.stitchIndex = 5000;
    HwData_st* slot2 = probe.GetHwDataAddr(2);
    slot2->averageCount = 70000 & 0xFFFF;
    slot2->dataSpacing = 123456;
    slot2->measMode = MEAS_MODE_REFRESH;
    slot2->fiberType = FIBER_MULTIMODE;
    slot2->scatterFactor = 81000;
    slot2->rlFrontConnector = 44;
    // A marker value: Update(2) must leave the mini record of slot 2 alone, which is checked at
    // the end.
    probe.getBaseOfSharedMemAddr()->miniHw[2].wavelength = 1;

    ASSERT_EQ(hw.Update(2), 0);
    EXPECT_EQ(hw.GetLaserWavelength(2), 1550);
    EXPECT_EQ(hw.GetClipLevel(2), 40000);
    EXPECT_EQ(hw.GetNoiseFloor(2), 12000);
    EXPECT_EQ(hw.GetLastEvent(2), 321);
    // 10000 is the display update time of 400 multiplied by the update count of 25.
    EXPECT_EQ(hw.GetMeasTime(2), 10000);
    EXPECT_EQ(hw.GetStitchIndex(2), 5000u);
    EXPECT_EQ(hw.GetLaserWavelength(0), 0);  // the current trace's record stays

    MiniHw_st mini{};
    ASSERT_EQ(hw.GetMiniHW(&mini), 0);  // slot 0's mini record, from slot 2
    // The mini record holds the wavelength in tenths, so 1550 becomes 15500.
    EXPECT_EQ(uint16_t{mini.wavelength}, 15500);
    EXPECT_EQ(uint32_t{mini.averageCount}, 70000u & 0xFFFF);
    EXPECT_EQ(uint16_t{mini.averageCount2}, 70000 & 0xFFFF);
    EXPECT_EQ(uint16_t{mini.clipLevel}, 40000);
    // With no filter set N is 3, so the stored floor is 12000 + 1920 = 13920. The slot itself
    // keeps the plain 12000.
    EXPECT_EQ(uint16_t{mini.noiseFloor}, 12000 + Correction(3));
    EXPECT_EQ(uint16_t{mini.receiverBandwidth}, 700);
    EXPECT_EQ(uint32_t{mini.filterDepth}, 2u);
    EXPECT_EQ(uint32_t{mini.dataSpacing}, 123456u);
    EXPECT_EQ(uint16_t{mini.stitchIndex}, 5000);
    EXPECT_EQ(uint16_t{mini.measMode}, MEAS_MODE_REFRESH);
    EXPECT_EQ(mini.fiberType, FIBER_MULTIMODE);
    EXPECT_EQ(uint32_t{mini.scatterFactor}, 81000u);
    EXPECT_EQ(uint16_t{mini.rlFrontConnector}, 44);
    EXPECT_EQ(uint16_t{mini.fiberAttenuation}, 1000);
    EXPECT_EQ(uint16_t{mini.fiberRipple}, 150);
    EXPECT_EQ(hw.GetFiberAtt(0), 1000);
    EXPECT_EQ(uint16_t{probe.getBaseOfSharedMemAddr()->miniHw[2].wavelength}, 1);

    // A channel word other than 0 or 1 names the first channel; the global
    // setters refresh the current trace.
    Set_DSP_RAM_st dsp{};
    // Starts from the current DSP record, so that SetDSPRAM changes nothing but the channel word.
    std::memcpy(&dsp, &g->dspRam, sizeof dsp);
    dsp.wavelengthChannel = 7;
    ASSERT_EQ(hw.SetDSPRAM(&dsp), 0);
    EXPECT_EQ(hw.GetLaserWavelength(0), 1310);
    // This getter takes a calibration channel, not a trace; a channel that does not exist yields
    // 0.
    EXPECT_EQ(hw.GetHwLaserWavelength(1), 1550);
    EXPECT_EQ(hw.GetHwLaserWavelength(2), 0);
}

// The text setters read no further than the caller's terminator.
TEST_F(HwData, TextsAreCutAndPadded)
{
    CHwData hw;
    Probe probe;
    const HW_Info_st& info = probe.GetHwInternalAddr()->info;
    // Allocates exactly the text and its terminator, so a memory checker can catch a setter that
    // reads the full field width. The temporary pointer lives until the end of the calling
    // expression, long enough for the setter.
    auto exact = [](const char* text) {
        auto p = std::make_unique<char[]>(std::strlen(text) + 1);
        std::strcpy(p.get(), text);
        return p;
    };
    ASSERT_EQ(hw.SetInstrument(exact("QM K2650A OTDR MAKER LONGER").get()), 0);
    EXPECT_EQ(std::string(info.instrument, 22), "QM K2650A OTDR MAKER L");  // full, not terminated
    ASSERT_EQ(hw.SetSerialNumber(exact("42").get()), 0);
    EXPECT_EQ(std::string(info.serialNumber, 16), std::string("42") + std::string(14, '\0'));
    ASSERT_EQ(hw.SetDSPSWRevision(exact("").get()), 0);
    EXPECT_EQ(std::string(info.dspSwRev, 12), std::string(12, '\0'));
    char out[22];
    ASSERT_EQ(hw.GetInstrument(out), 0);
    EXPECT_EQ(std::string(out, 22), "QM K2650A OTDR MAKER L");
    hw.SetModuleType(exact("MonoDual").get());
    char type[12];
    hw.GetModuleType(type);
    EXPECT_STREQ(type, "MonoDual");

    ASSERT_EQ(hw.SetFirmwareRev(exact("4.3 Feb").get()), 0);
    // Only five characters of the revision are kept in the eight-byte field. The explicit length
    // matters, since a std::string built from the literal alone would stop at the first zero.
    EXPECT_EQ(std::string(info.firmwareRev, 8), std::string("4.3 F\0\0\0", 8));
    char rev[8];
    std::memset(rev, 'x', sizeof rev);
    ASSERT_EQ(hw.GetFirmwareRev(rev), 0);
    EXPECT_EQ(std::string(rev, 8), std::string("4.3 F\0\0\0", 8));
    // A shorter text must clear what the longer one left behind.
    ASSERT_EQ(hw.SetFirmwareRev(exact("1").get()), 0);
    EXPECT_EQ(std::string(info.firmwareRev, 8), std::string("1\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(hw.SetInstrument(nullptr), 1);
}

TEST_F(HwData, ReturnLossTableCountsAreChecked)
{
    CHwData hw;
    Probe probe;
    // Word 0 is the entry count and two words per entry follow. There is room for 130 entries, one
    // more than is accepted. For 32896 the 16-bit sum 2n + 1 wraps to 257, below the 259 words of
    // a full table.
    uint16_t table[1 + 2 * 130] = {};
    for (int i = 1; i < 1 + 2 * 130; ++i)
        table[i] = static_cast<uint16_t>(i);
    // 32,896 would pass a check of 2n + 1 done in 16 bits.
    for (uint16_t bad : {0, 130, 32896, 65535}) {
        table[0] = bad;
        EXPECT_EQ(hw.SetRLTable(table), 2) << bad;
    }
    table[0] = 129;
    ASSERT_EQ(hw.SetRLTable(table), 0);
    const ReturnLossTable_st* rl = probe.GetReturnLossTableAddr();
    // Entry 128 takes words 257 and 258 of the input, and each word holds its own index.
    EXPECT_EQ(uint16_t{rl->entries[128][1]}, 258);
    uint16_t out[2 * 129 + 2];
    // Guard word just past the 258 words of a full table; GetRLTable returns the count and copies
    // only the entries.
    out[2 * 129] = 0xBEEF;
    EXPECT_EQ(hw.GetRLTable(out), 129);
    EXPECT_EQ(out[257], 258);
    EXPECT_EQ(out[2 * 129], 0xBEEF);

    table[0] = 2;
    table[1] = 700;
    ASSERT_EQ(hw.SetRLTable(table), 0);
    EXPECT_EQ(hw.GetRLTable(out), 2);
    EXPECT_EQ(out[0], 700);
    EXPECT_EQ(uint16_t{rl->entries[128][1]}, 258);  // the rest as it was

    probe.GetReturnLossTableAddr()->count = 300;  // a damaged record
    // The stored count is limited to 129 on reading as well, so a bad record cannot overrun the
    // caller's buffer.
    EXPECT_EQ(hw.GetRLTable(out), 129);
    EXPECT_EQ(out[2 * 129], 0xBEEF);
}

TEST_F(HwData, PulseWidthListIsBoundedByTheCalibration)
{
    CHwData hw;
    Probe probe;
    Calibration_st& cal = probe.GetHwInternalAddr()->calibration;
    for (int i = 0; i < kNumCalPulseWidths; ++i)
        cal.pulseWidths[i] = 0x70000 + 10 * (i + 1);  // the low 16 bits count
    struct Count {
        int32_t stored;
        uint16_t copied;
    };
    // Counts above the list size are cut to 20 and negative ones to 0.
    for (Count c : {Count{5, 5}, Count{20, 20}, Count{25, 20}, Count{-3, 0}}) {
        cal.numPulseWidths = c.stored;
        uint16_t out[kNumCalPulseWidths + 1];
        // Guard just behind the last word that may be written; for a count of -3 it is the very
        // first word.
        out[c.copied] = 0xBEEF;
        EXPECT_EQ(hw.GetHwPulseWidths(out), c.copied) << c.stored;
        EXPECT_EQ(out[c.copied], 0xBEEF);
        if (c.copied) {
            // For five widths the last stored value is 0x70032, whose low 16 bits are 50.
            EXPECT_EQ(out[c.copied - 1], 10 * c.copied);
        }
    }
}

TEST_F(HwData, OptionBits)
{
    CHwData hw;
    Probe probe;
    probe.GetIoHandleAddr()->options = 0;
    hw.SetColorDisplay(1);
    // Any nonzero argument sets the option's single bit; 5 is not stored as such, and the getter
    // returns the masked bit, 8.
    hw.SetQMIBOpt(5);
    hw.SetDCOpt(1);
    hw.SetDCOpt(0);
    EXPECT_EQ(probe.GetIoHandleAddr()->options, OPTION_COLOR_DISPLAY | OPTION_QMIB);
    EXPECT_EQ(hw.GetColorDisplay(), 1);
    EXPECT_EQ(hw.GetQMIBOpt(), 8);
    EXPECT_EQ(hw.GetPrinterOpt(), 0);
    EXPECT_EQ(hw.GetDCOpt(), 0);
}

// No fifth trace: a current-trace word above 3 becomes 0.
TEST_F(HwData, ACurrentTraceAbove3IsReset)
{
    Probe probe;
    for (uint16_t word : {4, 5}) {
        // The word is planted before hw is built, so the check holds whether the reset happens on
        // construction or on reading.
        probe.getBaseOfSharedMemAddr()->currentTrace = word;
        CHwData hw;
        EXPECT_EQ(hw.GetCurrentTrace(), 0) << word;
    }
    // 3 is the last valid trace and must survive.
    probe.getBaseOfSharedMemAddr()->currentTrace = 3;
    CHwData hw;
    EXPECT_EQ(hw.GetCurrentTrace(), 3);
}

}  // namespace
