// The calibration file: the range in nm, an optional list of wavelength
// offsets, then one block of reference values (dB) per channel.
#include "kolv/toz/toz_state.h"
#include "platform/os/plainfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace toz;

namespace {

constexpr int kLine = 256;

bool HasDigit(const char* line) { return std::strpbrk(line, "0123456789") != nullptr; }

// A number of the file: "nan" and "inf" read as numbers but are none a
// calibration can hold, and the line then gives no value.
bool Scan(const char* line, const char* form, double& v)
{
    double read = 0.0;
    if (std::sscanf(line, form, &read) != 1 || !std::isfinite(read))
        return false;
    v = read;
    return true;
}
bool IsBlockHeader(const char* line) { return std::strncmp(line, "PM", 2) == 0; }

}  // namespace

int32_t TOZSaveCalibration(const char* path, int32_t channels)
{
    const Calibration& cal = Lib().cal;
    FILE* f = path ? os::OpenPlainStream(path, "w") : nullptr;
    if (!f) {
        std::printf("error opening %s\n", path ? path : "");
        return -1;
    }
    std::fprintf(f, "START = %lf\n", cal.start * 1e9);
    std::fprintf(f, "STOP = %lf\n", cal.stop * 1e9);
    std::fprintf(f, "STEP = %lf\n", cal.step * 1e9);
    // Only rows that belong to this calibration, up to the last of them.
    // Blocks fill rows in file order, so a row without a reference before
    // it is kept as an empty block: the rows after it stay on their
    // entries (a calibration of entries 3 and 4 is not saved as 1 and 2).
    uint32_t rows = 0;
    TOZGetCalRows(&rows);
    int32_t last = 0;
    for (int32_t c = 0; c < channels && c < TOZ_MAX_CHANNELS; ++c)
        if (rows & (1u << c))
            last = c + 1;
    for (int32_t c = 0; c < last; ++c) {
        std::fprintf(f, "PM%d\n", c);
        if (!(rows & (1u << c))) {
            std::fputs("no reference\n", f);   // no digit: holds no value
            continue;
        }
        for (int32_t i = 0; i < cal.points && i < TOZ_MAX_POINTS; ++i)
            std::fprintf(f, "%lf\n", cal.referenceCopy[c][i]);
    }
    // A full disk cuts the file short: that is no save.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) {
        std::printf("error writing %s\n", path);
        return -1;
    }
    return 0;
}

int32_t TOZLoadCalibration(const char* path, int32_t* channels)
{
    if (channels)
        *channels = 0;
    FILE* f = path ? os::OpenPlainStream(path, "r") : nullptr;
    if (!f) {
        std::printf("error opening %s\n", path ? path : "");
        return -1;
    }
    Calibration& cal = Lib().cal;
    char line[kLine];
    bool have = std::fgets(line, sizeof line, f) != nullptr;
    double v = 0.0;
    if (have && std::strstr(line, "START")) {
        if (Scan(line, "START = %lf", v))
            cal.start = v * 1e-9;
        have = std::fgets(line, sizeof line, f) != nullptr;
    }
    if (have && std::strstr(line, "STOP")) {
        if (Scan(line, "STOP = %lf", v))
            cal.stop = v * 1e-9;
        have = std::fgets(line, sizeof line, f) != nullptr;
    }
    if (have && std::strstr(line, "STEP")) {
        if (Scan(line, "STEP = %lf", v))
            cal.step = v * 1e-9;
        have = std::fgets(line, sizeof line, f) != nullptr;
    }

    // Offsets, up to the first block; values past the row are dropped.
    int32_t k = 0;
    while (have && !IsBlockHeader(line)) {
        if (HasDigit(line) && Scan(line, "%lf", v) && k < TOZ_MAX_POINTS) {
            cal.offsets[k] = v * 1e-9;
            cal.offsetsCopy[k] = cal.offsets[k];
            ++k;
        }
        have = std::fgets(line, sizeof line, f) != nullptr;
    }

    // Blocks fill rows 0, 1, ... in file order, whatever their header says.
    int32_t blocks = 0, lastCount = 0, longest = 0;
    uint32_t held = 0;   // blocks with at least one value
    while (have && blocks < TOZ_MAX_CHANNELS) {
        while (have && IsBlockHeader(line))
            have = std::fgets(line, sizeof line, f) != nullptr;
        if (!have)
            break;
        double* row = cal.reference[blocks];
        double* copy = cal.referenceCopy[blocks];
        std::memset(row, 0, sizeof cal.reference[0]);
        std::memset(copy, 0, sizeof cal.referenceCopy[0]);
        int32_t n = 0;
        while (have && !IsBlockHeader(line)) {
            if (HasDigit(line) && Scan(line, "%lf", v) && n < TOZ_MAX_POINTS) {
                row[n] = v;
                copy[n] = v;
                ++n;
            }
            have = std::fgets(line, sizeof line, f) != nullptr;
        }
        if (n > 0) {
            held |= 1u << blocks;
            lastCount = n;
        }
        ++blocks;
        if (n > longest)
            longest = n;
    }
    std::fclose(f);

    if (cal.start < 850e-9)
        cal.start = 1550e-9;
    if (cal.stop < 850e-9)
        cal.stop = 1555e-9;
    // The last block that holds values gives the count: an empty one (a row
    // saved without a reference) has none to divide by, and a calibration
    // saved and loaded again must come back with the step it had.
    if (cal.step < 1e-13 && lastCount > 0)
        cal.step = 5e-9 / lastCount;
    cal.centre = (cal.start + cal.stop) / 2.0;
    cal.points = longest;
    // An empty block gives its row no reference to subtract.
    cal.covered = held;
    if (channels)
        *channels = blocks;
    return 0;
}
