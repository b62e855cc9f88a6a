// Fuzz target of the test tool's calibration file (*.cal).
//
// The input is a calibration file, loaded over an earlier calibration and
// a store of traces. What must hold:
// - the load reads at most the rows and points it has, changes the rows it
//   read alone (the rows after them and the trace store stay as they were),
//   and leaves a range the instrument can be set to: start and stop at 850
//   nm or more, the centre between them, rows covered only among those read;
// - the calibration scope over its own range, as the panel sets it, works;
// - saved again, the calibration loads back into the same file, for values
//   whose six decimals a double holds (below 10^8 nm and dB).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kolv/toz/toz.h"
#include "kolv/toz/toz_state.h"

using fuzz::Finding;

namespace {

constexpr int kMarked = 64;

double Mark(int row, int i)
{
    return 0.5 + row * 100.0 + i;
}

void EarlierCalibration()
{
    toz::State& lib = toz::Lib();
    toz::Calibration& cal = lib.cal;
    cal.start = 1540e-9;
    cal.stop = 1560e-9;
    cal.step = 0.1e-9;
    cal.centre = 1550e-9;
    cal.points = kMarked;
    cal.covered = 0xFFFF;
    for (int r = 0; r < TOZ_MAX_CHANNELS; ++r)
        for (int i = 0; i < kMarked; ++i) {
            cal.reference[r][i] = Mark(r, i);
            cal.referenceCopy[r][i] = Mark(r, i);
        }
    for (int i = 0; i < kMarked; ++i) {
        cal.offsets[i] = 0;
        cal.offsetsCopy[i] = 0;
    }
    lib.store.points = 77;
    lib.store.wavelength[0][0] = 1550e-9;
    lib.store.loss[0][0] = 3.25;
}

bool RowAsBefore(int r)
{
    const toz::Calibration& cal = toz::Lib().cal;
    for (int i = 0; i < kMarked; ++i)
        if (cal.reference[r][i] != Mark(r, i) || cal.referenceCopy[r][i] != Mark(r, i))
            return false;
    return true;
}

bool Representable(const toz::Calibration& cal, int rows)
{
    auto fits = [](double v) { return std::fabs(v) < 1e8; };
    if (!fits(cal.start * 1e9) || !fits(cal.stop * 1e9) || !fits(cal.step * 1e9))
        return false;
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < cal.points; ++i)
            if (!fits(cal.referenceCopy[r][i]))
                return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    toz::State& lib = toz::Lib();
    EarlierCalibration();
    fuzz::WriteFile("FUZZ.cal", data, size);

    int32_t blocks = -1;
    if (TOZLoadCalibration("FUZZ.cal", &blocks) != 0)
        Finding("a calibration file that opens was refused");
    const toz::Calibration& cal = lib.cal;
    if (blocks < 0 || blocks > TOZ_MAX_CHANNELS || cal.points < 0 || cal.points > TOZ_MAX_POINTS)
        Finding("a load read more rows or points than the calibration holds");
    for (int r = blocks; r < TOZ_MAX_CHANNELS; ++r)
        if (!RowAsBefore(r))
            Finding("a load changed a row it did not read");
    if (lib.store.points != 77 || lib.store.loss[0][0] != 3.25)
        Finding("a calibration load changed the trace store");
    if (!(cal.start >= 850e-9) || !(cal.stop >= 850e-9))
        Finding("a load left a range below 850 nm");
    if (cal.centre != (cal.start + cal.stop) / 2.0)
        Finding("a load left the centre off its range");
    if (cal.covered >> blocks != 0)
        Finding("a load left rows covered that it did not read");

    // The panel's scope over the calibration's own range.
    TOZSetCalScope(cal.start, cal.stop, blocks);
    double start = 0, stop = 0, step = 0;
    TOZGetParams(&start, &stop, &step);
    int32_t channels = 0;
    TOZGetCalChannels(&channels);

    if (!Representable(cal, blocks))
        return 0;
    TOZSaveCalibration("FIRST.cal", blocks);
    int32_t again = 0;
    if (TOZLoadCalibration("FIRST.cal", &again) != 0)
        Finding("a saved calibration cannot be loaded");
    TOZSaveCalibration("SECOND.cal", blocks);
    if (fuzz::ReadFile("FIRST.cal") != fuzz::ReadFile("SECOND.cal"))
        Finding("a saved calibration does not load back into the same file");
    return 0;
}
