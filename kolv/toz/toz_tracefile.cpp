// The trace store's accessors and the trace file: per trace the lines
// "TRACE=" and "DATA", then "<nm> <transmission dB>" per point.
#include "kolv/toz/toz_state.h"
#include "platform/os/plainfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace toz;

namespace {

constexpr int kLine = 256;

bool HasDigit(const char* line) { return std::strpbrk(line, "0123456789") != nullptr; }
bool Starts(const char* line, const char* word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

}  // namespace

int32_t TOZGetNumPoints(int32_t, int32_t* points)
{
    if (!points)
        return -1;
    *points = Lib().store.points;
    return 0;
}

int32_t TOZGetTrace(int32_t channel, int32_t, double wavelengths[], double losses[])
{
    if (channel < 0 || channel >= TOZ_MAX_CHANNELS || !wavelengths || !losses)
        return -1;
    const TraceStore& s = Lib().store;
    const std::size_t n = static_cast<std::size_t>(s.points);
    std::memcpy(wavelengths, s.wavelength[channel], n * sizeof(double));
    std::memcpy(losses, s.loss[channel], n * sizeof(double));
    return 0;
}

int32_t TOZGetTracesToSave(int32_t* traces)
{
    if (!traces)
        return -1;
    const TraceStore& s = Lib().store;
    const int32_t first = std::clamp(s.firstToSave, 0, TOZ_MAX_CHANNELS);
    *traces = std::clamp(s.tracesToSave, 0, TOZ_MAX_CHANNELS - first);
    return 0;
}

int32_t TOZSaveFile(const char* path)
{
    const TraceStore& s = Lib().store;
    FILE* f = path ? os::OpenPlainStream(path, "w") : nullptr;
    if (!f) {
        std::printf("error opening %s\n", path ? path : "");
        return -1;
    }
    // The rows the last measurement wrote, wherever its first channel was.
    for (int32_t t = s.firstToSave; t < s.firstToSave + s.tracesToSave && t < TOZ_MAX_CHANNELS; ++t) {
        std::fputs("TRACE=\nDATA\n", f);
        for (int32_t i = 0; i < s.points; ++i)
            std::fprintf(f, "%lf %lf\n", s.wavelength[t][i] * 1e9, -s.loss[t][i]);
    }
    // A full disk cuts the file short: that is no save.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) {
        std::printf("error writing %s\n", path);
        return -1;
    }
    return 0;
}

int32_t TOZLoadFile(const char* path, int32_t* traces)
{
    if (traces)
        *traces = 0;
    FILE* f = path ? os::OpenPlainStream(path, "r") : nullptr;
    if (!f) {
        std::printf("error opening %s\n", path ? path : "");
        return -1;
    }
    TraceStore& s = Lib().store;
    char line[kLine];
    // A file that holds no point at all leaves the traces in the store as
    // they were: reading it would only wipe them.
    bool any = false;
    while (!any && std::fgets(line, sizeof line, f)) {
        double wl = 0.0, transmission = 0.0;
        any = !Starts(line, "TRACE=") && HasDigit(line) && std::sscanf(line, "%lf%lf", &wl, &transmission) == 2;
    }
    if (!any) {
        std::fclose(f);
        return 0;
    }
    std::rewind(f);
    bool have = std::fgets(line, sizeof line, f) != nullptr;
    int32_t t = 0, k = 0;
    // Traces past the store's rows, and points past a row, are not read.
    while (have && t < TOZ_MAX_CHANNELS) {
        while (have && Starts(line, "TRACE="))
            have = std::fgets(line, sizeof line, f) != nullptr;
        while (have && Starts(line, "DATA"))
            have = std::fgets(line, sizeof line, f) != nullptr;
        if (!have)
            break;
        std::memset(s.wavelength[t], 0, sizeof s.wavelength[t]);
        std::memset(s.loss[t], 0, sizeof s.loss[t]);
        k = 0;
        while (have && !Starts(line, "TRACE=")) {
            double wl = 0.0, transmission = 0.0;
            if (HasDigit(line) && std::sscanf(line, "%lf%lf", &wl, &transmission) == 2 && k < TOZ_MAX_POINTS) {
                s.wavelength[t][k] = wl * 1e-9;
                s.loss[t][k] = -transmission;
                ++k;
            }
            have = std::fgets(line, sizeof line, f) != nullptr;
        }
        ++t;
    }
    std::fclose(f);
    s.points = k;
    if (traces)
        *traces = t;
    return 0;
}
