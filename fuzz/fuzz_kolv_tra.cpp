// Fuzz target of the test tool's trace file (*.tra).
//
// The input is a trace file, loaded over the store of an earlier
// measurement (rows of their own, the rows it saves, a calibration). What
// must hold:
// - the load reads at most the store's rows and points, changes the rows it
//   read and the point count alone (the rows after them, the rows to save
//   and the calibration stay as they were);
// - the panel's analyses run on every row it read and end;
// - saved again, the traces load back into the same file: the saves come
//   to rest at once, for values whose six decimals a double holds (below
//   10^8 nm and dB: beyond, each save and load moves the last decimal).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kolv/toz/toz.h"
#include "kolv/toz/toz_state.h"

using fuzz::Finding;

namespace {

constexpr int kMarked = 64;  // points of each row set before a load

double Mark(int row, int i)
{
    return 1.0 + row * 1000.0 + i;
}

void EarlierMeasurement()
{
    toz::State& lib = toz::Lib();
    for (int r = 0; r < TOZ_MAX_CHANNELS; ++r)
        for (int i = 0; i < kMarked; ++i) {
            lib.store.wavelength[r][i] = Mark(r, i) * 1e-9;
            lib.store.loss[r][i] = Mark(r, i);
        }
    lib.store.points = kMarked;
    lib.store.tracesToSave = 3;
    lib.store.firstToSave = 2;
    lib.cal.start = 1540e-9;
    lib.cal.stop = 1560e-9;
    lib.cal.step = 0.1e-9;
    lib.cal.centre = 1550e-9;
    lib.cal.points = 201;
    lib.cal.covered = 0x5;
    lib.cal.offsets[0] = 0.25e-12;
    lib.cal.reference[0][0] = 1.5;
}

bool RowAsBefore(int r)
{
    const toz::TraceStore& s = toz::Lib().store;
    for (int i = 0; i < kMarked; ++i)
        if (s.wavelength[r][i] != Mark(r, i) * 1e-9 || s.loss[r][i] != Mark(r, i))
            return false;
    return true;
}

// What the panel's analysis buttons ask of a row.
void Analyse(int row, int points)
{
    const toz::TraceStore& s = toz::Lib().store;
    double wl = 0, loss = 0, low = 0, high = 0, mean = 0;
    TOZGetMinloss(row, &wl, &loss);
    TOZGetMaxloss(row, &wl, &loss);
    const double first = s.wavelength[row][0];
    const double last = s.wavelength[row][points - 1];
    const double centre = first + (last - first) / 2;
    TOZGetLoss(row, centre, &loss);
    TOZGetLocalMin(row, first, last, &wl, &loss);
    TOZGetLocalMax(row, first, last, &wl, &loss);
    TOZGetMinusNdB(row, centre, 3.0, &low, &high, &mean);
    TOZGetMinusNdBRange(row, centre, 0.4e-9, 3.0, &low, &high, &mean);
    TOZGetNotchband(row, centre, 0.4e-9, 3.0, &low, &high, &mean);
    TOZIsThisANotchTrace(row);
    double wavelengths[64], crosstalk[64];
    for (int grid : {0, 1})
        TOZGetCrosstalk(row, 0.8e-9, 0.2e-9, centre, grid, 64, wavelengths, crosstalk);
    int32_t channel = 0;
    TOZGetITUWavelength(centre, &wl, &channel);
}

// Whether the values read keep their six decimals through a save and a load.
bool Representable(int traces, int points)
{
    const toz::TraceStore& s = toz::Lib().store;
    for (int r = 0; r < traces; ++r)
        for (int i = 0; i < points; ++i)
            if (!(std::fabs(s.wavelength[r][i] * 1e9) < 1e8) || !(std::fabs(s.loss[r][i]) < 1e8))
                return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    toz::State& lib = toz::Lib();
    EarlierMeasurement();
    const double calBefore[] = {lib.cal.start, lib.cal.stop, lib.cal.step, lib.cal.centre,
                                lib.cal.offsets[0], lib.cal.reference[0][0]};
    fuzz::WriteFile("FUZZ.tra", data, size);

    int32_t traces = -1;
    if (TOZLoadFile("FUZZ.tra", &traces) != 0)
        Finding("a trace file that opens was refused");
    const int32_t points = lib.store.points;
    if (traces < 0 || traces > TOZ_MAX_CHANNELS || points < 0 || points > TOZ_MAX_POINTS)
        Finding("a load read more traces or points than the store holds");
    for (int r = traces; r < TOZ_MAX_CHANNELS; ++r)
        if (!RowAsBefore(r))
            Finding("a load changed a row it did not read");
    if (lib.store.tracesToSave != 3 || lib.store.firstToSave != 2)
        Finding("a load changed the rows to save");
    const double calAfter[] = {lib.cal.start, lib.cal.stop, lib.cal.step, lib.cal.centre,
                               lib.cal.offsets[0], lib.cal.reference[0][0]};
    if (std::memcmp(calAfter, calBefore, sizeof calBefore) != 0 || lib.cal.points != 201 || lib.cal.covered != 0x5)
        Finding("a trace load changed the calibration");
    if (points == 0)
        return 0;
    for (int r = 0; r < traces; ++r)
        Analyse(r, points);

    if (!Representable(traces, points))
        return 0;
    // As a measurement of these rows would leave them to save.
    lib.store.tracesToSave = traces;
    lib.store.firstToSave = 0;
    TOZSaveFile("FIRST.tra");
    int32_t again = 0;
    if (TOZLoadFile("FIRST.tra", &again) != 0 || again != traces || lib.store.points != points)
        Finding("saved traces load back as other traces or points");
    TOZSaveFile("SECOND.tra");
    if (fuzz::ReadFile("FIRST.tra") != fuzz::ReadFile("SECOND.tra"))
        Finding("saved traces do not load back into the same file");
    return 0;
}
