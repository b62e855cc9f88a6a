/*
 * Checks how a power-meter calibration is written to a text file and read back into the library.
 * Some tests fill the library's calibration directly or write the file by hand, so that the save
 * and the load are each held to known values; others calibrate a started bench and go on to
 * measure with the loaded references. A file holds the range lines, optional offsets, then one PM
 * block per row, and blocks fill rows by their order. The calibration is one library-wide object,
 * so tests reset or overwrite it before a load to show that the values came from the file.
 */
#include "toz_fixture.h"

#include "tests/support/fifo.h"
#include "tests/support/write_failure.h"

#include <cmath>
#include <memory>

using namespace toztest;

namespace {

using CalFile = Toz;

// A calibration of `rows` channels and `points` points put straight into
// the library, as a power-meter calibration leaves it.
void FakeCalibration(int rows, int points)
{
    toz::Calibration& cal = toz::Lib().cal;
    cal.start = 1550 * nm;
    cal.stop = 1550.2 * nm;
    cal.step = 0.1 * nm;
    cal.centre = 1550.1 * nm;
    cal.points = points;
    // One bit per row, from bit 0 up: 3 rows give 8 - 1 = 7, binary 111. The shift needs `rows`
    // below 32.
    cal.covered = (1u << rows) - 1u;
    // Each row starts 0.25 below the one before and rises 0.01 per point, so a swapped row or a
    // shifted point shows. Row 1 begins 1.2 - 0.25 = 0.95, then 0.96.
    for (int c = 0; c < rows; ++c)
        for (int i = 0; i < points; ++i)
            cal.referenceCopy[c][i] = cal.reference[c][i] = 1.2 - 0.25 * c + 0.01 * i;
}

std::string Repeat(const std::string& line, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += line;
    return s;
}

TEST_F(CalFile, SavesTheExampleLayout)
{
    FakeCalibration(2, 2);
    ASSERT_EQ(TOZSaveCalibration("two.cal", 2), 0);
    EXPECT_EQ(ReadText("two.cal"), "START = 1550.000000\nSTOP = 1550.200000\nSTEP = 0.100000\n"
                                   "PM0\n1.200000\n1.210000\nPM1\n0.950000\n0.960000\n");
}

TEST_F(CalFile, RoundTrips)
{
    FakeCalibration(3, 400);
    ASSERT_EQ(TOZSaveCalibration("three.cal", 3), 0);
    // A copy, not a reference: the reset and the load change the library's own object, and a
    // reference would compare it with itself.
    const auto saved = std::make_unique<toz::Calibration>(toz::Lib().cal);   // 8 MB: not on the stack
    toz::ResetState();
    int32_t blocks = 0;
    ASSERT_EQ(TOZLoadCalibration("three.cal", &blocks), 0);
    EXPECT_EQ(blocks, 3);
    const toz::Calibration& cal = toz::Lib().cal;
    EXPECT_NEAR(cal.start, saved->start, 1e-15);
    EXPECT_NEAR(cal.stop, saved->stop, 1e-15);
    EXPECT_NEAR(cal.step, saved->step, 1e-15);
    // The file has no line for the centre, so the load has to work it out from the range: (1550 +
    // 1550.2) / 2 = 1550.1.
    EXPECT_NEAR(cal.centre, 1550.1 * nm, 1e-15);
    EXPECT_EQ(cal.points, 400);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 400; ++i)
            ASSERT_NEAR(cal.referenceCopy[c][i], saved->referenceCopy[c][i], 1e-6);
    int32_t covered = 0;
    TOZGetCalChannels(&covered);
    EXPECT_EQ(covered, 3);
}

TEST_F(CalFile, ReadsWhatTheLayoutAllows)
{
    // `blocks` counts headers, also those without values. `row0` lists the leading values to
    // compare and may be shorter than the block.
    struct Case {
        const char* what;
        std::string text;
        int32_t blocks;
        double start, stop, step;   // nm
        std::vector<double> row0;
    };
    const std::string forty = Repeat("0.5\n", 40);
    // Without a usable STEP the step is 5 nm divided by the number of values, whatever range the
    // file gives: 5 / 40 = 0.125, 5 / 2 = 2.5 for 1540 to 1541, and 5 / 1 = 5 for 1550 to 1560.
    // With no values it is 0 rather than a division by zero. START and STOP fall back separately,
    // to 1550 and 1555, so a STOP that was found is kept when START is not.
    const Case cases[] = {
        {"only a block: the range falls back", "PM0\n" + forty, 1, 1550, 1555, 0.125, {0.5, 0.5}},
        {"a first block headed PM3 fills row 0", "START = 1540\nSTOP = 1541\nSTEP = 0.5\nPM3\n1.5\n2.5\n", 1, 1540,
         1541, 0.5, {1.5, 2.5}},
        {"offsets, text lines and blank lines", "START = 1540\nSTOP = 1541\nSTEP = 0.5\n0.001\n\nnote\nPM0\n7\nx9\n8\n",
         1, 1540, 1541, 0.5, {7, 8}},
        {"the range lines are looked for in order only", "STOP = 1560\nSTART = 1540\nPM0\n1\n", 1, 1550, 1560, 5,
         {1}},
        {"an empty last block: the last block with values gives the step",
         "START = 1540\nSTOP = 1541\nPM0\n1\n2\nPM1\nnone\n", 2, 1540, 1541, 2.5, {1, 2}},
        {"nan and inf are no numbers: the range falls back", "START = nan\nSTOP = inf\nSTEP = nan1\nPM0\n1\ninf 5\n",
         1, 1550, 1555, 5, {1}},
        {"nothing at all", "", 0, 1550, 1555, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        toz::ResetState();
        WriteText("case.cal", c.text);
        // A value no load gives, so that the 0 expected for the empty file proves the out was
        // written.
        int32_t blocks = -1;
        ASSERT_EQ(TOZLoadCalibration("case.cal", &blocks), 0);
        EXPECT_EQ(blocks, c.blocks);
        const toz::Calibration& cal = toz::Lib().cal;
        EXPECT_NEAR(cal.start / nm, c.start, 1e-9);
        EXPECT_NEAR(cal.stop / nm, c.stop, 1e-9);
        EXPECT_NEAR(cal.step / nm, c.step, 1e-9);
        EXPECT_TRUE(std::isfinite(cal.step));
        for (std::size_t i = 0; i < c.row0.size(); ++i)
            EXPECT_EQ(cal.referenceCopy[0][i], c.row0[i]) << i;
    }
}

TEST_F(CalFile, ACalibrationWithAnEmptyLastRowLoadsBackWithItsStep)
{
    // Without a step, saved with its uncovered last row and loaded again.
    WriteText("first.cal", "START = 1540\nSTOP = 1541\nSTEP = 0\nPM0\n1\n2\n3\n4\nPM1\nnone\n");
    int32_t blocks = 0;
    ASSERT_EQ(TOZLoadCalibration("first.cal", &blocks), 0);
    const double step = toz::Lib().cal.step;
    // STEP = 0 counts as no step: 5 nm over the four values of PM0 gives 1.25. The empty PM1 must
    // not be the divisor.
    EXPECT_NEAR(step / nm, 1.25, 1e-9);
    ASSERT_EQ(TOZSaveCalibration("again.cal", blocks), 0);
    ASSERT_EQ(TOZLoadCalibration("again.cal", &blocks), 0);
    EXPECT_NEAR(toz::Lib().cal.step / nm, step / nm, 1e-6);
}

TEST_F(CalFile, ValuesAfterTheLastHeaderBelongToItsBlock)
{
    WriteText("tail.cal", "START = 1550\nSTOP = 1551\nSTEP = 0.5\nPM0\n1\n2\nPM1\n3\n4\n5\n");
    int32_t blocks = 0;
    ASSERT_EQ(TOZLoadCalibration("tail.cal", &blocks), 0);
    EXPECT_EQ(blocks, 2);
    // No further header closes the last block, so the end of the file has to. Its third value is
    // kept although PM0 holds only two.
    EXPECT_EQ(toz::Lib().cal.referenceCopy[1][2], 5.0);
}

TEST_F(CalFile, OversizedFilesAreCutAtTheRows)
{
    // Each limit is passed on its own: too many offsets before the first header, too many values
    // in PM0 and 18 blocks. The later blocks hold one value each, to keep the file small.
    std::string text = "START = 1550\nSTOP = 1551\nSTEP = 0.01\n" + Repeat("0.001\n", TOZ_MAX_POINTS + 5);
    for (int b = 0; b < 18; ++b)
        text += "PM" + std::to_string(b) + "\n" + (b == 0 ? Repeat("2\n", TOZ_MAX_POINTS + 3) : "1\n");
    WriteText("big.cal", text);
    int32_t blocks = 0;
    ASSERT_EQ(TOZLoadCalibration("big.cal", &blocks), 0);
    EXPECT_EQ(blocks, TOZ_MAX_CHANNELS);
    const toz::Calibration& cal = toz::Lib().cal;
    EXPECT_EQ(cal.points, TOZ_MAX_POINTS);
    EXPECT_EQ(cal.referenceCopy[0][TOZ_MAX_POINTS - 1], 2.0);
    // Row 15 is the last one; the blocks headed PM16 and PM17 have no row to go to and are
    // dropped.
    EXPECT_EQ(cal.referenceCopy[15][0], 1.0);
    // Offsets stand in the file in nm and are scaled by `nm` on loading, unlike the block values.
    EXPECT_NEAR(cal.offsetsCopy[TOZ_MAX_POINTS - 1], 0.001 * nm, 1e-18);
}

// Also a FIFO of the name, at once: its open would wait for good.
TEST_F(CalFile, UnopenableFileIsReportedAndChangesNothing)
{
    // Gives the failed loads something to damage; the check after the loop looks for its start.
    FakeCalibration(1, 2);
    testsupport::Fifo fifo("pipe.cal");
    ASSERT_TRUE(fifo.Made());
    for (const char* path : {"no/such/dir/x.cal", "pipe.cal"}) {
        SCOPED_TRACE(path);
        testsupport::FifoWatch watch(fifo.Path());
        testing::internal::CaptureStdout();
        int32_t blocks = 5;
        EXPECT_EQ(TOZLoadCalibration(path, &blocks), -1);
        EXPECT_EQ(TOZSaveCalibration(path, 1), -1);
        const std::string said = std::string("error opening ") + path + "\n";
        // Load and save print the same line, and the capture spans both calls, hence twice.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), said + said);
        // A failed load still writes the block count, replacing the 5 with 0.
        EXPECT_EQ(blocks, 0);
        EXPECT_FALSE(watch.Fired()) << "it waited for the FIFO's other end";
    }
    EXPECT_DOUBLE_EQ(toz::Lib().cal.start, 1550 * nm);
}

// A measurement after the calibration changes the store's point count, not
// what the calibration holds.
TEST_F(CalFile, SavesTheCalibrationsOwnPointCount)
{
    Start(IdealBench("attenuator:loss=1"));
    ASSERT_EQ(TOZCalibratePM(1550 * nm, 1555 * nm, 0.1 * nm, 0), 0);
    int32_t traces = 0;
    // Stops between two steps, so the points run from 1550.00 to 1550.19: 20, against the 50 of
    // the calibration.
    ASSERT_EQ(TOZSteppedKolv(0, 1550 * nm, 1550.195 * nm, 0.01 * nm, 1, 1, 0, &traces), 0);
    int32_t points = 0;
    TOZGetNumPoints(0, &points);
    ASSERT_EQ(points, 20);
    // Four channels asked for, one calibrated: one block.
    ASSERT_EQ(TOZSaveCalibration("one.cal", 4), 0);
    const std::string text = ReadText("one.cal");
    EXPECT_EQ(text.find("PM1"), std::string::npos);
    int lines = 0;
    for (char ch : text)
        lines += ch == '\n';
    // Three range lines, the PM0 header and 5 / 0.1 = 50 values. The store's count would give 24
    // lines.
    EXPECT_EQ(lines, 3 + 1 + 50);
}

TEST_F(CalFile, LoadedCalibrationCoversOnlyTheChannelsItHeld)
{
    Start(QuickBench("attenuator:loss=6"));
    ASSERT_EQ(channels, 4);
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ(TOZCalibratePM(1550 * nm, 1551 * nm, 0.01 * nm, c), 0);
    // Saved before channels 2 and 3 are calibrated, so the library covers four rows when the
    // two-row file is loaded. The load has to take the extra two away, not just add its own.
    ASSERT_EQ(TOZSaveCalibration("two.cal", 2), 0);
    for (int c = 2; c < 4; ++c)
        ASSERT_EQ(TOZCalibratePM(1550 * nm, 1551 * nm, 0.01 * nm, c), 0);
    int32_t blocks = 0;
    ASSERT_EQ(TOZLoadCalibration("two.cal", &blocks), 0);
    EXPECT_EQ(blocks, 2);
    int32_t covered = 0;
    TOZGetCalChannels(&covered);
    EXPECT_EQ(covered, 2);
    ASSERT_EQ(TOZSetCalScope(1550 * nm, 1551 * nm, 4), 0);
    int32_t traces = 0;
    // One channel without a reference is enough to refuse the whole measurement; the same call for
    // the first two succeeds.
    EXPECT_EQ(TOZKolv(0, 1550 * nm, 1551 * nm, 0.01 * nm, 1, 4, 0, &traces), -1);
    ASSERT_EQ(TOZKolv(0, 1550 * nm, 1551 * nm, 0.01 * nm, 1, 2, 0, &traces), 0);
    for (int row = 0; row < 2; ++row)
        for (double l : Losses(row))
            EXPECT_NEAR(l, 6.0, 0.01);
}

// Blocks fill rows in file order: a calibration of later entries keeps
// them on their rows through an empty block for each entry before them
// that has no reference.
TEST_F(CalFile, SavedRowsKeepTheirEntries)
{
    struct Case {
        const char* what;
        std::vector<int> calibrated;
        const char* layout;   // the block headers and empty blocks, in order
    };
    const Case cases[] = {
        {"entries 3 and 4", {2, 3}, "PM0 - PM1 - PM2 PM3"},
        {"entries 1 and 3", {0, 2}, "PM0 PM1 - PM2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        toz::ResetState();
        Start(QuickBench("attenuator:loss=6"));
        for (int row : c.calibrated)
            ASSERT_EQ(TOZCalibratePM(1550 * nm, 1551 * nm, 0.01 * nm, row), 0);
        ASSERT_EQ(TOZSaveCalibration("later.cal", 4), 0);
        std::string layout;
        std::istringstream lines(ReadText("later.cal"));
        for (std::string line; std::getline(lines, line);) {
            // Reduces the file to its headers, with a dash after each block that says it has no
            // reference. Value lines are passed over.
            if (line.rfind("PM", 0) == 0)
                layout += (layout.empty() ? "" : " ") + line;
            else if (line == "no reference")
                layout += " -";
        }
        EXPECT_EQ(layout, c.layout);

        // Another range drops the references; the file brings them back to
        // their own entries and to no others.
        ASSERT_EQ(TOZCalibratePM(1540 * nm, 1541 * nm, 0.01 * nm, 1), 0);
        int32_t blocks = 0;
        ASSERT_EQ(TOZLoadCalibration("later.cal", &blocks), 0);
        // Empty blocks count too, and nothing is written after the last calibrated entry: rows 0
        // and 2 give 3 blocks and the mask 101, although four were asked for.
        EXPECT_EQ(blocks, c.calibrated.back() + 1);
        uint32_t rows = 0, wanted = 0;
        TOZGetCalRows(&rows);
        for (int row : c.calibrated)
            wanted |= 1u << row;
        EXPECT_EQ(rows, wanted);
        ASSERT_EQ(TOZSetCalScope(1550 * nm, 1551 * nm, 4), 0);
        for (int row = 0; row < 4; ++row) {
            int32_t traces = 0;
            const bool held = (wanted >> row) & 1u;
            // Measures one channel at a time, starting at `row`, so that each entry is accepted or
            // refused by its own reference.
            ASSERT_EQ(TOZKolv(0, 1550 * nm, 1551 * nm, 0.01 * nm, 1, 1, row, &traces), held ? 0 : -1) << row;
            if (!held)
                continue;
            for (double l : Losses(row)) {
                EXPECT_NEAR(l, 6.0, 0.01) << row;
            }
        }
        // Ends this case's session before the next one resets the state and starts its own bench.
        TOZExitSession();
    }
}

// A calibration save that runs out of room says so.
TEST_F(CalFile, ASaveCutShortIsAFailure)
{
    Start(QuickBench("attenuator:loss=3"));
    // 10 nm at 0.01 nm gives about 1000 values of at least nine bytes a line, well over the 4096
    // allowed first and well under the 1 MiB allowed after.
    ASSERT_EQ(TOZCalibratePM(1545 * nm, 1555 * nm, 0.01 * nm, 0), 0);
    const auto cut = testsupport::RunWithFileSizeLimit(4096, [] { return TOZSaveCalibration("cut.cal", 1) == -1; });
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(*cut);
    // The same save with enough room succeeds, so the failure above comes from the limit and not
    // from the call.
    const auto whole =
        testsupport::RunWithFileSizeLimit(1 << 20, [] { return TOZSaveCalibration("whole.cal", 1) == 0; });
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(*whole);
}

}  // namespace
