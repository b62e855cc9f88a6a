/*
 * Drives a simulated optical bench through the instrument driver's C calls and checks readings,
 * status codes and error queue. Each test configures the bench, opens a mainframe by its GPIB
 * address and passes the handle to every later call. Most measurements follow one path: the laser
 * sweeps, its steps trigger the power meters, and the logged points are read back per slot and
 * head. The bench is shared by the whole process, so a test that needs another setup calls
 * Configure again before it opens its handles. Output variables start from marker values, which
 * show whether a call wrote to them.
 */
#include "platform/telvex/bench.h"
#include "platform/telvex/telvex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace bench = telvex::bench;
using bench::ModuleKind;

namespace {

constexpr double nm = 1e-9;

// The base setup, which tests copy and alter. Without noise the readings can be held to 1e-5 dB:
// the laser's -7 dBm arrives as -10 dBm behind the 3 dB attenuator.
bench::Config Quiet()
{
    bench::Config c;
    c.noise = false;
    c.idealSetup = true;
    c.instantSleep = true;
    c.fixture = bench::Fixture::Component;
    c.component = "attenuator:loss=3";
    return c;
}

// Gives VI_NULL for any status other than plain VI_SUCCESS, so callers need to test only the
// handle.
ViSession Open(int address)
{
    ViSession h = 12345;
    char resource[32];
    std::snprintf(resource, sizeof resource, "GPIB::%d::INSTR", address);
    const ViStatus st = telvex_init(resource, 1, 0, &h);
    return st == VI_SUCCESS ? h : VI_NULL;
}

std::string Ask(ViSession h, const char* query)
{
    char answer[256] = "";
    EXPECT_EQ(telvex_cmdString_Q(h, query, sizeof answer, answer), VI_SUCCESS) << query;
    return answer;
}

// Sweeps the laser start..stop in `step` with every head of the module in
// `slot` logging, and returns once the sweep is over.
void LoggedSweep(ViSession h, int slot, double start, double stop, double step, int points)
{
    // The ASSERT macros need a function returning void, and a failure leaves this helper only: the
    // calling test goes on with its failure recorded.
    ASSERT_EQ(telvex_standardTriggerConfiguration(h, 3, 0, 0, 0), VI_SUCCESS);
    ASSERT_EQ(telvex_set_TLS_laserState(h, 0, 1), VI_SUCCESS);
    ASSERT_EQ(telvex_set_TLS_power(h, 0, 0, 3, -7.0), VI_SUCCESS);
    ASSERT_EQ(telvex_set_TLS_sweep(h, 0, 2, 0, 1, 0.0, start, stop, step, 0.5e-9), VI_SUCCESS);
    ASSERT_EQ(telvex_set_TLS_triggerConfiguration(h, 0, 0, 2), VI_SUCCESS);
    // Makes the laser log the wavelengths of its steps, which tests read back afterwards with the
    // llogg queries.
    ASSERT_EQ(telvex_cmd(h, "sour0:wav:swe:llog 1"), VI_SUCCESS);
    // The trigger and the logging are set through head 0 but hold for the whole module; the tests
    // read head 1's log as well.
    ASSERT_EQ(telvex_set_PWM_triggerConfiguration(h, slot, 0, 1, 0), VI_SUCCESS);
    int32_t timeout = 0;
    // The meters have to be armed before the sweep starts, because its steps are the triggers they
    // log on.
    ASSERT_EQ(telvex_set_PWM_logging(h, slot, 0, 0.001, points, &timeout), VI_SUCCESS);
    EXPECT_GE(timeout, 1000);
    ASSERT_EQ(telvex_TLS_sweepControl(h, 0, 1), VI_SUCCESS);
    int32_t state = 1;
    int polls = 0;
    // The limit keeps a sweep that never ends from hanging the test; the state then stays nonzero
    // and fails the check after the loop.
    while (state != 0 && polls < 100000) {
        ASSERT_EQ(telvex_get_TLS_sweepState_Q(h, 0, &state), VI_SUCCESS);
        ++polls;
    }
    EXPECT_EQ(state, 0);
    EXPECT_GT(polls, 1);   // the sweep took bench time, not one answer
}

class Driver : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bench::Configure(Quiet())); }
};

TEST_F(Driver, MainframesAnswerAtTheirAddressesOnly)
{
    bench::Config c = Quiet();
    c.mainframes = {{ModuleKind::TwoHeads}, {ModuleKind::OneHead}};
    ASSERT_TRUE(bench::Configure(c));
    // Mainframes take consecutive addresses from 20 in the order of the list, so two of them
    // answer at 20 and 21 and nothing answers at 22.
    const ViSession a = Open(20), b = Open(21), none = Open(22);
    EXPECT_NE(a, VI_NULL);
    EXPECT_NE(b, VI_NULL);
    EXPECT_EQ(none, VI_NULL);
    EXPECT_EQ(Ask(a, "*IDN?").rfind("TELVEX,", 0), 0u);
    EXPECT_EQ(telvex_close(a), VI_SUCCESS);
    EXPECT_EQ(telvex_close(b), VI_SUCCESS);

    c.mainframes.clear();
    ASSERT_TRUE(bench::Configure(c));
    // Starts from a nonzero value to show that a failed init overwrites the handle with VI_NULL
    // instead of leaving it alone.
    ViSession h = 777;
    EXPECT_LT(telvex_init("GPIB::20::INSTR", 0, 0, &h), VI_SUCCESS);
    EXPECT_EQ(h, VI_NULL);
    EXPECT_LT(telvex_init("GPIB::xx::INSTR", 0, 0, &h), VI_SUCCESS);
    EXPECT_LT(telvex_init(nullptr, 0, 0, &h), VI_SUCCESS);
}

// Every call refuses a handle that was never opened or is closed, and
// leaves what it would have written alone.
TEST_F(Driver, AbsentOrClosedInstrumentIsRefusedAndOutsStayUntouched)
{
    const ViSession closed = Open(20);
    ASSERT_NE(closed, VI_NULL);
    ASSERT_EQ(telvex_close(closed), VI_SUCCESS);
    EXPECT_EQ(telvex_close(closed), VI_ERROR_INV_OBJECT);
    // VI_NULL stands for a handle that was never opened. Both must be refused with the same code.
    for (const ViSession h : {VI_NULL, closed}) {
        SCOPED_TRACE(h);
        int32_t i = -99;
        double d = -99.0;
        char text[8] = "keep";
        int32_t slots[18];
        std::fill(std::begin(slots), std::end(slots), -99);
        double results[4] = {-99, -99, -99, -99};
        // A braced list is evaluated from left to right, so every call has run before the first
        // check. The number in a failure message is the call's position in this list, from 0.
        const ViStatus statuses[] = {
            telvex_forceTransaction(h, 1),
            telvex_errorQueryDetect(h, 0),
            telvex_timeOut(h, 10000),
            telvex_getSlotInformation_Q(h, 18, slots),
            telvex_standardTriggerConfiguration(h, 3, 0, 0, 0),
            telvex_cmd(h, "trig:conf loop"),
            telvex_cmdString_Q(h, "wav:true?", sizeof text, text),
            telvex_cmdInt32_Q(h, "sour0:read:dat? llogg", &i),
            telvex_opc_Q(h, &i),
            telvex_WattToDBm(h, 1e-3, &d),
            telvex_set_TLS_power(h, 0, 0, 3, -7.0),
            telvex_set_TLS_wavelength(h, 0, 3, 1550e-9),
            telvex_set_TLS_opticalOutput(h, 0, 1),
            telvex_set_TLS_laserState(h, 0, 1),
            telvex_set_TLS_triggerConfiguration(h, 0, 0, 2),
            telvex_set_TLS_sweep(h, 0, 2, 0, 1, 0.0, 1520e-9, 1570e-9, 1e-11, 5e-9),
            telvex_TLS_sweepControl(h, 0, 1),
            telvex_get_TLS_sweepState_Q(h, 0, &i),
            telvex_set_PWM_wavelength(h, 1, 0, 1550e-9),
            telvex_set_PWM_averagingTime(h, 1, 0, 0.1),
            telvex_set_PWM_powerRange(h, 1, 0, 0, -10.0),
            telvex_set_PWM_triggerConfiguration(h, 1, 0, 1, 0),
            telvex_set_PWM_logging(h, 1, 0, 0.001, 4, &i),
            telvex_get_PWM_loggingResults_Q(h, 1, 0, 1, 0, &i, results),
            telvex_PWM_fetchValue(h, 1, 0, &d),
        };
        for (std::size_t k = 0; k < std::size(statuses); ++k)
            EXPECT_EQ(statuses[k], VI_ERROR_INV_OBJECT) << "call " << k;
        EXPECT_EQ(i, -99);
        EXPECT_EQ(d, -99.0);
        EXPECT_STREQ(text, "keep");
        EXPECT_EQ(slots[0], -99);
        EXPECT_EQ(results[0], -99);
    }
}

TEST_F(Driver, SlotInformationNamesTheModules)
{
    bench::Config c = Quiet();
    // The list starts at slot 1, since slot 0 belongs to the laser: the third entry, with two
    // heads, is reported in slots[3] and the fifth, with one, in slots[5].
    c.mainframes = {{ModuleKind::Empty, ModuleKind::Empty, ModuleKind::TwoHeads, ModuleKind::Empty,
                     ModuleKind::OneHead}};
    ASSERT_TRUE(bench::Configure(c));
    const ViSession h = Open(20);
    int32_t slots[18];
    std::fill(std::begin(slots), std::end(slots), -1);
    ASSERT_EQ(telvex_getSlotInformation_Q(h, 18, slots), VI_SUCCESS);
    // The reported value is the module's number of heads, or 0 for an empty slot. The twelve
    // entries not written out are zero too.
    const int32_t expected[18] = {TELVEX_SLOT_TLS, 0, 0, 2, 0, 1};
    for (int s = 0; s < 18; ++s)
        EXPECT_EQ(slots[s], expected[s]) << "slot " << s;
    // A shorter array gets only what it holds (the sanitizer build catches more).
    int32_t two[2] = {-1, -1};
    ASSERT_EQ(telvex_getSlotInformation_Q(h, 2, two), VI_SUCCESS);
    EXPECT_EQ(two[0], TELVEX_SLOT_TLS);
    EXPECT_EQ(two[1], 0);
    telvex_close(h);
}

TEST_F(Driver, LoggingIsPerModuleAndTriggeredBySweepSteps)
{
    const ViSession h = Open(20);
    ASSERT_NE(h, VI_NULL);
    // 1550.00 .. 1550.10 nm in 10 pm: eleven steps, the meters log ten.
    LoggedSweep(h, 1, 1550.00 * nm, 1550.10 * nm, 0.01 * nm, 10);
    int32_t count = -1;
    ASSERT_EQ(telvex_cmdInt32_Q(h, "sour0:read:dat? llogg", &count), VI_SUCCESS);
    EXPECT_EQ(count, 11);
    for (int head = 0; head < 2; ++head) {
        SCOPED_TRACE(head);
        // Longer than the ten points logged, so that a write past the end of the log would change
        // a marker.
        std::vector<double> p(16, -1.0);
        int32_t complete = -1;
        // The 1 after the head number waits for the log to complete, and the 0 after that gives
        // the values in dBm.
        ASSERT_EQ(telvex_get_PWM_loggingResults_Q(h, 1, head, 1, 0, &complete, p.data()), VI_SUCCESS);
        EXPECT_EQ(complete, 1);
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(p[i], -10.0, 1e-5) << i;   // -7 dBm through 3 dB
        EXPECT_EQ(p[10], -1.0);                      // nothing written past the points logged
    }
    // The second module was not armed: it logged nothing.
    std::vector<double> p(4, -1.0);
    int32_t complete = -1;
    // Without the wait, an idle module is no error: the call succeeds, reports the log as
    // incomplete and leaves the buffer alone.
    ASSERT_EQ(telvex_get_PWM_loggingResults_Q(h, 2, 0, 0, 0, &complete, p.data()), VI_SUCCESS);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(p[0], -1.0);
    telvex_close(h);
}

TEST_F(Driver, LoggedWavelengthsComeAsADefiniteLengthBlock)
{
    bench::Config c = Quiet();
    // The first error shifts every point by 2 pm; the list adds an error per step, and steps
    // beyond its end get none. The second point is thus 1550.010 + 0.002 - 0.020 = 1549.992 nm,
    // below the first, so logged wavelengths need not rise.
    c.wavelengthError = 2e-12;
    c.sweepErrors = {0.0, -20e-12};
    ASSERT_TRUE(bench::Configure(c));
    const ViSession h = Open(20);
    LoggedSweep(h, 1, 1550.00 * nm, 1550.03 * nm, 0.01 * nm, 3);
    int32_t count = 0;
    ASSERT_EQ(telvex_cmdInt32_Q(h, "sour0:read:dat? llogg", &count), VI_SUCCESS);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(viPrintf(h, "sour0:read:poin? llogg\n"), VI_SUCCESS);
    // viPrintf writes into a buffer, and the flush makes sure that the query has gone out before
    // the first read.
    ASSERT_EQ(viFlush(h, VI_WRITE_BUF), VI_SUCCESS);
    unsigned char head[2];
    ViUInt32 got = 0;
    // The block starts with '#', one digit giving the number of length digits, then the length in
    // bytes. Four doubles of 8 bytes make 32, so the header is "#232". The three parts are read
    // one after the other, each read taking up where the last stopped. The status is compared with
    // >= because viRead has positive success codes, such as the one for a read that ended at the
    // requested count.
    ASSERT_GE(viRead(h, head, 2, &got), VI_SUCCESS);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(head[0], '#');
    const int digits = head[1] - '0';
    unsigned char length[9];
    ASSERT_GE(viRead(h, length, digits, &got), VI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(length), got), "32");
    double wl[4];
    // The bytes land directly in the doubles, so the block has to be in the byte order of the
    // machine running the test.
    ASSERT_GE(viRead(h, reinterpret_cast<unsigned char*>(wl), sizeof wl, &got), VI_SUCCESS);
    ASSERT_EQ(got, sizeof wl);
    const double expected[4] = {1550.002, 1549.992, 1550.022, 1550.032};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(wl[i] / nm, expected[i], 1e-9) << i;
    telvex_close(h);
}

TEST_F(Driver, FixedRangeReadsOverRangeAboveItsHeadroom)
{
    bench::Config c = Quiet();
    c.component = "patchcord";
    ASSERT_TRUE(bench::Configure(c));
    const ViSession h = Open(20);
    // Head 0 is set through the driver call and head 1 through a text command, where channels
    // count from 1: chan2 is head 1. The patchcord lets the full -7 dBm through, 23 dB above the
    // first range but only 3 dB above the second.
    ASSERT_EQ(telvex_set_PWM_powerRange(h, 1, 0, 0, -30.0), VI_SUCCESS);
    ASSERT_EQ(telvex_cmd(h, "sens1:chan2:pow:rang -10DBM"), VI_SUCCESS);
    LoggedSweep(h, 1, 1550.00 * nm, 1550.05 * nm, 0.01 * nm, 5);
    double low[5], high[5];
    int32_t complete = 0;
    ASSERT_EQ(telvex_get_PWM_loggingResults_Q(h, 1, 0, 1, 0, &complete, low), VI_SUCCESS);
    ASSERT_EQ(telvex_get_PWM_loggingResults_Q(h, 1, 1, 1, 0, &complete, high), VI_SUCCESS);
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(low[i], 100.0) << i;            // -7 dBm on the -30 dBm range
        EXPECT_NEAR(high[i], -7.0, 1e-5) << i;    // within the -10 dBm range
    }
    telvex_close(h);
}

TEST_F(Driver, SecondMainframeLogsOnTheTriggerCable)
{
    bench::Config c = Quiet();
    c.mainframes = {{ModuleKind::OneHead}, {ModuleKind::OneHead}};
    ASSERT_TRUE(bench::Configure(c));
    const ViSession a = Open(20), b = Open(21);
    // The second mainframe takes trigger configuration 2, where the one with the laser takes 3. It
    // must be armed before LoggedSweep, which returns only when the sweep is over.
    ASSERT_EQ(telvex_standardTriggerConfiguration(b, 2, 0, 0, 0), VI_SUCCESS);
    ASSERT_EQ(telvex_set_PWM_triggerConfiguration(b, 1, 0, 1, 0), VI_SUCCESS);
    int32_t t = 0;
    ASSERT_EQ(telvex_set_PWM_logging(b, 1, 0, 0.001, 5, &t), VI_SUCCESS);
    LoggedSweep(a, 1, 1550.00 * nm, 1550.05 * nm, 0.01 * nm, 5);
    double p[5] = {};
    int32_t complete = 0;
    ASSERT_EQ(telvex_get_PWM_loggingResults_Q(b, 1, 0, 1, 0, &complete, p), VI_SUCCESS);
    EXPECT_EQ(complete, 1);
    EXPECT_NEAR(p[4], -10.0, 1e-5);
    // The laser lives in the first mainframe only.
    EXPECT_NE(telvex_errorQueryDetect(b, 1), VI_ERROR_INV_OBJECT);
    // The handle is valid, so the refusal comes from the mainframe and not from the handle check,
    // which would give VI_ERROR_INV_OBJECT.
    EXPECT_EQ(telvex_set_TLS_laserState(b, 0, 1), TELVEX_ERROR_INSTRUMENT);
    telvex_close(a);
    telvex_close(b);
}

TEST_F(Driver, WithoutLoopBackTheModulesHearNoTriggers)
{
    const ViSession h = Open(20);
    // Configuration 1 in place of LoggedSweep's 3 is what cuts the triggers off; the meters are
    // armed as usual. The laser state is left alone, as no reading is expected.
    ASSERT_EQ(telvex_standardTriggerConfiguration(h, 1, 0, 0, 0), VI_SUCCESS);
    ASSERT_EQ(telvex_set_TLS_sweep(h, 0, 2, 0, 1, 0.0, 1550e-9, 1550.05e-9, 1e-11, 5e-9), VI_SUCCESS);
    ASSERT_EQ(telvex_set_TLS_triggerConfiguration(h, 0, 0, 2), VI_SUCCESS);
    ASSERT_EQ(telvex_set_PWM_triggerConfiguration(h, 1, 0, 1, 0), VI_SUCCESS);
    int32_t t = 0, state = 1;
    ASSERT_EQ(telvex_set_PWM_logging(h, 1, 0, 0.001, 5, &t), VI_SUCCESS);
    ASSERT_EQ(telvex_TLS_sweepControl(h, 0, 1), VI_SUCCESS);
    while (state)
        ASSERT_EQ(telvex_get_TLS_sweepState_Q(h, 0, &state), VI_SUCCESS);
    double p[5] = {-1, -1, -1, -1, -1};
    int32_t complete = 0;
    // The wait for completion ends at the time-out on the bench's clock.
    ASSERT_EQ(telvex_timeOut(h, 500), VI_SUCCESS);
    // The wait runs into the 500 ms set above, and a timed-out call must leave the results
    // untouched.
    EXPECT_EQ(telvex_get_PWM_loggingResults_Q(h, 1, 0, 1, 0, &complete, p), VI_ERROR_TMO);
    EXPECT_EQ(p[0], -1);
    telvex_close(h);
}

TEST_F(Driver, SteppedReadingsAndTheTrueWavelength)
{
    bench::Config c = Quiet();
    c.wavelengthError = 3e-12;
    ASSERT_TRUE(bench::Configure(c));
    const ViSession h = Open(20);
    ASSERT_EQ(telvex_set_TLS_laserState(h, 0, 1), VI_SUCCESS);
    ASSERT_EQ(telvex_set_TLS_power(h, 0, 0, 3, -7.0), VI_SUCCESS);
    ASSERT_EQ(telvex_set_TLS_wavelength(h, 0, 3, 1550e-9), VI_SUCCESS);
    double watts = 0, dbm = 0, truth = 0;
    // Slot 2, head 1 reads in watts: -7 dBm less 3 dB is -10 dBm, or 1e-4 W, which the next call
    // converts back.
    ASSERT_EQ(telvex_PWM_fetchValue(h, 2, 1, &watts), VI_SUCCESS);
    ASSERT_EQ(telvex_WattToDBm(h, watts, &dbm), VI_SUCCESS);
    EXPECT_NEAR(dbm, -10.0, 1e-5);
    ASSERT_EQ(std::sscanf(Ask(h, "wav:true?").c_str(), "%lf", &truth), 1);
    // The laser is set to 1550 nm but really emits 3 pm more, and this query tells the emitted
    // wavelength, in metres.
    EXPECT_NEAR(truth, 1550.003e-9, 1e-17);
    // Zero watts has no logarithm, so the conversion refuses it as a bad parameter.
    EXPECT_EQ(telvex_WattToDBm(h, 0.0, &dbm), VI_ERROR_INV_PARAMETER);
    // A head that is not there gives no answer, and the mainframe says why.
    ASSERT_EQ(telvex_errorQueryDetect(h, 0), VI_SUCCESS);
    watts = -1;
    EXPECT_LT(telvex_PWM_fetchValue(h, 7, 0, &watts), VI_SUCCESS);
    EXPECT_EQ(watts, -1);
    EXPECT_EQ(Ask(h, "syst:err?").rfind("-241", 0), 0u);
    telvex_close(h);
}

TEST_F(Driver, ErrorsAreQueuedAndReportedWhenAsked)
{
    const ViSession h = Open(20);
    // Error query is on after init: the driver reports the mainframe's error.
    EXPECT_EQ(telvex_cmd(h, "sens1:chan1:pow:bogus 1"), TELVEX_ERROR_INSTRUMENT);
    // Reporting the error also took it off the queue, so the next query finds none.
    EXPECT_EQ(Ask(h, "syst:err?").rfind("+0", 0), 0u);
    // Off, the error stays queued until asked for.
    ASSERT_EQ(telvex_errorQueryDetect(h, 0), VI_SUCCESS);
    EXPECT_EQ(telvex_cmd(h, "sens1:chan1:pow:bogus 1"), VI_SUCCESS);
    EXPECT_EQ(telvex_cmd(h, "sens1:chan1:pow:rang -500DBM"), VI_SUCCESS);
    // Errors come back oldest first, one per query: the unknown command, then the range value out
    // of bounds, then +0 for an empty queue.
    EXPECT_EQ(Ask(h, "syst:err?").rfind("-113", 0), 0u);
    EXPECT_EQ(Ask(h, "syst:err?").rfind("-222", 0), 0u);
    EXPECT_EQ(Ask(h, "syst:err?").rfind("+0", 0), 0u);
    char small[4];
    // An answer longer than the buffer is cut and still counts as success: four bytes hold three
    // characters and the terminating zero.
    ASSERT_EQ(telvex_cmdString_Q(h, "*IDN?", sizeof small, small), VI_SUCCESS);
    EXPECT_STREQ(small, "TEL");
    telvex_close(h);
}

TEST(BenchClock, SleepMovesBenchTimeAndCountsWithoutWaitingWhenInstant)
{
    // This test has no fixture, so it configures the bench itself. The checks below compare
    // totals, which hold only if the clock and the sleep count both start from zero here: 5000 +
    // 200 ms give 5200 ms slept and 5.2 s on the clock.
    ASSERT_TRUE(bench::Configure(Quiet()));
    bench::Sleep(5000);
    bench::Sleep(200);
    EXPECT_EQ(bench::SleptMs(), 5200u);
    EXPECT_NEAR(bench::Now(), 5.2, 1e-9);
}

}  // namespace
