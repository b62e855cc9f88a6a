// Event detection engine: finds the reflective events, the non-reflective
// losses and gains and the end of the backscatter in one trace.
//
// Plain functions over per-process working storage: no locks, no knowledge of
// the shared record. The scan driver fills the parameter record
// (ScanParameters()) from a trace slot and calls DetectEvents; the raw event
// list it returns is turned into the slot's event table by the driver.
// Runs must not overlap within a process.
#pragma once

#include <cstdint>

inline constexpr int32_t kDetectMaxSamples = 16384;  // longest trace, size of D
inline constexpr int32_t kRawEventCount = 200;       // raw list, end entry included
inline constexpr int32_t kSegmentCount = 200;
inline constexpr int32_t kSectionCount = 100;
inline constexpr int32_t kCandidateCount = 200;      // candidate list, end mark included
inline constexpr int32_t kTemplatePoints = 48;
// Longest correlation row: 2 (w/20 + 1) with w scaled by up to 2 for one
// candidate, for the longest trace.
inline constexpr int32_t kCorrelationRow = 4096;

// Raw event kinds and sub-codes.
inline constexpr uint8_t kRawListEnd = 0;
inline constexpr uint8_t kRawLoss = 1;
inline constexpr uint8_t kRawGain = 2;
inline constexpr uint8_t kRawReflective = 3;
inline constexpr uint8_t kRawBackscatterEnd = 4;

inline constexpr uint8_t kSubPlain = 0;
inline constexpr uint8_t kSubBetween = 1;         // step found between the events the passes found
inline constexpr uint8_t kSubSectionBoundary = 2;  // loss found at a section boundary
inline constexpr uint8_t kSubToSegmentEnd = 3;     // reflection running to its segment's end
inline constexpr uint8_t kSubFiberEnd = 4;         // reflection of the fibre end

// The engine's input, refilled by the scan driver before every run.
struct ScanParams_st {
    int32_t passWindow;           // w1, set by DetectEvents
    int32_t gap;                  // G, set by DetectEvents for passes 2 and 3
    uint16_t* samples;            // working copy; DetectEvents raises samples in it
    uint16_t numSamples;          // N, at most kDetectMaxSamples are examined
    uint16_t partOffset;          // 0, or the first sample of a stitched trace's second part
    uint16_t frontConnector;      // carried for the driver, not used by the passes
    uint16_t noiseLevel;          // corrected noise floor + 1800
    uint16_t pulseWidth;          // ns; 0 refuses the run
    uint32_t startPosition;       // mm
    uint32_t sampleDistance;      // 1/1000 mm; 0 refuses the run
    uint16_t receiverBandwidth;   // 0 refuses the run
    uint32_t filter;              // filter depth
    uint32_t refractiveIndex;     // x 100,000; 0 refuses the run
    uint32_t scatterCoefficient;  // 0.001 dB
    uint32_t fiberAttenuation;    // five times the nominal attenuation, 0.001 dB/km
    uint32_t fiberRipple;
    uint32_t nonReflThreshold;    // 0.001 dB
    uint32_t reflThreshold;       // 0.001 dB return loss
    uint32_t endThreshold;        // 0.001 dB; 0 switches the fibre-end tests off
    uint16_t stitchRun;           // 1 or 2 during the runs over a stitched trace
};

struct RawEvent_st {
    uint8_t kind;      // kRawLoss ... kRawBackscatterEnd, kRawListEnd ends the list
    uint8_t subCode;   // kSubPlain ... kSubFiberEnd
    uint8_t partFlag;  // 1 when the part offset was non-zero as the entry was made
    uint32_t start;    // sample index
    uint32_t end;      // sample index
};

struct Segment_st {
    int32_t start;
    int32_t end;
};

struct Section_st {
    int32_t start;
    int32_t end;
    int32_t level;      // mean of D over the section
    int32_t synthetic;  // 1: made up by rule, not measured
};

struct Candidate_st {
    int32_t centre;     // 0 ends the list
    int32_t right;      // right bound (losses only)
    int32_t left;       // left bound (losses only)
    int32_t dCentre;    // D at the centre
};

struct StepTemplate_st {
    int32_t level[kTemplatePoints];  // model levels; the first L are used
    double mean;
    double variance;
    double deviation;
};

struct FitResult_st {
    int32_t p;           // fitted step position
    int32_t c1, c0;      // correlation x 1000 with the candidate / reference at p
    int32_t diff;        // c1 - c0
    int32_t c1a, c0a;    // one pulse later, at the smallest difference
    int32_t afterDiff;
    int32_t c1b, c0b;    // one pulse earlier, at the smallest difference
    int32_t beforeDiff;
};

// Quantities derived by DetectEvents and read by all passes.
struct RunQuantities_st {
    uint16_t tr;          // receiver time, ns
    uint16_t b;           // bandwidth length, samples
    int32_t w;            // pulse length, samples
    int32_t Lw;           // pulse length, mm
    int32_t h;            // half pulse
    int32_t q;            // quarter pulse
    int32_t w1;           // pass-1 window
    int32_t Smax;         // slope limit
    int32_t M;            // ripple margin
    int32_t O;            // noise offset
    int32_t F;            // threshold floor
    int32_t B;            // backscatter level
    int32_t R;            // raised-floor index
    int32_t C;            // end candidate (end of the backscatter)
    int32_t Cdeep;        // the same 1 dB under the noise level
    double noiseOne;      // variance of one sample at unit power (0: not told)
    uint16_t E;           // fibre-end index, 65535 = none
    int32_t passFlag;     // 1 during pass 2
    int32_t W;            // window of passes 2 and 3
    int32_t G;            // gap of passes 2 and 3
    int32_t G0;           // unscaled gap
    uint32_t rippleUsed;
    int32_t N;            // samples examined: the record's N, at most kDetectMaxSamples
};

// One instance per process, overwritten by every run.
struct DetectStorage_st {
    ScanParams_st params;
    RunQuantities_st run;

    RawEvent_st raw[kRawEventCount];
    int32_t listStart;     // first entry of the current run
    int32_t count;         // entries of the current run
    int32_t room;          // entries the current run may use
    int32_t latestKind;    // the entry made last in this run (0 = none yet)
    int32_t latestEnd;

    int32_t D[kDetectMaxSamples];
    // Running sums of the samples: sums[k] is that of samples 0 .. k-1.
    // Made with each difference signal; window sums are their differences.
    int32_t sums[kDetectMaxSamples + 1];
    Segment_st segments[kSegmentCount];
    int32_t segmentCount;
    Section_st sections[kSectionCount];
    int32_t sectionCount;  // closing record included
    Candidate_st candidates[kCandidateCount];
    int32_t candidateCount;
    int32_t candidateFloor;

    StepTemplate_st candidateTemplate;
    StepTemplate_st referenceTemplate;
    bool rebuildReference;
    int32_t decimation;    // d
    int32_t templateLength;  // L
    int32_t row0[kCorrelationRow];
    int32_t row1[kCorrelationRow];
    FitResult_st fit;
};

// The working storage and the parameter record of this process.
DetectStorage_st& DetectStorage();
ScanParams_st& ScanParameters();
const RunQuantities_st& RunQuantities();

// Mode 1 starts a new list, mode 0 appends a run to the previous one (second
// part of a stitched trace). Returns the start of the list, always ended by
// an entry of kind 0. A record with a zero sample distance, refractive index,
// pulse width or receiver bandwidth, or without samples, yields no entries.
RawEvent_st* DetectEvents(uint16_t mode);
RawEvent_st* GetRawEvents();

void InsertRawEvent(int32_t kind, int32_t start, int32_t end, int32_t subCode);
int32_t NoiseThreshold(uint16_t level);
int32_t RippleMargin(uint32_t ripple, uint16_t length);
void ComputeDifference();
void ComputeGapDifference(int32_t from, int32_t to);
void BuildSegments();
void FindSections(int32_t from, int32_t to, int32_t minLength, int32_t lead, int32_t tail,
                  int32_t refLength);

// The receiver's time constant and the pulse, in samples.
double ReceiverSamples();
int32_t PulseSamples();
// Where the decay of a reflection entered as start..end has fallen to
// `fraction` of the backscatter (its excess power); never after `end`.
int32_t ReflectionDecayEnd(int32_t start, int32_t end, double fraction);

// Reflective pass.
void ScanReflective();
int IsFiberEnd(int32_t start, int32_t end, int32_t floorBefore, int32_t peak);

// Non-reflective passes.
void ScanNonReflective();
void SplitCandidates(int32_t anchor, int32_t lo, int32_t hi, int32_t mode);
void SplitRange(int32_t anchor, int32_t lo, int32_t hi, int32_t mode);
int32_t FindRightBound(int32_t index, int32_t limit, int32_t level);
int32_t FindLeftBound(int32_t index, int32_t limit, int32_t level);
int32_t StepWidthRatio(const Candidate_st& c, int32_t level);
int32_t CheckPlateau(const Candidate_st& c, int32_t level, int32_t a, int32_t b, int32_t mode,
                     int32_t position, int32_t threshold);
int32_t MeasureLargeStep(const Candidate_st& c, int32_t level, int32_t threshold,
                         int32_t position);
int32_t CheckSectionBoundary(const Candidate_st& c, int32_t k, int32_t level, int32_t position,
                             int32_t a, int32_t afterFlag, int32_t lo, int32_t hi);

// The fibre end where the trace only falls into the noise (no reflection the
// reflective pass would take for it): its index, or -1; AddFibreEnd enters it.
int32_t FindFibreEnd(int32_t* fallAt = nullptr);   // fallAt: where the trace is half way down
void AddFibreEnd();

// Last non-reflective pass: steps left between the events found.
void ScanResidualSteps();

// Step-model fit.
void BuildLossTemplate(StepTemplate_st& t, int32_t height, int32_t level);
void BuildGainTemplate(StepTemplate_st& t, int32_t height, int32_t level);
void Correlate(int32_t start, int32_t count, int32_t step, const StepTemplate_st& t,
               int32_t* row);
int FitStep(const StepTemplate_st& t, int32_t index, int32_t a, int32_t b);
