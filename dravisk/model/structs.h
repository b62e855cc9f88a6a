// The shared record of the instrument and every record inside it.
//
// SharedMemory_st is mapped by every process and backed by "otdrfile.bin": it
// is a file format. All multi-byte values are little-endian, texts are
// NUL-padded byte strings of fixed width, and every record is packed. Offsets
// and sizes below are binding; the static_asserts hold them in place.
//
// Packed members may sit at odd addresses (trace slots 1 and 3 start at an
// address that is 2 mod 4). Read and write them by name or with memcpy; never
// bind a pointer or reference to a multi-byte member of a packed record (that
// includes passing one to a function taking const T&, such as EXPECT_EQ or
// std::max: copy the value first). A reference to a whole packed record
// is fine: its alignment is 1.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "the shared record and the trace files are little-endian");
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8,
              "FileInfo_st stores IEEE 754 doubles");

// ---------------------------------------------------------------------------
// Sizes of the tables
// ---------------------------------------------------------------------------

inline constexpr int kNumTraceSlots = 4;
inline constexpr int kMaxSamples = 16384;       // per trace
inline constexpr int kMaxEvents = 200;          // per trace
inline constexpr int kMaxLandmarks = 100;       // per trace
inline constexpr int kNumSectors = 20;          // refractive-index sectors
inline constexpr int kNumEventKinds = 23;       // per-process event kinds 0..22
inline constexpr int kRegistrySlots = 6;        // subscribers per kind
inline constexpr int kNumProcessRoles = 7;      // otdr_process 0..6
inline constexpr int kMaxReturnLossEntries = 129;
inline constexpr int kNumOrlResults = 100;
inline constexpr int kNumThresholdEntries = 5;  // in DefaultThresholds_st
inline constexpr int kNumCalPulseWidths = 20;

inline constexpr uint16_t kNoValue = 65535;          // sample, index or address not set
inline constexpr uint16_t kSectorEndMark = 65535;    // start index that ends a sector list
inline constexpr uint16_t kNoCurrentEvent = 65535;
inline constexpr uint16_t kBusAddressUnset = 65535;
inline constexpr uint16_t kZeroDbReference = 32767;  // 0 dB of a difference trace
inline constexpr uint32_t kFileInfoMarker = 1234567890;  // FileInfo_st trailer mark

// ---------------------------------------------------------------------------
// Enumerations shared by all processes. The underlying types are the widths
// the records store, so every stored value (also an unknown one from an old
// file) is a valid value of its enumeration.
// ---------------------------------------------------------------------------

// Process roles of the message object; 4..6 are accepted and unused.
enum otdr_process : uint8_t {
    PROC_PRINT = 0,
    PROC_UI = 1,  // also the one process that records macro lines
    PROC_SCAN = 2,
    PROC_MEAS = 3,
};

enum meas_state : uint8_t {
    MEAS_STATE_REFRESH = 10,
    MEAS_STATE_AVERAGING = 11,
    MEAS_STATE_CW = 14,  // continuous wave
    MEAS_STATE_REFLECTANCE = 15,
};

// Hardware measurement mode of a trace (HwData_st). Averaging is a range of
// codes; refresh (real time) is the averaging code plus 256.
enum meas_mode : uint16_t {
    MEAS_MODE_CW = 13,
    MEAS_MODE_REFLECTANCE = 14,
    MEAS_MODE_AVERAGING = 16,       // first averaging code
    MEAS_MODE_AVERAGING_LAST = 31,
    MEAS_MODE_REFRESH = 272,        // first refresh code
    MEAS_MODE_REFRESH_LAST = 287,
};

constexpr bool IsAveragingMode(uint16_t mode)
{
    return mode >= MEAS_MODE_AVERAGING && mode <= MEAS_MODE_AVERAGING_LAST;
}
constexpr bool IsRefreshMode(uint16_t mode)
{
    return mode >= MEAS_MODE_REFRESH && mode <= MEAS_MODE_REFRESH_LAST;
}

enum meas_optimization : uint8_t {
    OPT_STANDARD = 1,
    OPT_RESOLUTION = 2,
    OPT_DYNAMIC = 3,
    OPT_LINEARITY = 4,
};

enum auto_measurement : uint8_t {
    AUTO_MEAS_MANUAL = 1,      // range and pulse width as set
    AUTO_MEAS_FULL = 2,        // range and pulse width chosen by the measurement process
    AUTO_MEAS_PULSE = 3,       // range as set, pulse width chosen (new records)
};

enum analysis_mode : uint8_t {
    ANALYSIS_NONE = 0,      // losses taken from the event table
    ANALYSIS_SPLICE = 1,    // four splice markers
    ANALYSIS_REFLEX = 2,    // three reflectance markers
};

enum display_mode : uint8_t {
    DISPLAY_TRACE = 1,
    DISPLAY_EVENT_TABLE = 2,
    DISPLAY_RETURN_LOSS_CHART = 3,
    DISPLAY_REFLECTANCE_CHART = 4,
};

enum xscale_mode : uint8_t {
    XSCALE_AROUND_A = 1,
    XSCALE_AROUND_B = 2,
    XSCALE_AROUND_C = 3,
    XSCALE_FULL = 4,
    XSCALE_AROUND_AB = 5,
    XSCALE_USER = 6,
};

enum AB_readoutmode : uint8_t {
    READOUT_LOSS = 1,        // two-point loss
    READOUT_ATTENUATION = 2, // two-point attenuation
    READOUT_LSA = 3,         // least-squares attenuation
    READOUT_ORL = 4,         // optical return loss
};

enum mrkr_state : uint8_t {
    MRKR_NONE = 0,
    MRKR_A = 1,
    MRKR_B = 2,
    MRKR_C = 3,
    MRKR_AB = 4,
};

// Where a trace came from (trace header, FileInfo_st).
enum trace_type : uint16_t {
    TRACE_TYPE_MINI = 0,        // family trace with the maker's reduced block
    TRACE_TYPE_MEASURED = 1,    // measured by this instrument
    TRACE_TYPE_FAMILY_2 = 2,
    TRACE_TYPE_OLD_BINARY = 3,  // the maker's older binary format
    TRACE_TYPE_FAMILY_4 = 4,
    TRACE_TYPE_FAMILY_5 = 5,
    TRACE_TYPE_PLAIN_SOR = 6,   // plain SR-4731 file without the maker's blocks
};

// File kind of a trace (Display_st byte 9); a stored 0 reads as 1.
enum file_type : uint8_t {
    FILE_TYPE_TRACE = 1,
    FILE_TYPE_REFLECTANCE = 2,  // reflectance chart (".RLC")
    FILE_TYPE_3 = 3,
    FILE_TYPE_4 = 4,
    FILE_TYPE_DIFFERENCE = 5,
    FILE_TYPE_TWO_WAY = 6,
    FILE_TYPE_RETURN_LOSS = 7,  // return-loss chart
};

// Result of the trace-file summary read.
enum fileType : uint8_t {
    FILETYPE_UNREADABLE = 0,
    FILETYPE_QM_TRAILER = 1,    // the maker's format with its 72-byte trailer
    FILETYPE_PLAIN_SOR = 2,
    FILETYPE_OLD_BINARY = 3,
};

enum event_tab_state : uint16_t {
    EVTAB_NONE = 0,      // outdated, the trace has no events
    EVTAB_OUTDATED = 1,  // the next detection makes a new table
    EVTAB_LOCKED = 2,    // kept: detections only recalculate it
};

enum event_status : uint8_t {
    EVSTAT_FOUND = 1,
    EVSTAT_ADDED = 2,
    EVSTAT_MODIFIED = 3,
    EVSTAT_DELETED = 4,  // also: no such event
};

enum eOutputEventTyp : uint8_t {
    OUT_NONE = 0,
    OUT_EVENT = 1,
    OUT_LANDMARK = 2,
    OUT_EVENT_COMMENT = 3,
};

enum storage_devices : uint8_t {
    STORAGE_FLOPPY = 1,    // "A:\"
    STORAGE_HARDDISK = 2,  // "C:\"
};

// Remote-control interface.
enum netw_state : uint8_t {
    NETW_LOCAL = 0,
    NETW_QMIB = 1,
    NETW_SERIAL_B = 3,
};

// Stored and handed back as it stands; no code of the data model reads it.
enum data_format : uint8_t {
    DATA_FORMAT_0 = 0,
};

enum parity_check : uint8_t {
    PARITY_NONE = 1,
    PARITY_ODD = 2,
    PARITY_EVEN = 3,
};

enum stop_bits : uint8_t {
    STOPBITS_ONE = 1,
    STOPBITS_ONE_HALF = 2,
    STOPBITS_TWO = 3,
};

enum flow_control : uint8_t {
    FLOW_NONE = 1,
    FLOW_XONXOFF = 2,
    FLOW_RTSCTS = 3,
};

enum length_units : uint8_t {
    LU_KM = 0,
    LU_KFT = 1,
    LU_MI = 2,
};

// Millimetres per length unit (1,609,340 for the mile, as the instrument uses).
inline constexpr int64_t kMillimetresPerUnit[3] = {1000000, 304800, 1609340};

enum user_mode : uint8_t {
    USER_MODE_EASY = 1,
    USER_MODE_EXPERT = 2,
    USER_MODE_SPECIAL = 3,  // the hardware keeps its own measurement mode; power at marker shown
    USER_MODE_4 = 4,
};

enum otdr_language : uint8_t {
    LANG_ENGLISH = 1,
    LANG_GERMAN = 2,
    LANG_FRENCH = 3,
    LANG_SPANISH = 4,
    LANG_ITALIAN = 5,
    LANG_JAPANESE = 6,
    LANG_CHINESE = 9,
    LANG_CZECH = 12,
    LANG_POLISH = 13,
    LANG_PORTUGUESE = 15,
    LANG_TURKISH = 17,
};

// Print request of the message object; valid 1..4, 3 has no sender.
enum print_identifier : uint8_t {
    PRINT_NONE = 0,
    PRINT_CURRENT = 1,
    PRINT_ALL = 2,
    PRINT_3 = 3,
    PRINT_FILE_LIST = 4,
};

enum fiber_type : uint8_t {
    FIBER_SINGLEMODE = 1,
    FIBER_MULTIMODE = 2,  // traces at wavelengths below 1100 nm
    FIBER_TYPE_3 = 3,
    FIBER_TYPE_4 = 4,
};

enum direction : uint8_t {
    DIR_FORWARD = 0,
    DIR_BACKWARD = 1,
};

// Event types (EventDesc_st offset 18).
enum event_type : uint32_t {
    EVENT_LOSS = 2,          // non-reflective with a loss
    EVENT_GAIN = 3,          // non-reflective with a gain
    EVENT_REFLECTIVE = 5,
    EVENT_FIBER_END = 7,
    EVENT_OUT_OF_RANGE = 8,  // backscatter sunk into the noise
    EVENT_NONE = 9,          // returned when no event qualifies
};

// Flag bits of an event (EventDesc_st offset 60).
enum event_flags : uint32_t {
    EVFLAG_ADDED = 1,
    EVFLAG_MODIFIED = 2,
    EVFLAG_DELETED = 4,
    EVFLAG_FIBER_END = 8,
    EVFLAG_OUT_OF_RANGE = 16,
    EVFLAG_DETECTED = 32,
    EVFLAG_REFLECTIVE = 64,
    EVFLAG_OWN_THRESHOLDS = 128,
    EVFLAG_SATURATED = 256,
    EVFLAG_EXTRA_512 = 512,   // carried by the maker's extension block
    EVFLAG_EXTRA_1024 = 1024,
    EVFLAG_MASKED = 2048,
};

// Display_st flags (byte 8, meaningful in slot 0 only).
enum display_flags : uint8_t {
    DISPLAY_FLAG_EVENT_BAR = 1,
    DISPLAY_FLAG_ALL_EVENTS = 2,
};

// Fitted-option bits (ioHandle_st byte 513).
enum option_bits : uint8_t {
    OPTION_COLOR_DISPLAY = 1,
    OPTION_PRINTER = 2,
    OPTION_LAN = 4,
    OPTION_QMIB = 8,
    OPTION_DC_SUPPLY = 16,
};

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
#pragma pack(push, 1)

// One fibre sector with its own refractive index.
struct RefIndex_st {
    uint16_t startIndex;          // first sample of the sector; kSectorEndMark ends the list
    int32_t startPosition;        // mm
    uint32_t refractiveIndex;     // x 100,000
    uint32_t scatterCoefficient;  // x 1,000
    uint32_t sampleDistance;      // 1/1000 mm
};

struct MeasParameters_st {
    int32_t startValue;           // mm
    uint32_t stopValue;           // range, mm
    uint16_t pulseWidth;          // ns
    uint16_t wavelength;          // nm, 0 = none
    RefIndex_st sectors[kNumSectors];
    uint16_t averagingTime;       // s
    meas_state measState;
    auto_measurement autoMeasurement;  // 1 manual, others automatic
    meas_optimization optimization;
    uint8_t logDataOffset;
    uint8_t masking;              // meaningful in the working copy
    uint8_t reserved379;
};

// The measurement process's reduced copy of the parameters, one per slot.
struct MiniParameters_st {
    uint32_t startValue;
    uint32_t stopValue;
    uint16_t pulseWidth;
    uint16_t wavelength;
    RefIndex_st sectors[kNumSectors];
    uint16_t averagingTime;
    uint16_t numPoints;           // always 16,000
    meas_mode measMode;           // 272 for refresh, else 16
    auto_measurement autoMeasurement;
    meas_optimization optimization;
    uint8_t masking;
    uint8_t reserved381;
};

// A zoom window.
struct Zooming_st {
    int32_t centre;               // mm
    uint16_t verticalLevel;       // 0.001 dB at the centre of the view
    uint16_t horizontalStep;      // 0 = whole trace, 1..18
    uint16_t verticalStep;        // 1..7
};

struct Display_st {
    xscale_mode xScaleMode;
    AB_readoutmode abReadout;     // the same in all four slots
    display_mode displayMode;
    analysis_mode analysisMode;
    uint8_t dottedLines;
    uint8_t autoOffset;
    uint8_t reserved6;
    uint8_t auxiliaryWindows;
    uint8_t flags;                // display_flags; used in slot 0 for all traces
    file_type fileType;
    uint16_t numMasks;
    uint16_t traceColor;
    Zooming_st zoom;
};

// Regression windows before and after an event (sample indexes).
struct SpliceMarker_st {
    uint16_t beforeStart;
    uint16_t beforeEnd;
    uint16_t afterStart;
    uint16_t afterEnd;
};

// Reflection window and peak (sample indexes).
struct ReflexMarker_st {
    uint16_t start;
    uint16_t end;
    uint16_t peak;
};

struct Marker_st {
    uint16_t markers[3];          // A, B, C (sample indexes)
    SpliceMarker_st splice;
    ReflexMarker_st reflex;
    Zooming_st zoom[3];           // zoom windows A, B, C
    mrkr_state activeMarker;
    uint8_t markersShown;
};

// What the hardware did for one trace.
struct HwData_st {
    uint16_t laserWavelength;     // nm, of the calibration channel in use
    uint16_t averageCount;        // averages, or elapsed seconds while averaging runs
    uint16_t clipLevel;
    uint16_t noiseFloor;
    uint16_t lastEvent;           // length estimate of the DSP result
    uint16_t receiverBandwidth;   // code 0..3
    uint16_t measTime;
    uint32_t filter;              // bits 16..23 pulse filter %, 8..15 and 0..7 averaging depths
    uint16_t displayUpdateTime;   // ms
    meas_mode measMode;
    fiber_type fiberType;
    uint8_t reserved23;
    uint32_t scatterFactor;
    uint32_t dataSpacing;         // SR-4731: time of 10,000 samples in 100 ps; 0 = none
    uint16_t stitchIndex;         // 0 = not stitched
    uint16_t rlFrontConnector;
    uint8_t reserved36[4];
};

// Reduced hardware record, one per slot; fields not written keep what was there.
struct MiniHw_st {
    uint16_t wavelength;          // 0.1 nm
    uint32_t averageCount;
    uint16_t clipLevel;
    uint16_t noiseFloor;          // corrected
    uint16_t lastEvent;
    uint16_t receiverBandwidth;   // 700, 2700, 5200 or 12000
    uint16_t averageCount2;
    uint32_t filterDepth;         // 2..40
    uint32_t dataSpacing;         // HwData_st::dataSpacing
    uint16_t stitchIndex;
    uint8_t unused26[2];
    meas_mode measMode;
    fiber_type fiberType;
    uint8_t unused31;
    uint32_t scatterFactor;
    uint8_t unused36[4];
    uint16_t rlFrontConnector;
    uint16_t fiberAttenuation;    // 5 x nominal attenuation in 0.001 dB/km
    uint16_t fiberRipple;
    uint8_t unused46[4];
};

// Texts of the documentation record are NUL-terminated within their width.
struct Document_st {
    uint32_t timeDate;            // s since 1970-01-01 00:00 UTC
    char fileName[50];
    char defaultFileName[50];
    char comments[5][42];
    char labels[5][16];
    char instrument[22];
    char serialNumber[16];
    char calibrationDate[12];
    char moduleType[12];
    char moduleNumber[12];
    char firmwareRev[8];          // the first 5 characters are kept
    char dspSwRev[12];
};

// Two 32-bit words; the event table only carries them.
struct ThresholdEntry_st {
    uint32_t value0 = 0;
    uint32_t value1 = 0;
};

// One event of a trace. A new record is all zero (thresholds and flags
// included), so a returned "no event" record never carries stale bytes.
struct EventDesc_st {
    int32_t position = 0;         // mm
    uint16_t index = 0;           // sample index: the key an event is found by
    int16_t attenuation = 0;      // fibre after the event, 0.001 dB/km
    int32_t cumulativeLoss = 0;   // from the trace start, 0.001 dB
    int32_t returnLoss = 0;       // 0.001 dB, positive; 0 = none
    int16_t spliceLoss = 0;       // 0.001 dB, negative for a gain
    event_type type = static_cast<event_type>(0);
    ReflexMarker_st reflex{};     // offsets 22..26
    SpliceMarker_st splice{};     // offsets 28..34
    ThresholdEntry_st thresholds[3];
    uint32_t flags = 0;           // event_flags
};

// One landmark, or the comment of an event.
struct RefEvent_st {
    int32_t position;             // mm
    char text[60];                // at most 51 characters
    char code[2];                 // "OT"
    int16_t eventIndex;           // event whose comment this is; -1 free
};

// Header of a trace; its samples follow it in the slot.
struct TraceHandle_st {
    trace_type traceType;
    uint16_t saved;               // 1 when stored in a file
    uint16_t numPoints;
    uint16_t currentEvent;        // kNoCurrentEvent = none
    uint16_t numEvents;
    uint16_t reserved10;
    uint16_t numLandmarks;
    uint16_t reserved14;
    uint16_t verticalOffset;
    int32_t horizontalOffset;     // mm
};

// Scan settings and results of a trace.
struct ScanTrace_st {
    uint32_t reflThreshold;       // 0.001 dB; 0 = off
    uint32_t nonReflThreshold;    // 0.001 dB; 0 = off
    uint16_t refPower;            // 0 = none computed
    uint16_t running;
    uint32_t fcThreshold;         // front connector, 0.001 dB
    uint32_t endThreshold;        // 0.001 dB; 0 = off
    uint32_t totalInsLoss;
    uint32_t totalReturnLoss;
    uint32_t totalLength;         // mm
    event_tab_state evTabState;
};

// A slot's record of the maker's special-information block, kept for the
// trace file and saved and restored whole.
struct SpecialInfo_st {
    uint8_t carried0[8];
    int32_t horizontalOffset;     // copy of the trace header's on save and load
    uint16_t word12;              // cleared by a load without the block
    uint16_t word14;
};

struct DefaultThresholds_st {
    ThresholdEntry_st entries[kNumThresholdEntries];
};

struct OrlResult_st {
    uint8_t data[28];             // opaque to the analysis
};

// A slot's optical-return-loss area, carried by the trace file.
struct OrlArea_st {
    uint8_t parameters[80];       // opaque to the analysis
    OrlResult_st results[kNumOrlResults];
    uint16_t numResults;          // 0..100
};

struct DeviceSettings_st {
    length_units lengthUnit;
    user_mode userMode;
    otdr_language language;
    uint8_t grid;
    uint16_t fcWarningThreshold;  // front-connector warning
};

struct rs232_st {
    uint32_t baudRate;
    stop_bits stopBits;
    uint8_t dataBits;
    parity_check parity;
    flow_control flowControl;
};

// TCP/IP settings; carried whole, the layout within its 178 bytes is ours.
struct TCP_st {
    uint8_t dhcp;
    uint8_t reserved1;
    char ipAddress[16];
    char subnetMask[16];
    char gateway[16];
    char hostName[64];
    char domain[64];
};

struct ioHandle_st {
    data_format dataFormat;
    storage_devices currentStorage;
    char path[255];               // directory of every storage device other than 1
    char floppyPath[255];         // directory of storage device 1
    netw_state netwState;
    uint8_t options;              // option_bits, owned by the hardware data
    uint16_t qmibAddress;         // kBusAddressUnset = not set
    TCP_st tcp;
    rs232_st rs232[2];            // ports 0 (A) and 1 (B)
};

// Module calibration: 184 signed 32-bit words, most passed to the board and
// the trace file as they are. Wavelengths and clip level are read as the low
// 16 bits of their words.
struct CalChannel_st {
    int32_t wavelength;           // nm; 0 = channel absent
    int32_t data[19];
};

struct Calibration_st {
    CalChannel_st channel[2];     // offsets 0 and 80
    int32_t words160[13];         // 160..208
    int32_t clipLevel;            // 212
    int32_t words216[12];         // 216..260
    int32_t dspClock;             // 264, kHz
    int32_t words268[3];
    int32_t clockDivider;         // 280
    int32_t word284;
    int32_t acquisitionFactor;    // 288
    int32_t words292[4];
    int32_t traceMemoryLength;    // 308, words
    int32_t words312[9];
    int32_t extraOffsetLength;    // 348, mm
    int32_t words352[5];
    int32_t numPulseWidths;       // 372
    int32_t pulseWidths[kNumCalPulseWidths];  // 376, ns (low 16 bits)
    int32_t logDataSource;        // 456
    int32_t words460[4];
    char text[260];               // 476, to the end of the record
};

// The DSP parameter block last written to the board: 42 signed 32-bit words.
struct Set_DSP_RAM_st {
    int32_t pulseTicks;           // 0, pulse width in DSP clock ticks
    int32_t decimation;           // 4
    int32_t offsetLength;         // 8, acquisition periods
    int32_t startIndex;           // 12
    int32_t stopIndex;            // 16
    int32_t averagingCount;       // 20, per update
    int32_t referenceStart;       // 24
    int32_t interleave;           // 28, exponent 0..5
    int32_t pointsPerUpdate;      // 32
    int32_t traceWords;           // 36
    int32_t wavelengthChannel;    // 40, calibration channel 0 or 1
    int32_t word44;
    int32_t word48;
    int32_t receiverBandwidth;    // 52, code 0..3
    int32_t filter;               // 56
    int32_t flag60;
    int32_t scatterCoefficient;   // 64
    int32_t measTime;             // 68
    int32_t displayUpdateTime;    // 72, ms
    int32_t refractiveIndex;      // 76
    int32_t words80[3];
    int32_t flag92;
    int32_t flag96;
    int32_t flag100;
    int32_t linearity;            // 104
    int32_t directMode;           // 108, also the continue-measurement flag
    int32_t samplesPerPulse;      // 112
    int32_t traceOffset;          // 116
    int32_t word120;
    int32_t userMode3;            // 124
    int32_t command;              // 128
    int32_t modeParameter;        // 132
    int32_t modeGiven;            // 136
    int32_t words140[7];          // 140..164, never negative
};

// The last DSP result read from the board: 23 32-bit words.
struct DSP_Result_st {
    int32_t stopStatus;           // 0: non-zero asks for a board reset
    int32_t words4[2];
    int32_t selftestStatus;       // 12: 0 pass, >0 remarks, <0 fail
    int32_t words16[3];
    int32_t lengthEstimate;       // 28, units of 127,000 mm
    int32_t words32[2];
    int32_t updateCount;          // 40
    int32_t word44;
    int32_t noiseFloor;           // 48 (low 16 bits)
    int32_t words52[6];
    int32_t frontConnector;       // 76
    int32_t stitchIndex;          // 80 (low 16 bits)
    int32_t words84[2];
};

// Instrument and module texts; NUL-padded, not terminated when full.
struct HW_Info_st {
    char instrument[22];
    char serialNumber[16];
    char calibrationDate[12];
    char moduleType[12];
    char moduleNumber[12];
    char firmwareRev[8];          // at most 5 characters
    char dspSwRev[12];
};

struct HwInternalData_st {
    Calibration_st calibration;
    Set_DSP_RAM_st dspRam;
    DSP_Result_st dspResult;
    HW_Info_st info;
};

struct PrinterSettings_st {
    char printerName[64];
    uint16_t paperSize;           // Win32 paper code: 1 Letter, 9 A4
    uint8_t printTrace;
    uint8_t printEvents;
    uint8_t printMarkers;
    uint8_t printParams;
    uint8_t printLogo;
    uint8_t printGrid;            // also written by the device settings' grid
    uint8_t printFullTrace;
    uint8_t internalLandscape;
};

// Return-loss pairs as the board delivers them after a reflectance measurement.
struct ReturnLossTable_st {
    uint16_t count;               // 1..129
    uint16_t entries[kMaxReturnLossEntries][2];
    uint16_t spare;
};

// One trace with everything that belongs to it.
struct TraceSlot_st {
    MeasParameters_st measParams;
    Display_st display;
    Marker_st marker;
    HwData_st hwData;
    Document_st document;
    EventDesc_st events[kMaxEvents];
    RefEvent_st landmarks[kMaxLandmarks];
    TraceHandle_st header;
    uint16_t samples[kMaxSamples];  // 0.001 dB, one-way scale; kNoValue = none
    ScanTrace_st scan;
    SpecialInfo_st special;
    DefaultThresholds_st thresholds;
    OrlArea_st orl;
};

struct SharedMemory_st {
    TraceSlot_st slot[kNumTraceSlots];
    // global area
    uint16_t secondSamples[kMaxSamples];  // second buffer of the current trace
    MeasParameters_st workParams;         // parameters of the next measurement
    RefIndex_st savedSectors[2][kNumSectors];  // per calibration channel
    DeviceSettings_st deviceSettings;
    MiniHw_st miniHw[kNumTraceSlots];
    MiniParameters_st miniParams[kNumTraceSlots];
    ioHandle_st io;
    HwInternalData_st hwInternal;
    PrinterSettings_st printer;
    uint16_t currentTrace;        // 0..3
    uint16_t traceValid;          // 1: the second buffer holds the newest samples
    uint16_t measStarted;
    ReturnLossTable_st rlTable;
    int16_t errorNumber;
    uint32_t macroFile;           // token of the UI's open macro file; 0 = no recording
    uint16_t numModules;
    int16_t messageId;            // 0 text form, >0 show phrase, <0 take phrase off
    uint16_t hwStatus;            // written by the measurement process
    uint16_t reserved263398;
    uint32_t registry[kNumEventKinds][kRegistrySlots];  // subscribed process ids, 0 = free
    uint8_t reserved263952[192];
};

// The "_MessageObj_" record.
struct Message_st {
    char text[128];               // message line, NUL-terminated
    print_identifier printId;     // pending print request
    uint8_t reserved129;
    uint32_t fileListHandle;      // valid in the print process; 0 = no list
    uint32_t processId[kNumProcessRoles];  // per otdr_process role
    uint8_t reserved162[58];
};

// The starter's "_PROCESSINFOS_" record.
struct ProcessInfos_st {
    uint32_t uiThreadId;
    uint32_t remoteProcessId;
    uint32_t scanThreadId;
    uint32_t measThreadId;
    uint32_t printThreadId;
    char uiVersion[20];
    uint8_t reserved40[20];
    char scanVersion[20];
    char measVersion[20];
    uint8_t reserved100[20];
};

// One entry of the merged event and landmark view; 65535 = none.
struct CombiTable_st {
    uint16_t eventIndex;
    uint16_t landmarkIndex;
};

// Summary of a trace file; the same bytes are the trailer of the maker's files.
struct FileInfo_st {
    double startKm;
    double endKm;
    uint16_t pulseWidth;          // ns
    uint16_t wavelength;          // nm
    uint32_t dateTime;            // s since 1970-01-01
    char comment[42];
    uint32_t marker;              // kFileInfoMarker in a trailer, 0 from blocks
    trace_type traceType;
};

#pragma pack(pop)

// Filled by the loss read-outs and drawn by the trace view; never stored.
struct LSA_Line_st {
    uint32_t startSample;
    uint32_t endSample;
    uint32_t startValue;          // 0..65535
    uint32_t endValue;
    uint32_t startValue2;
    double slope;                 // per sample
};

// ---------------------------------------------------------------------------
// Layout checks
// ---------------------------------------------------------------------------

#define OTDR_SIZE(type, n) static_assert(sizeof(type) == (n), #type " size")
OTDR_SIZE(RefIndex_st, 18);
OTDR_SIZE(MeasParameters_st, 380);
OTDR_SIZE(MiniParameters_st, 382);
OTDR_SIZE(Zooming_st, 10);
OTDR_SIZE(Display_st, 24);
OTDR_SIZE(SpliceMarker_st, 8);
OTDR_SIZE(ReflexMarker_st, 6);
OTDR_SIZE(Marker_st, 52);
OTDR_SIZE(HwData_st, 40);
OTDR_SIZE(MiniHw_st, 50);
OTDR_SIZE(Document_st, 488);
OTDR_SIZE(ThresholdEntry_st, 8);
OTDR_SIZE(EventDesc_st, 64);
OTDR_SIZE(RefEvent_st, 68);
OTDR_SIZE(TraceHandle_st, 22);
OTDR_SIZE(ScanTrace_st, 34);
OTDR_SIZE(SpecialInfo_st, 16);
OTDR_SIZE(DefaultThresholds_st, 40);
OTDR_SIZE(OrlArea_st, 2882);
OTDR_SIZE(DeviceSettings_st, 6);
OTDR_SIZE(rs232_st, 8);
OTDR_SIZE(TCP_st, 178);
OTDR_SIZE(ioHandle_st, 710);
OTDR_SIZE(Calibration_st, 736);
OTDR_SIZE(Set_DSP_RAM_st, 168);
OTDR_SIZE(DSP_Result_st, 92);
OTDR_SIZE(HW_Info_st, 94);
OTDR_SIZE(HwInternalData_st, 1090);
OTDR_SIZE(PrinterSettings_st, 74);
OTDR_SIZE(ReturnLossTable_st, 520);
OTDR_SIZE(TraceSlot_st, 56346);
OTDR_SIZE(SharedMemory_st, 264144);
OTDR_SIZE(Message_st, 220);
OTDR_SIZE(ProcessInfos_st, 120);
OTDR_SIZE(CombiTable_st, 4);
OTDR_SIZE(FileInfo_st, 72);
#undef OTDR_SIZE

#define OTDR_AT(type, member, n) static_assert(offsetof(type, member) == (n), #type "." #member)
// the slot
OTDR_AT(TraceSlot_st, measParams, 0);
OTDR_AT(TraceSlot_st, display, 380);
OTDR_AT(TraceSlot_st, display.zoom, 394);
OTDR_AT(TraceSlot_st, marker, 404);
OTDR_AT(TraceSlot_st, marker.zoom[0], 424);
OTDR_AT(TraceSlot_st, marker.zoom[1], 434);
OTDR_AT(TraceSlot_st, marker.zoom[2], 444);
OTDR_AT(TraceSlot_st, hwData, 456);
OTDR_AT(TraceSlot_st, document, 496);
OTDR_AT(TraceSlot_st, document.fileName, 500);
OTDR_AT(TraceSlot_st, document.labels, 810);
OTDR_AT(TraceSlot_st, document.instrument, 890);
OTDR_AT(TraceSlot_st, document.dspSwRev, 972);  // last text, ends at 983
OTDR_AT(TraceSlot_st, events, 984);
OTDR_AT(TraceSlot_st, landmarks, 13784);
OTDR_AT(TraceSlot_st, header, 20584);
OTDR_AT(TraceSlot_st, samples, 20606);
OTDR_AT(TraceSlot_st, scan, 53374);
OTDR_AT(TraceSlot_st, scan.evTabState, 53406);
OTDR_AT(TraceSlot_st, special, 53408);
OTDR_AT(TraceSlot_st, special.word12, 53420);
OTDR_AT(TraceSlot_st, special.word14, 53422);
OTDR_AT(TraceSlot_st, thresholds, 53424);
OTDR_AT(TraceSlot_st, orl, 53464);
// the record and its global area
OTDR_AT(SharedMemory_st, slot[1], 56346);
OTDR_AT(SharedMemory_st, slot[3], 169038);
OTDR_AT(SharedMemory_st, secondSamples, 225384);
OTDR_AT(SharedMemory_st, workParams, 258152);
OTDR_AT(SharedMemory_st, savedSectors[0], 258532);
OTDR_AT(SharedMemory_st, savedSectors[1], 258892);
OTDR_AT(SharedMemory_st, deviceSettings, 259252);
OTDR_AT(SharedMemory_st, miniHw, 259258);
OTDR_AT(SharedMemory_st, miniParams, 259458);
OTDR_AT(SharedMemory_st, io, 260986);
OTDR_AT(SharedMemory_st, io.options, 261499);
OTDR_AT(SharedMemory_st, io.qmibAddress, 261500);
OTDR_AT(SharedMemory_st, io.rs232[0], 261680);
OTDR_AT(SharedMemory_st, io.rs232[1], 261688);
OTDR_AT(SharedMemory_st, hwInternal, 261696);
OTDR_AT(SharedMemory_st, hwInternal.dspRam.directMode, 262540);  // continue-measurement flag
OTDR_AT(SharedMemory_st, hwInternal.info, 262692);
OTDR_AT(SharedMemory_st, printer, 262786);
OTDR_AT(SharedMemory_st, currentTrace, 262860);
OTDR_AT(SharedMemory_st, traceValid, 262862);
OTDR_AT(SharedMemory_st, measStarted, 262864);
OTDR_AT(SharedMemory_st, rlTable, 262866);
OTDR_AT(SharedMemory_st, errorNumber, 263386);
OTDR_AT(SharedMemory_st, macroFile, 263388);
OTDR_AT(SharedMemory_st, numModules, 263392);
OTDR_AT(SharedMemory_st, messageId, 263394);
OTDR_AT(SharedMemory_st, hwStatus, 263396);
OTDR_AT(SharedMemory_st, registry, 263400);
OTDR_AT(SharedMemory_st, reserved263952, 263952);
// the message object
OTDR_AT(Message_st, printId, 128);
OTDR_AT(Message_st, fileListHandle, 130);
OTDR_AT(Message_st, processId, 134);
OTDR_AT(Message_st, reserved162, 162);
#undef OTDR_AT

// The words that are read and written without a lock, and the registry that
// is claimed with atomic operations, sit at their natural alignment.
static_assert(offsetof(SharedMemory_st, registry) % alignof(uint32_t) == 0);
static_assert(offsetof(SharedMemory_st, macroFile) % alignof(uint32_t) == 0);
static_assert(offsetof(SharedMemory_st, currentTrace) % alignof(uint16_t) == 0);
static_assert(offsetof(SharedMemory_st, errorNumber) % alignof(int16_t) == 0);
static_assert(offsetof(SharedMemory_st, messageId) % alignof(int16_t) == 0);
static_assert(offsetof(SharedMemory_st, measStarted) % alignof(uint16_t) == 0);
static_assert(offsetof(SharedMemory_st, traceValid) % alignof(uint16_t) == 0);

// Every shared record is copied with memcpy and mapped, never constructed.
static_assert(std::is_trivially_copyable_v<SharedMemory_st> &&
              std::is_standard_layout_v<SharedMemory_st>);
static_assert(std::is_trivially_copyable_v<Message_st> && std::is_standard_layout_v<Message_st>);
static_assert(std::is_trivially_copyable_v<ProcessInfos_st> &&
              std::is_standard_layout_v<ProcessInfos_st>);
static_assert(std::is_trivially_copyable_v<FileInfo_st> && std::is_standard_layout_v<FileInfo_st>);
