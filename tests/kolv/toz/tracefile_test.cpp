/*
 * Checks the text trace files that carry the store's traces out and back in. A test puts rows into
 * the store, directly through FakeMeasurement or by loading hand-written text, then saves or loads
 * a file and reads the store back through the fixture's Losses and Wavelengths. Saving follows the
 * row range the last measurement left in the store, while loading fills rows from 0 on and leaves
 * that range alone. The fixture resets the library state before each test, so a test that wants
 * rows must first make them.
 */
#include "toz_fixture.h"

#include "tests/support/fifo.h"
#include "tests/support/write_failure.h"

#include <cmath>

using namespace toztest;

namespace {

using TraceFile = Toz;

// Rows first..first+count-1 of `points` points, as a measurement leaves them.
void FakeMeasurement(int first, int count, int points)
{
    // The store holds wavelengths in metres and losses in dB. Adding the row number to the loss
    // makes rows distinguishable: point 0 is 3.5 in row 0 and 5.5 in row 2.
    toz::TraceStore& s = toz::Lib().store;
    for (int t = first; t < first + count; ++t)
        for (int i = 0; i < points; ++i) {
            s.wavelength[t][i] = (1550.0 + 0.01 * i) * nm;
            s.loss[t][i] = 3.5 + 0.02 * i + t;
        }
    // One point count serves all rows. The two fields below it select what TOZSaveFile writes; in
    // a freshly reset state a save succeeds but writes an empty file.
    s.points = points;
    s.tracesToSave = count;
    s.firstToSave = first;
}

TEST_F(TraceFile, SavesTheExampleLayout)
{
    FakeMeasurement(0, 1, 2);
    ASSERT_EQ(TOZSaveFile("one.tra"), 0);
    // The file has nm with six decimals and the negated loss, so the second point, 3.5 + 0.02 =
    // 3.52 dB, is written as -3.520000.
    EXPECT_EQ(ReadText("one.tra"), "TRACE=\nDATA\n1550.000000 -3.500000\n1550.010000 -3.520000\n");
}

TEST_F(TraceFile, RoundTripsThreeTracesOf401Points)
{
    FakeMeasurement(0, 3, 401);
    ASSERT_EQ(TOZSaveFile("three.tra"), 0);
    // Clears the store between save and load, so the values compared below can only have come from
    // the file.
    toz::ResetState();
    int32_t traces = 0;
    ASSERT_EQ(TOZLoadFile("three.tra", &traces), 0);
    EXPECT_EQ(traces, 3);
    int32_t points = 0;
    TOZGetNumPoints(0, &points);
    EXPECT_EQ(points, 401);
    for (int t = 0; t < 3; ++t) {
        const auto wl = Wavelengths(t);
        const auto loss = Losses(t);
        for (int i = 0; i < 401; ++i) {
            // Six decimals of a nm round by at most 5e-7 nm, which is 5e-16 m and so within the
            // 1e-15 allowed. The loss rounds by at most 5e-7 dB against 1e-6.
            ASSERT_NEAR(wl[i], (1550.0 + 0.01 * i) * nm, 1e-15);
            ASSERT_NEAR(loss[i], 3.5 + 0.02 * i + t, 1e-6);
        }
    }
}

TEST_F(TraceFile, ReadsWhatTheLayoutAllows)
{
    struct Case {
        const char* what;
        const char* text;
        int32_t traces;
        int32_t points;
    };
    // In the first case row 0 receives three points, yet the shared count ends at 1 because the
    // last trace has one. In the skipping case only "1550 -1" counts: "1550" has no second number
    // and "x 5" does not start with one.
    const Case cases[] = {
        {"traces of different lengths: the last one's count", "TRACE=\nDATA\n1 -1\n2 -2\n3 -3\nTRACE=\nDATA\n1 -1\n",
         2, 1},
        {"a file that ends after TRACE= adds nothing", "TRACE=\nDATA\n1 -1\nTRACE=\n", 1, 1},
        {"data lines alone are one trace", "1550 -1\n1551 -2\n", 1, 2},
        {"text after TRACE= still starts a trace", "TRACE=ch1\nDATA\n1 -1\nTRACE=ch2 x\nDATA\n1 -1\n2 -2\n", 2, 2},
        {"lines without a digit or a pair are skipped", "TRACE=\nDATA\n\nnote\n1550\nx 5\n1550 -1\n", 1, 1},
        {"empty", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        toz::ResetState();
        WriteText("case.tra", c.text);
        // Starting at -1 makes the expected 0 of the empty file prove that the call wrote the
        // count.
        int32_t traces = -1;
        ASSERT_EQ(TOZLoadFile("case.tra", &traces), 0);
        EXPECT_EQ(traces, c.traces);
        int32_t points = -1;
        TOZGetNumPoints(0, &points);
        EXPECT_EQ(points, c.points);
    }
    // A file without a trace leaves the traces already in the store whole.
    for (const char* none : {"", "TRACE=\nDATA\n", "no numbers here\n"}) {
        SCOPED_TRACE(none);
        toz::ResetState();
        WriteText("two.tra", "TRACE=\nDATA\n1550 -1\n1551 -2\n");
        int32_t traces = 0;
        ASSERT_EQ(TOZLoadFile("two.tra", &traces), 0);
        WriteText("none.tra", none);
        ASSERT_EQ(TOZLoadFile("none.tra", &traces), 0);
        EXPECT_EQ(traces, 0);
        int32_t points = -1;
        TOZGetNumPoints(0, &points);
        // Must stop the test on a wrong count, since Losses(0)[1] would otherwise index past the
        // end of the returned vector.
        ASSERT_EQ(points, 2);
        EXPECT_DOUBLE_EQ(Losses(0)[1], 2.0);
    }
    // The loss is the negated transmission.
    WriteText("sign.tra", "TRACE=\nDATA\n1550.5 -3.25\n");
    int32_t traces = 0;
    ASSERT_EQ(TOZLoadFile("sign.tra", &traces), 0);
    EXPECT_DOUBLE_EQ(Losses(0)[0], 3.25);
    EXPECT_DOUBLE_EQ(Wavelengths(0)[0], 1550.5 * nm);
}

TEST_F(TraceFile, OversizedFilesAreCutAtTheStore)
{
    std::string text;
    // The count has to stay above TOZ_MAX_CHANNELS, or nothing is left to cut.
    for (int t = 0; t < 18; ++t)
        text += "TRACE=\nDATA\n1550 -1\n";
    WriteText("many.tra", text);
    int32_t traces = 0;
    ASSERT_EQ(TOZLoadFile("many.tra", &traces), 0);
    EXPECT_EQ(traces, TOZ_MAX_CHANNELS);

    text = "TRACE=\nDATA\n";
    // Each point's loss equals its index, so a last loss of TOZ_MAX_POINTS - 1 shows that the
    // first points are kept and the ten surplus ones dropped.
    for (int i = 0; i < TOZ_MAX_POINTS + 10; ++i)
        text += "1550 -" + std::to_string(i) + "\n";
    WriteText("long.tra", text);
    ASSERT_EQ(TOZLoadFile("long.tra", &traces), 0);
    EXPECT_EQ(traces, 1);
    const auto loss = Losses(0);
    ASSERT_EQ(loss.size(), static_cast<std::size_t>(TOZ_MAX_POINTS));
    EXPECT_EQ(loss.back(), TOZ_MAX_POINTS - 1.0);
}

TEST_F(TraceFile, SavesTheRowsOfTheLastMeasurement)
{
    ASSERT_EQ(TOZSaveFile("none.tra"), 0);
    EXPECT_EQ(ReadText("none.tra"), "");   // nothing measured yet

    FakeMeasurement(2, 2, 3);
    ASSERT_EQ(TOZSaveFile("rows.tra"), 0);
    toz::ResetState();
    FakeMeasurement(0, 1, 1);   // the last measurement had one trace
    int32_t traces = 0;
    ASSERT_EQ(TOZLoadFile("rows.tra", &traces), 0);
    ASSERT_EQ(traces, 2);
    // Rows 2 and 3 of the measurement come back as rows 0 and 1: 3.5 + 2 = 5.5 and 3.5 + 3 = 6.5.
    EXPECT_NEAR(Losses(0)[0], 5.5, 1e-9);   // row 2 of the measurement
    EXPECT_NEAR(Losses(1)[0], 6.5, 1e-9);
    // Loading does not change what is saved: the one trace of the measurement.
    ASSERT_EQ(TOZSaveFile("again.tra"), 0);
    ASSERT_EQ(TOZLoadFile("again.tra", &traces), 0);
    EXPECT_EQ(traces, 1);
}

// Also a FIFO of the name, at once: its open would wait for a writer (or a
// reader) for good.
TEST_F(TraceFile, UnopenableFileIsReportedAndChangesNothing)
{
    FakeMeasurement(0, 1, 5);
    testsupport::Fifo fifo("pipe.tra");
    ASSERT_TRUE(fifo.Made());
    for (const char* path : {"missing/x.tra", "pipe.tra"}) {
        SCOPED_TRACE(path);
        testsupport::FifoWatch watch(fifo.Path());
        testing::internal::CaptureStdout();
        // A value other than 0, so that the check below shows a failed load sets the count to 0.
        int32_t traces = 9;
        EXPECT_EQ(TOZLoadFile(path, &traces), -1);
        EXPECT_EQ(TOZSaveFile(path), -1);
        const std::string said = std::string("error opening ") + path + "\n";
        // The load and the save each print the same line once, hence the text twice.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), said + said);
        EXPECT_EQ(traces, 0);
        EXPECT_FALSE(watch.Fired()) << "it waited for the FIFO's other end";
    }
    int32_t points = 0;
    TOZGetNumPoints(0, &points);
    EXPECT_EQ(points, 5);
}

TEST_F(TraceFile, StoreAccessRefusesRowsOutsideIt)
{
    double wl[1], loss[1];
    // The point count is 0 in these calls, so the refusal comes from the row or the null pointer.
    // TOZ_MAX_CHANNELS is one past the last row.
    EXPECT_EQ(TOZGetTrace(-1, 0, wl, loss), -1);
    EXPECT_EQ(TOZGetTrace(TOZ_MAX_CHANNELS, 0, wl, loss), -1);
    EXPECT_EQ(TOZGetTrace(0, 0, nullptr, loss), -1);
}

// A save that runs out of room says so: the file holds part of the traces.
TEST_F(TraceFile, ASaveCutShortIsAFailure)
{
    Start(QuickBench("attenuator:loss=3"));
    int32_t traces = 0;
    // 10 nm in steps of 0.01 nm gives about 1000 points of some 22 bytes a line, roughly 22 KB:
    // far over the 4096-byte limit below and far under the 1 MiB one.
    ASSERT_EQ(TOZSteppedKolv(0, 1545 * nm, 1555 * nm, 0.01 * nm, 1, 2, 0, &traces), 0);
    const auto cut = testsupport::RunWithFileSizeLimit(4096, [] { return TOZSaveFile("cut.tra") == -1; });
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(*cut);
    // The same save with enough room must succeed, which shows that the limit, and not running
    // under the helper, made the first one fail.
    const auto whole = testsupport::RunWithFileSizeLimit(1 << 20, [] { return TOZSaveFile("whole.tra") == 0; });
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(*whole);
}

}  // namespace
