// One instrument in this process, as the in-process detection test builds it:
// the measurement process's board control over the simulated board, the data
// model of the caller's instance, and the instrument's own detection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/accuracy/links.h"
#include "dravisk/analysis/detect.h"
#include "dravisk/model/structs.h"

namespace accuracy {

struct Measured {
    std::string error;                  // empty: measured and scanned
    std::vector<EventDesc_st> events;   // the published event table
    std::vector<RawEvent_st> raw;       // the detection's own list, before the conversion
    ScanParams_st params{};             // what the detection was given (samples: none)
    std::vector<uint16_t> trace;        // the published samples
    double sampleM = 0;                 // metres per sample
    double pulseM = 0;                  // one pulse and the receiver's time, metres (the engine's w)
    uint16_t noiseFloor = 0;            // the board's: 5 log10 of the RMS noise, trace units
    uint16_t noiseLevel = 0;            // the detection's: the corrected floor and its margin
    double clipLevel = 0;               // where the receiver stops being linear, trace units
    uint16_t frontConnector = 0;        // the board's value, 0.001 dB
    double bandwidthKHz = 0;
    uint32_t updates = 0;
};

class Instrument {
public:
    // The caller has set OTDR_INSTANCE and OTDR_ROOT (and made the root the
    // current folder). Updates: averaging updates per measurement.
    explicit Instrument(uint32_t updates = 16);
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Measures the link with its pulse width and range, then scans the trace.
    Measured Measure(const RandomLink& link, uint64_t noiseSeed);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    uint32_t updates_;
};

}  // namespace accuracy
