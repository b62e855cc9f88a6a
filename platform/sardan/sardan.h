// The acquisition board library: the calls the measurement process makes on
// the board, one function per library call, over a simulated board that
// measures a fibre link described in a text file (see link.h).
//
// Every call but SetDspHardware takes the board number that SetDspHardware
// handed out and returns a result code (0 = success). The board signals its two
// interrupts through an IrqSink that the host installs once per process; the
// measurement process turns them into the named events "MRIRQ_Event%d" and
// "LSIRQ_Event%d".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sardan {

// Result codes of the library.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNoDriver = 1;           // "VxD could not be initialized (not found)"
inline constexpr int32_t kNoBoard = 2;            // "no Sardan-board found"
inline constexpr int32_t kBadBoardId = 3;         // "board ID not valid or board not init."
inline constexpr int32_t kSizeMismatch = 4;       // "structure sizes do not match"
inline constexpr int32_t kBusTimeout = 5;         // "DSP bus request generated time out"
inline constexpr int32_t kEepromTimeout = 6;      // "EEPROM programming generated time out"
inline constexpr int32_t kEepromProgram = 7;      // "EEPROM could not be programmed"
inline constexpr int32_t kInvalidParameter = 8;   // "function was called with invalid parameter"
inline constexpr int32_t kIrqAllocation = 9;      // "Mem. for MR-IRQ could not be allocated"

// Board memory map (byte addresses as the calls take them; little-endian).
inline constexpr uint32_t kEepromBase = 0x20000;       // module EEPROM, 64 KiB
inline constexpr uint32_t kEepromSize = 0x10000;
inline constexpr uint32_t kEepromModuleNumber = 0x20200;   // 12 bytes, blank-padded text
inline constexpr uint32_t kEepromModuleType = 0x2020C;     // 12 bytes
inline constexpr uint32_t kEepromCalibrationDate = 0x20218; // 12 bytes
inline constexpr uint32_t kEepromCalibration = 0x20224;    // 736 bytes, 184 signed 32-bit words
inline constexpr uint32_t kEepromLayoutWord = 0x2FC00;     // 4 bytes
inline constexpr uint32_t kEepromDspRevision = 0x2FC0C;    // 12 bytes
inline constexpr uint32_t kEepromBoardRevision = 0x2FC18;  // 12 bytes
inline constexpr uint32_t kTextSize = 12;
inline constexpr uint32_t kCalibrationSize = 736;

inline constexpr uint32_t kDspRamBase = 0x80000;       // DSP data RAM, 4 KiB
inline constexpr uint32_t kDspRamSize = 0x1000;
inline constexpr uint32_t kParamBlock = 0x80800;       // parameter / command block
inline constexpr uint32_t kParamBlockSize = 168;       // 42 signed 32-bit words
inline constexpr uint32_t kResultBlock = 0x80C00;      // result of the last command / update
inline constexpr uint32_t kResultBlockSize = 92;       // 23 32-bit words

// The DSP's working copy of the calibration: the same bytes as the EEPROM
// calibration at 0x20224, so a word written here is programmed there too.
inline constexpr uint32_t kCalibrationWindow = 0x81000;

inline constexpr uint32_t kTraceMemory = 0xC0000;      // acquired trace, 16-bit words
inline constexpr uint32_t kTraceWords = 16384;

// Interrupts.
enum class Irq : uint8_t {
    Result = 0,   // "MRIRQ": a result (and trace) is ready
    Second = 1,   // "LSIRQ": the answer to the first-start command
};

// "MRIRQ_Event0", "LSIRQ_Event0": the names the measurement process opens.
std::string IrqEventName(Irq irq, uint8_t board);

// Where the board's interrupts go. Installed once per process with
// SetIrqSink; the library calls it from its own thread.
class IrqSink {
public:
    virtual ~IrqSink() = default;
    // The host armed the interrupt (SetMrIrq / SetLsIrq): make its event exist,
    // manual-reset and unsignalled. false: it cannot, the arm call fails.
    virtual bool Arm(Irq irq, uint8_t board) = 0;
    // The interrupt came: set the event. The host resets it itself.
    virtual void Set(Irq irq, uint8_t board) = 0;
    // The host released the interrupt (RelMrIrq).
    virtual void Release(Irq irq, uint8_t board) { (void)irq; (void)board; }
};

// nullptr removes the sink; arming then fails with kIrqAllocation. Remove a
// sink (or close the board) before destroying it: SetIrqSink(nullptr) waits
// for a signal in flight and none comes after it.
void SetIrqSink(IrqSink* sink);

// Faults a test can switch on, at open (BoardOptions) or at run time.
struct Faults {
    int32_t openFailure = 0;                  // SetDspHardware returns this code
    bool noResultEvent = false;               // arming MRIRQ "succeeds" but makes no event
    bool noSecondEvent = false;               // the same for LSIRQ
    bool noAnswer = false;                    // no command is ever answered
    std::vector<int32_t> noAnswerTo;          // only these commands (word at 128) go unanswered
    std::chrono::milliseconds lateIrq{0};     // interrupts come this much later (real time)
    std::vector<int32_t> lateFor;             // only for these commands; empty: all
    int32_t secondIrqAfterResults = 0;        // a stray LSIRQ after this many results of a run (0: never)
    int32_t stopStatus = 0;                   // result word 0 after a stop (non-zero: host must reset)
};

// The fault list of OTDR_SARDAN_FAULTS: items separated by commas or blanks:
// open=<code>, no-result-event, no-second-event, no-answer, no-answer=<cmd>[/<cmd>..],
// late=<ms>, late-for=<cmd>[/<cmd>..], second-irq-after=<n>, stop-status=<v>.
bool ParseFaults(std::string_view text, Faults* out, std::string* error);

struct BoardOptions {
    uint8_t boardNumber = 0;
    std::string linkFile;            // empty: $OTDR_LINK, else <data>/links/default.link
    std::string linkText;            // not empty: this link instead of a file
    uint64_t seed = 1;               // the noise: one seed, one run
    double timeScale = 1.0;          // every board time is multiplied by this (0.01: 100 x faster)
    // The next update of a running acquisition waits until the host has read
    // the trace of the last one, so that the mean the host reads after n
    // results is always of n updates, however loaded the machine (reports and
    // tests that must come out the same on every run).
    bool pacedByHost = false;
    int32_t selftestStatus = 0;      // result word 12 after a self-test: 0 pass, >0 remarks, <0 fail
    Faults faults;
    std::string moduleNumber = "SIM0001";
    std::string moduleType = "K2656A";
    std::string calibrationDate = "12.03.1999";
    std::string dspRevision = "2.07";
};

// Options from the environment (OTDR_LINK, OTDR_SARDAN_SEED, OTDR_SARDAN_TIME_SCALE,
// OTDR_SARDAN_SELFTEST, OTDR_SARDAN_FAULTS, OTDR_SARDAN_MODULE). false with a
// message when a variable is malformed.
bool OptionsFromEnvironment(BoardOptions* out, std::string* error);

// Options for the next SetDspHardware that opens a closed board, in place of
// the environment's. ClearBoardOptions goes back to the environment.
void SetBoardOptions(const BoardOptions& options);
void ClearBoardOptions();

// Why the last SetDspHardware failed (a link-file error names file and line).
std::string LastError();

// --- The library calls ---

// Opens the board: info := the board's identification word, board := its
// number. Opening an open board keeps its state and returns 0 (a hardware
// re-initialisation opens again), unless an open-failure fault is switched on.
int32_t SetDspHardware(uint32_t* info, uint8_t* board);

int32_t SetMrIrq(uint8_t board, uint32_t reserved1 = 0, uint32_t reserved2 = 0);
int32_t SetLsIrq(uint8_t board, uint32_t reserved1 = 0, uint32_t reserved2 = 0);
int32_t RelMrIrq(uint8_t board);

// Board memory and EEPROM. The whole block must lie inside one region
// (EEPROM, DSP RAM, calibration window, trace memory); else kInvalidParameter.
int32_t ReadBrdBlock(uint8_t board, void* buffer, uint32_t bytes, uint32_t address);
int32_t WriteBrdBlock(uint8_t board, uint32_t address, const void* buffer, uint32_t bytes);
// Trace memory only.
int32_t ReadMeasData(uint8_t board, void* buffer, uint32_t bytes, uint32_t address);

// Control lines, value 0 or 1. The board is held in reset while ARESET,
// CRESET or DRESET is 0 (all are 0 at open); when the last of them comes up
// the DSP starts afresh: result block cleared, its self-test word -1, nothing
// running. IRQA 0 -> 1 with BR at 1: the DSP takes the parameter block at
// 0x80800 as it stands and acts on its command (while BR is 0 the host holds
// the bus and the edge is lost). IRQC 0 -> 1: stop. DMODE and IRQB are
// logged and change nothing.
int32_t CrSetAreset(uint8_t board, int value);
int32_t CrSetCreset(uint8_t board, int value);
int32_t CrSetDreset(uint8_t board, int value);
int32_t CrSetDmode(uint8_t board, int value);
int32_t CrSetBr(uint8_t board, int value);
int32_t CrSetIrqa(uint8_t board, int value);
int32_t CrSetIrqb(uint8_t board, int value);
int32_t CrSetIrqc(uint8_t board, int value);

// --- Ours, for tests and shutdown ---

enum class Line : uint8_t { Areset, Creset, Dreset, Dmode, Br, Irqa, Irqb, Irqc };
const char* LineName(Line line);

struct LineSet {
    Line line;
    uint8_t value;
    bool operator==(const LineSet&) const = default;
};

// Every control-line call since the open (or the last clear), oldest first.
std::vector<LineSet> ControlLog(uint8_t board);
void ClearControlLog(uint8_t board);

int32_t SetFaults(uint8_t board, const Faults& faults);
int32_t SetSelftestStatus(uint8_t board, int32_t status);

// Stops the board's thread and forgets the board. Closing a closed board does nothing.
void CloseBoard(uint8_t board);

}  // namespace sardan
