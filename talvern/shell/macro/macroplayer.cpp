/*
 * Plays a macro file on a thread of its own while the user interface goes on. PlayMacro checks the
 * file, prepares the measurement and display, and starts the thread; there a CMacroRun first notes
 * where the labels are, then reads, parses and executes one line after another. Each command
 * reports how to go on, and a false answer from a control's wait ends the run as a normal end.
 * Window work is handed to the user interface through the control, and so is the end of the macro,
 * which is why a finished thread and a finished macro are tracked separately.
 */
#include "talvern/shell/macro/macroplayer.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/drivetree.h"
#include "platform/os/event.h"
#include "platform/os/macro_stream.h"
#include "platform/os/paths.h"
#include "talvern/phraseids.h"
#include "talvern/shell/macro/macroio.h"
#include "talvern/shell/macro/macroparser.h"
#include "talvern/shell/macro/macropaths.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int16_t kErrMacroRuns = 108;
constexpr int16_t kErrBadMacro = 110;
constexpr int16_t kErrStartAboveStop = 111;
constexpr int16_t kErrPulseWidth = 112;
// The window applies to both sides: a channel calibrated at 1550 accepts 1530 to 1570.
constexpr int kWavelengthWindowNm = 20;
// These limits cut longer texts silently; they do not make the line an error.
constexpr std::size_t kCommentMax = 41;
constexpr std::size_t kCommentLabelMax = 15;

// Virtual-key codes of the front panel's keys.
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkAlt = 0x12;
constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkDown = 0x28;
// The base for keys 1 to 8, whose codes follow one another from here.
constexpr uint16_t kVkF2 = 0x71;
constexpr uint16_t kVkDigit1 = 0x31;

// The process's "__ResetRemoteCtrl", opened (or made) on the first play.
os::Event* ResetRemoteEvent()
{
    // Both the user-interface thread and the macro thread come here, so the opening is guarded to
    // run once. If it fails the result stays null, and SetRemoteEvent then does nothing.
    static std::once_flag once;
    static std::optional<os::Event> event;
    std::call_once(once, [] { event = os::Event::OpenOrCreate(kResetRemoteCtrlEvent); });
    return event ? &*event : nullptr;
}

void SetRemoteEvent(bool on)
{
    if (os::Event* e = ResetRemoteEvent())
        on ? e->Set() : e->Reset();
}

// The thread's priority as a nice value: 0 time-critical .. 5 lowest.
// Raising it again needs a privilege the instrument's user may lack; then
// it stays where it is.
void SetThreadPriority(int level)
{
    static constexpr int kNice[] = {-15, -10, -5, 0, 5, 10};
    // Level 3 is the normal nice value 0. A level outside 0..5 gets the lowest priority, not an
    // error.
    const int nice = level >= 0 && level <= 5 ? kNice[level] : kNice[5];
    // Linux keeps a nice value for each thread, so passing the thread's id leaves the rest of the
    // process as it is. The result is not checked, so a refused change does not end the macro.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

}  // namespace

// The data-model objects of the macro thread; PlayMacro uses them on the
// user-interface thread before the thread runs.
class CMacroModel {
public:
    // No lock guards these objects. The two threads take turns instead: PlayMacro joins the
    // previous thread before it touches them and has finished with them when it starts the next.
    CDataObject data;
    CScanTrace scan;
    CMeasParameters meas;
    CMarkerData marker;
    CDisplayData display;
    CDeviceSettings device;
    CDocumentary documentary;
    CHwData hw;
    CCommunicate communicate;
    CioHandle io;
    CTraceHandle traces;
    CLoss loss;
};

namespace {

// What Run does after a command. Next waits the delay set by SETMACRODELAY, and NextNoDelay goes
// straight on. Error ends the macro and reports the line; End ends it as a normal end, which also
// covers a wait that was broken off.
enum class Step { Next, NextNoDelay, Error, End };

// One run of a macro file, on the macro thread.
class CMacroRun {
public:
    // The run keeps references, so the model, the control and the file must outlive it. ThreadMain
    // closes the file only after the run has gone.
    CMacroRun(CMacroModel& m, CMacroControl& control, os::MacroStream& file) : m(m), control(control), file(file)
    {
        scanRunning = os::Event::OpenOrCreate("__ScanTraceRunning");
    }

    // The whole macro: true for a normal end; `badLine` then holds the
    // line of an error.
    bool Run(std::string& badLine);

private:
    // One line of the file without its line end; nullopt at its end.
    // tooLong: it does not fit the line buffer.
    std::optional<std::string> ReadLine(bool& tooLong);
    // The next line that holds a command word, parsed (its status says
    // whether it is good), or the end of the file, or a line too long for
    // the buffer (text then holds what fits).
    enum class Read { Line, End, TooLong };
    Read NextLine(MacroParseResult& parsed, std::string& text);
    bool ScanLabels(std::string& badLine);
    Step Execute(const MacroLine& line);

    bool Measuring() const { return m.meas.MeasurementStarted() != 0; }
    // The -1 asks about the current trace, as it does in the other calls that take a trace.
    bool HasSamples() const { return m.traces.GetNumPoints(-1) > 0; }
    // Without the event no scan is ever seen as running, so STARTSCAN does not wait for one to
    // end.
    bool ScanRunning() const { return scanRunning && scanRunning->IsSet(); }
    // Refused while measuring: error 45, and the macro ends.
    bool RefusedWhileMeasuring()
    {
        if (!Measuring())
            return false;
        GenerateError(phrase::kErrMeasuring);
        return true;
    }
    // Unlike the overload without an argument, this one only answers; Execute raises the error
    // itself. STARTMEASUREMENT is not listed, because its two forms treat a running measurement
    // differently.
    bool RefusedWhileMeasuring(MacroKeyword k) const
    {
        switch (k) {
        case MacroKeyword::SetStartValue:
        case MacroKeyword::SetStopValue:
        case MacroKeyword::SetPulseWidth:
        case MacroKeyword::SetWavelength:
        case MacroKeyword::SetAutoMeasurement:
        case MacroKeyword::SetMeasurementState:
        case MacroKeyword::SetMeasurementMode:
        case MacroKeyword::SetOptimization:
        case MacroKeyword::Load: return Measuring();
        default: return false;
        }
    }
    // These commands are skipped rather than refused when the current trace is empty, so a macro
    // can hold them before anything has been measured.
    static bool NeedsTrace(MacroKeyword k)
    {
        switch (k) {
        case MacroKeyword::SetSpliceMarker:
        case MacroKeyword::SetReflexMarker:
        case MacroKeyword::SetABReadOut:
        case MacroKeyword::SetAnalysisMode:
        case MacroKeyword::StartScan:
        case MacroKeyword::PrintCurrent:
        case MacroKeyword::PrintAll: return true;
        default: return false;
        }
    }
    bool PulseWidthOffered(int64_t width);
    bool WavelengthCalibrated(int64_t wavelength);
    Step JumpTo(int64_t label);
    Step Pause(std::chrono::milliseconds d) { return control.Pause(d) ? Step::Next : Step::End; }
    // The values are captured by copy, because the function runs later on the user interface, when
    // the caller may have moved on.
    void Post(MacroFrameOp op, int32_t arg)
    {
        control.Post([op, arg](CMacroHost& host) { host.FrameOperation(op, arg); });
    }
    // The marker positions A and B of the current trace, and the value of a
    // read-out between them (0.001 dB, 0.001 dB/km).
    int32_t ReadOut(MacroKeyword which);
    // Both wait no macro delay when they sent nothing.
    Step SendToCom1(const std::string& text);
    Step SendToQmib(int64_t address, const std::string& text);
    Step PressKeys(int64_t key);
    // Sample index of a position (m) on the current trace's scale, or
    // nullopt when it lies beyond its stop value.
    std::optional<uint16_t> IndexOfMetres(int64_t metres);

    CMacroModel& m;
    CMacroControl& control;
    os::MacroStream& file;
    std::optional<os::Event> scanRunning;
    // The file position just behind each LABEL line, by label number; empty for a number the file
    // does not define.
    std::array<std::optional<int64_t>, kMacroLabels> labels;
    // There is one position and one counter, so loops do not nest: a second LOOPSTART replaces the
    // first.
    std::optional<int64_t> loopPosition;
    // Also used outside loops: before the first LOOPSTART it is 0, so "%%" in a SAVEAS path
    // becomes "00".
    int32_t loopCounter = 0;
    bool traceSwitch = false;
    int32_t delayMs = 0;
};

std::optional<std::string> CMacroRun::ReadLine(bool& tooLong)
{
    tooLong = false;
    // Asking for two more than the limit leaves room for the line end and still lets a line that
    // is too long show itself as such.
    auto line = file.ReadLine(kMacroLineMax + 2);
    if (!line)
        return std::nullopt;
    // False for a last line without a line end, and for a piece of a line that did not fit.
    const bool ended = !line->empty() && line->back() == '\n';
    if (ended)
        line->pop_back();
    if (line->size() > kMacroLineMax) {
        tooLong = true;
        // The rest of the line is not a line of its own.
        while (!ended) {
            auto more = file.ReadLine(4096);
            if (!more || more->back() == '\n')
                break;
        }
    }
    return line;
}

CMacroRun::Read CMacroRun::NextLine(MacroParseResult& parsed, std::string& text)
{
    for (;;) {
        bool tooLong = false;
        auto line = ReadLine(tooLong);
        if (!line)
            return Read::End;
        text = *line;
        if (tooLong) {
            // Cut to the buffer's size, because this text is shown to the user as the faulty line.
            text.resize(kMacroLineMax);
            return Read::TooLong;
        }
        parsed = ParseMacroLine(text);
        if (parsed.status != MacroParse::Empty)
            return Read::Line;
    }
}

// Runs before the first command so that GOTO can jump forward. Bad lines other than LABEL are
// passed over here, since a jump may skip them; they count only when they are reached. A line that
// is too long stops the macro before anything is executed.
bool CMacroRun::ScanLabels(std::string& badLine)
{
    file.SeekTo(0);
    MacroParseResult parsed;
    std::string text;
    for (;;) {
        const Read read = NextLine(parsed, text);
        if (read == Read::End)
            return true;
        // The length result is tested first, because `parsed` still holds an earlier line in that
        // case. The comparison is by word, as a bad line may have failed before its keyword was
        // known.
        if (read == Read::TooLong || (parsed.line.word == "LABEL" && parsed.status != MacroParse::Ok)) {
            badLine = text;
            return false;
        }
        if (parsed.status != MacroParse::Ok)
            continue;
        // Labels behind the first END are not collected, so a GOTO to one of them ends in an
        // error.
        if (parsed.line.keyword == MacroKeyword::End)
            return true;
        // The parser has limited the number to 0..9, so it fits the array. When a label appears
        // twice, the later one wins.
        if (parsed.line.keyword == MacroKeyword::Label)
            labels[static_cast<std::size_t>(parsed.line.number[0])] = file.Tell();
    }
}

bool CMacroRun::Run(std::string& badLine)
{
    // An interrupted wait returns true: a macro that is stopped is not a macro with an error.
    if (!control.Pause(1000ms))
        return true;
    if (!ScanLabels(badLine))
        return false;
    file.SeekTo(0);
    for (;;) {
        if (!control.ProceedToLine())
            return true;
        MacroParseResult parsed;
        std::string text;
        const Read read = NextLine(parsed, text);
        if (read == Read::End)
            return true;
        if (read == Read::TooLong || parsed.status == MacroParse::Bad) {
            badLine = text;
            return false;
        }
        // Every line waits before it is executed, one second when its text is shown and 200 ms
        // otherwise. Fifty lines therefore take at least 10 s, and a GOTO that circles forever
        // does not use up the processor.
        if (traceSwitch) {
            // The text is copied into the function, because `text` belongs to this pass of the
            // loop and may be gone when the user interface runs it.
            control.Post([line = text](CMacroHost& host) { host.ShowMessageText(line); });
            if (!control.Pause(1000ms))
                return true;
        } else if (!control.Pause(200ms)) {
            return true;
        }
        switch (Execute(parsed.line)) {
        case Step::Error:
            badLine = text;
            return false;
        case Step::End:
            return true;
        case Step::NextNoDelay:
            break;
        case Step::Next:
            // The delay is read after the command has run, so SETMACRODELAY already waits its own
            // new delay.
            if (delayMs > 0 && !control.Pause(std::chrono::milliseconds(delayMs)))
                return true;
            break;
        }
    }
}

// The width is compared in 64 bits, so a negative or very large value matches nothing. A width
// that passes fits 16 bits, which makes the later casts lossless.
bool CMacroRun::PulseWidthOffered(int64_t width)
{
    uint16_t widths[64] = {};
    const uint16_t count = m.hw.GetHwPulseWidths(widths);
    for (uint16_t i = 0; i < count && i < 64; ++i)
        if (widths[i] == width)
            return true;
    return false;
}

bool CMacroRun::WavelengthCalibrated(int64_t wavelength)
{
    Calibration_st cal{};
    if (m.hw.GetCalibration(&cal) != 0)
        return false;
    for (const CalChannel_st& channel : cal.channel) {
        // Only the lower 16 bits hold the wavelength. A channel with 0 there is passed over;
        // otherwise the window would accept wavelengths from 0 to 20.
        const int32_t nm = channel.wavelength & 0xFFFF;
        if (nm != 0 && std::llabs(wavelength - nm) <= kWavelengthWindowNm)
            return true;
    }
    return false;
}

// Moves the file position, so the line after the label is the next one read. The loop counter and
// loop position are left as they are.
Step CMacroRun::JumpTo(int64_t label)
{
    if (label < 0 || label >= kMacroLabels || !labels[static_cast<std::size_t>(label)])
        return Step::Error;  // a label the file does not define
    file.SeekTo(*labels[static_cast<std::size_t>(label)]);
    return Step::Next;
}

int32_t CMacroRun::ReadOut(MacroKeyword which)
{
    const uint16_t a = m.marker.GetPosMarker(0);
    const uint16_t b = m.marker.GetPosMarker(1);
    // Starts at 0 so that the value is defined even when the calculation writes nothing; the
    // status is not looked at.
    int32_t value = 0;
    switch (which) {
    case MacroKeyword::Warn2PtLoss:
    case MacroKeyword::If2PtLossGoto: m.loss.TwoPtLoss(&value, a, b); break;
    case MacroKeyword::Warn2PtAtt:
    case MacroKeyword::If2PtAttGoto: m.loss.TwoPtAttn(&value, a, b); break;
    default: m.loss.LSAAttn(&value, a, b); break;
    }
    return value;
}

std::optional<uint16_t> CMacroRun::IndexOfMetres(int64_t metres)
{
    const int16_t slot = static_cast<int16_t>(m.data.GetCurrentTrace());
    // 1500 m becomes 1500000 mm. The product is made in 64 bits and compared with the stop value
    // before it is narrowed, because a position of 2147484 m or more would no longer fit 32 bits.
    const int64_t mm = metres * 1000;
    if (mm > static_cast<int64_t>(m.meas.GetStopValue(slot)))
        return std::nullopt;
    CLengthInfo scale;
    scale.Init(m.meas.GetStartValue(slot), static_cast<int32_t>(m.meas.GetStopValue(slot)),
               m.traces.GetNumPoints(slot), m.meas.GetRefIndexesPointer(slot));
    uint16_t index = 0;
    if (!scale.GetIndexFromPosition(static_cast<int32_t>(mm), index))
        return std::nullopt;
    return index;
}

Step CMacroRun::SendToCom1(const std::string& text)
{
    // The port is opened before the text is looked at. A text with a question mark is not sent;
    // that, like a port that cannot be opened, is no error, and the macro goes on with the next
    // line.
    auto port = OpenComPort("COM1", m.io, control);
    if (!port || text.find('?') != std::string::npos)
        return Step::NextNoDelay;
    // Nothing of the text is interpreted: its bytes go to the port as they are.
    port->Write(text + "\n");
    return Step::Next;
}

Step CMacroRun::SendToQmib(int64_t address, const std::string& text)
{
    // All conditions must hold before the driver is asked to send, and the instrument's own
    // address is refused. A text with a question mark is skipped silently if the bus is reachable;
    // if not, the box appears for it too.
    CVelio& velio = CVelio::Process();
    const bool reachable = m.io.GetNetwStatus() != NETW_QMIB && m.hw.GetQMIBOpt() && velio.Loaded() && address >= 0 &&
                           address != m.io.GetQMIbAddr();
    if (reachable && text.find('?') != std::string::npos)
        return Step::NextNoDelay;
    if (!reachable || !velio.Send(static_cast<int32_t>(address), text)) {
        if (!control.ShowBox("Unable to access QM-IB card!", "Macro Error"))
            return Step::End;
        return Step::NextNoDelay;
    }
    return Step::Next;
}

Step CMacroRun::PressKeys(int64_t key)
{
    // Press and release go into one posted function, so no other posted work can come between
    // them.
    auto press = [this](uint16_t vk) {
        control.Post([vk](CMacroHost& host) {
            host.SimulateKey(vk, true);
            host.SimulateKey(vk, false);
        });
    };
    if (key >= 1 && key <= 8) {
        // Key 3 gives 0x71 + 2 = 0x73, which is F4; key 8 gives F9.
        press(static_cast<uint16_t>(kVkF2 + key - 1));
    } else if (key == 9 || key == 10) {
        press(key == 9 ? kVkUp : kVkDown);
    } else if (key >= 11 && key <= 16) {
        // Key 12 gives 0x31 + 1 = 0x32, the digit 2, pressed while Alt is held. Alt goes down
        // first and is released last, so the digit arrives as a combination.
        const auto digit = static_cast<uint16_t>(kVkDigit1 + key - 11);
        control.Post([digit](CMacroHost& host) {
            host.SimulateKey(kVkAlt, true);
            host.SimulateKey(digit, true);
            host.SimulateKey(digit, false);
            host.SimulateKey(kVkAlt, false);
        });
    } else if (key == 17) {
        press(kVkReturn);
    }
    // The wait gives the user interface time to act on the key. It also follows a number that
    // presses nothing.
    return Pause(1000ms);
}

// Runs one parsed line. The parser has checked count and range, so the cases below test only what
// depends on the instrument's state or on several values together. An error number raised here
// does not end the macro by itself; the returned Step decides that.
Step CMacroRun::Execute(const MacroLine& line)
{
    const int64_t* n = line.number;
    // Each negative trace number means the current trace and is passed on as -1.
    auto trace = [](int64_t t) { return static_cast<int16_t>(t < 0 ? -1 : t); };
    auto ok = [](int status) { return status == 0 ? Step::Next : Step::Error; };
    // A range or pulse width set by hand: the measurement takes it as it is.
    auto thenManual = [&](int status) {
        // Manual mode is set only after the value was accepted, so a refused value leaves the
        // automatic mode unchanged.
        return status == 0 ? ok(m.meas.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1)) : Step::Error;
    };

    if (RefusedWhileMeasuring(line.keyword)) {
        GenerateError(phrase::kErrMeasuring);
        return Step::Error;
    }
    // A command that needs a trace is skipped without one.
    if (NeedsTrace(line.keyword) && !HasSamples())
        return Step::NextNoDelay;

    switch (line.keyword) {
    // --- measurement parameters -------------------------------------------
    case MacroKeyword::SetStartValue:
        // The parser lets negative values through for this command, so they end up here with a
        // message of their own and the macro goes on. A range in the table would end it with error
        // 110 instead.
        if (n[0] < 0 || n[0] > static_cast<int64_t>(m.meas.GetStopValue(trace(n[1])))) {
            GenerateError(kErrStartAboveStop);
            return Step::Next;
        }
        return thenManual(m.meas.SetStartValue(static_cast<int32_t>(n[0]), trace(n[1])));
    case MacroKeyword::SetStopValue:
        return thenManual(m.meas.SetStopValue(static_cast<uint32_t>(n[0]), trace(n[1])));
    case MacroKeyword::SetPulseWidth:
        // A width the hardware does not offer is reported and skipped; it does not end the macro.
        // SETWAVELENGTH treats an uncalibrated wavelength the same way.
        if (!PulseWidthOffered(n[0])) {
            GenerateError(kErrPulseWidth);
            return Step::Next;
        }
        return thenManual(m.meas.SetPulseWidth(static_cast<uint16_t>(n[0]), trace(n[1])));
    case MacroKeyword::SetWavelength:
        if (!WavelengthCalibrated(n[0])) {
            GenerateError(phrase::kErrWavelength);
            return Step::Next;
        }
        return ok(m.meas.SetWavelength(static_cast<uint16_t>(n[0]), trace(n[1])));
    case MacroKeyword::SetAveragingTime:
        return ok(m.meas.SetAveragingTime(static_cast<uint16_t>(n[0])));
    case MacroKeyword::StartMeasurement:
        // Five numbers are start, stop, pulse width, wavelength and averaging time. With fewer,
        // the ones given are ignored and the working parameters are used.
        if (line.count >= 5) {
            if (RefusedWhileMeasuring())
                return Step::Error;
            if (m.meas.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1) != 0)
                return Step::Error;
            // The table accepts any 32-bit value for these numbers, so order and size are checked
            // here, before the casts below. Manual mode has already been set by then and stays.
            if (n[0] < 0 || n[0] > n[1] || n[4] < 0 || n[4] > UINT16_MAX)
                return Step::Error;
            if (m.meas.SetStartValue(static_cast<int32_t>(n[0]), -1) != 0 ||
                m.meas.SetStopValue(static_cast<uint32_t>(n[1]), -1) != 0)
                return Step::Error;
            // Start and stop values are already stored at this point. A refused pulse width leaves
            // them changed, starts no measurement, and lets the macro go on.
            if (!PulseWidthOffered(n[2])) {
                GenerateError(kErrPulseWidth);
                return Step::NextNoDelay;
            }
            if (m.meas.SetPulseWidth(static_cast<uint16_t>(n[2]), -1) != 0)
                return Step::Error;
            if (!WavelengthCalibrated(n[3])) {
                GenerateError(phrase::kErrWavelength);
                return Step::NextNoDelay;
            }
            if (m.meas.SetWavelength(static_cast<uint16_t>(n[3]), -1) != 0 ||
                m.meas.SetAveragingTime(static_cast<uint16_t>(n[4])) != 0)
                return Step::Error;
            m.meas.SetContinueMeasurement(0);
            // A refusal for want of the measurement process says so itself.
            if (m.meas.StartMeasurement() == 1)
                GenerateError(phrase::kErrMeasuring);
            return Step::NextNoDelay;
        }
        // Compared as 64-bit values: against an unsigned stop value, a negative start would
        // otherwise turn into a very large number.
        if (m.meas.GetStartValue(-1) > static_cast<int64_t>(m.meas.GetStopValue(-1))) {
            GenerateError(kErrStartAboveStop);
            return Step::NextNoDelay;
        }
        m.meas.SetContinueMeasurement(0);
        m.meas.StartMeasurement();
        return Step::NextNoDelay;
    case MacroKeyword::WaitForStopMeasurement:
        // The condition is passed as a function so that it can be asked again during the wait. If
        // the wait is broken off, the macro ends.
        return control.WaitForMeasurementEnd([this] { return Measuring(); }) ? Step::NextNoDelay : Step::End;
    case MacroKeyword::StopMeasurement:
        return ok(m.meas.StopMeasurement());
    case MacroKeyword::SetAutoMeasurement:
        // Recorded files hold the value one below the one played.
        return ok(m.meas.SetAutoMeasurement(static_cast<auto_measurement>(n[0] + 1), trace(n[1])));
    case MacroKeyword::SetMeasurementState:
        return ok(m.meas.SetMeasurementState(static_cast<meas_state>(n[0]), trace(n[1])));
    case MacroKeyword::SetMeasurementMode:
        return ok(m.hw.SetMeasurementMode(static_cast<meas_mode>(n[0]), trace(n[1])));
    case MacroKeyword::SetOptimization:
        return ok(m.meas.SetOptimization(static_cast<meas_optimization>(n[0]), trace(n[1])));

    // --- markers and read-outs --------------------------------------------
    case MacroKeyword::SetPosMarker:
    case MacroKeyword::SetPosMarkerM: {
        int64_t index = n[0];
        if (line.keyword == MacroKeyword::SetPosMarkerM) {
            const auto at = IndexOfMetres(n[0]);
            if (!at)
                return Step::Error;
            index = *at;
        }
        // Marker numbers start at 0, the states that name them one higher. "SETPOSMARKER 100 2"
        // activates state 3 and then moves marker 2 to sample 100.
        if (m.marker.SetActiveMarker(static_cast<mrkr_state>(n[1] + 1)) != 0)
            return Step::Error;
        return ok(m.marker.SetPosMarker(static_cast<uint16_t>(index), static_cast<uint16_t>(n[1])));
    }
    case MacroKeyword::SetMarkerAB: {
        if (n[0] > n[1])
            return Step::Error;
        // Both positions are converted before a marker moves, so a position beyond the trace
        // leaves A and B where they were.
        const auto a = IndexOfMetres(n[0]);
        const auto b = IndexOfMetres(n[1]);
        if (!a || !b)
            return Step::Error;
        if (m.marker.SetActiveMarker(MRKR_A) != 0 || m.marker.SetPosMarker(*a, 0) != 0)
            return Step::Error;
        if (!control.Pause(250ms))
            return Step::End;
        if (m.marker.SetActiveMarker(MRKR_B) != 0 || m.marker.SetPosMarker(*b, 1) != 0)
            return Step::Error;
        if (!control.Pause(250ms))
            return Step::End;
        // Marker A is active at the end, whichever marker was active before.
        return ok(m.marker.SetActiveMarker(MRKR_A));
    }
    case MacroKeyword::Warn2PtLoss:
    case MacroKeyword::Warn2PtAtt:
    case MacroKeyword::WarnLsaAtt: {
        const int32_t value = ReadOut(line.keyword);
        // The limit itself gives no warning. With a limit of 500, a loss of 500 passes and 512
        // shows "A<->B 2Pt-Loss = 512mdB!".
        if (value <= n[0])
            return Step::Next;
        // The order must match the index chosen below, and each text must keep exactly one %ld,
        // because it serves as the format string.
        static constexpr const char* kTexts[] = {"A<->B 2Pt-Loss = %ldmdB!", "A<->B 2Pt-Attenuation = %ldmdB/km!",
                                                  "A<->B LSA_Attenuation = %ldmdB/km!"};
        const int which = line.keyword == MacroKeyword::Warn2PtLoss ? 0 : line.keyword == MacroKeyword::Warn2PtAtt ? 1 : 2;
        char message[80];
        std::snprintf(message, sizeof message, kTexts[which], static_cast<long>(value));
        return control.ShowBox(message, "WARNING") ? Step::Next : Step::End;
    }
    case MacroKeyword::If2PtLossGoto:
    case MacroKeyword::If2PtAttGoto:
    case MacroKeyword::IfLsaAttGoto:
        // The jump needs a value above the limit; an equal one goes on with the next line.
        return ReadOut(line.keyword) > n[0] ? JumpTo(n[1]) : Step::Next;
    case MacroKeyword::SetSpliceMarker: {
        // The samples must ascend, and the last must exist on the trace named in the line. That
        // trace may be another than the current one, which is the one checked for samples earlier;
        // an empty one has 0 points and so refuses every index.
        if (!(n[0] <= n[1] && n[1] <= n[2] && n[2] <= n[3]) || n[3] >= m.traces.GetNumPoints(trace(n[4])))
            return Step::Error;
        const SpliceMarker_st s{static_cast<uint16_t>(n[0]), static_cast<uint16_t>(n[1]), static_cast<uint16_t>(n[2]),
                                static_cast<uint16_t>(n[3])};
        return ok(m.marker.SetSpliceMarker(&s, trace(n[4])));
    }
    case MacroKeyword::SetReflexMarker: {
        if (!(n[0] <= n[1] && n[1] <= n[2]) || n[2] >= m.traces.GetNumPoints(trace(n[3])))
            return Step::Error;
        const ReflexMarker_st r{static_cast<uint16_t>(n[0]), static_cast<uint16_t>(n[1]), static_cast<uint16_t>(n[2])};
        return ok(m.marker.SetReflexMarker(&r, trace(n[3])));
    }
    case MacroKeyword::SetActiveMarker:
        return ok(m.marker.SetActiveMarker(static_cast<mrkr_state>(n[0])));

    // --- trace files --------------------------------------------------------
    case MacroKeyword::Load: {
        const auto path = MacroLoadPath(line.text, m.io.GetCurrentStorage());
        if (!path)
            return Step::Error;
        SetThreadPriority(0);
        // Remembered because loading may select another trace; it is selected again once the file
        // is in.
        const int16_t current = static_cast<int16_t>(m.data.GetCurrentTrace());
        Post(MacroFrameOp::ResetPlotOffset, current);
        const int16_t loaded = m.data.Load(path->c_str(), 0);
        // Set back before the result is looked at, so a failed load does not leave the thread at
        // high priority. It goes to level 3 even if SETTHREADPRIORITY had chosen another.
        SetThreadPriority(3);
        if (loaded != 0)
            return Step::Error;
        m.data.SetCurrentTrace(static_cast<uint16_t>(current));
        if (m.display.GetAnalysisMode() != ANALYSIS_NONE)
            m.display.SetAnalysisMode(ANALYSIS_NONE);
        return Pause(2000ms);
    }
    case MacroKeyword::Save:
        return control.Call([](CMacroHost& host) { host.FrameOperation(MacroFrameOp::Save, 0); }) ? Step::Next
                                                                                                   : Step::End;
    case MacroKeyword::SaveAs: {
        const auto path = MacroSaveAsPath(line.text, m.io.GetCurrentStorage(), loopCounter);
        if (!path)
            return Step::Error;
        // Preset to 10, which applies if the settings give no value. For a revision other than 10
        // or 11 nothing is saved, and the macro goes on as if it had been.
        int revision = 10;
        CDevIniData().GetBellcoreRev(&revision);
        if (revision != 10 && revision != 11)
            return Step::Next;
        // The traces folder may have gone meanwhile; one that cannot be
        // made fails the save, which ends the macro.
        os::MakeFixedFolderOf(*path);
        return ok(m.data.Save(path->c_str(), revision == 10 ? 1 : 0));
    }
    case MacroKeyword::SetDefaultFilename: {
        const auto name = MacroDefaultFilename(line.text, m.io.GetCurrentStorage());
        if (!name)
            return Step::Error;
        // The device is switched before the folder is set, because the folder is stored for the
        // device that is current by then. A path without a drive keeps the device, and one without
        // a folder keeps the folder.
        if (name->device && m.io.SetCurrentStorage(*name->device) != 0)
            return Step::Error;
        if (name->folder && m.io.SetCurrentPath(name->folder->c_str(), m.io.GetCurrentStorage()) != 0)
            return Step::Error;
        return ok(m.documentary.SetDefaultFilename(name->name.c_str(), trace(n[0])));
    }
    case MacroKeyword::SetCurrentTrace:
        // A running scan is stopped before the check for a measurement, so it is stopped even if
        // the change is then refused.
        if (ScanRunning())
            m.communicate.StopScan();
        if (RefusedWhileMeasuring())
            return Step::Error;
        return ok(m.data.SetCurrentTrace(static_cast<uint16_t>(n[0])));

    // --- analysis -------------------------------------------------------------
    case MacroKeyword::SetNonReflEventThreshold:
        m.scan.SetNonReflEventThreshold(static_cast<int32_t>(n[0]), trace(n[1]));
        return Step::Next;
    case MacroKeyword::SetReflEventThreshold:
        m.scan.SetReflEventThreshold(static_cast<int32_t>(n[0]), trace(n[1]));
        return Step::Next;
    case MacroKeyword::SetEndOfFiberThreshold:
        m.scan.SetEndThreshold(static_cast<int32_t>(n[0]), trace(n[1]));
        return Step::Next;
    case MacroKeyword::LockTable:
        Post(MacroFrameOp::LockTable, n[0] != 0);
        // Unlocking does not restore the earlier state: the table is marked as outdated.
        m.scan.SetEvTabState(n[0] != 0 ? EVTAB_LOCKED : EVTAB_OUTDATED, -1);
        return Step::Next;
    case MacroKeyword::StartScan:
        // A scan that already runs is not started again, but its end is still awaited.
        if (!ScanRunning())
            m.communicate.StartScan();
        // The event may not be set yet right after the start. Without this wait the loop below
        // could find no scan and let the macro run ahead of it.
        if (!control.Pause(100ms))
            return Step::End;
        while (ScanRunning())
            if (!control.Pause(1000ms))
                return Step::End;
        return Step::Next;
    case MacroKeyword::StopScan:
        if (ScanRunning())
            m.communicate.StopScan();
        return Step::Next;

    // --- display ------------------------------------------------------------
    case MacroKeyword::SetZooming: {
        const Zooming_st z{static_cast<int32_t>(n[0]), static_cast<uint16_t>(n[1]), static_cast<uint16_t>(n[2]),
                           static_cast<uint16_t>(n[3])};
        return ok(m.display.SetZoomingInfo(&z, -1));
    }
    case MacroKeyword::SetZoomA:
    case MacroKeyword::SetZoomB:
    case MacroKeyword::SetZoomC: {
        const int16_t t = trace(n[4]);
        // The position must lie on the trace: the start value is allowed, the stop value is not.
        if (n[0] < m.meas.GetStartValue(t) || n[0] >= static_cast<int64_t>(m.meas.GetStopValue(t)))
            return Step::Error;
        const Zooming_st z{static_cast<int32_t>(n[0]), static_cast<uint16_t>(n[1]), static_cast<uint16_t>(n[2]),
                           static_cast<uint16_t>(n[3])};
        // Depends on the three zoom keywords standing next to each other in the enum, giving 0, 1
        // and 2.
        const int window = static_cast<int>(line.keyword) - static_cast<int>(MacroKeyword::SetZoomA);
        return ok(window == 0 ? m.marker.SetZoomA(&z, t) : window == 1 ? m.marker.SetZoomB(&z, t) : m.marker.SetZoomC(&z, t));
    }
    case MacroKeyword::SetXScaleMode:
        return ok(m.display.SetxScaleMode(static_cast<xscale_mode>(n[0])));
    case MacroKeyword::SetAuxiliaryWindows:
        return Pause(200ms);
    case MacroKeyword::SetEventBar:
        Post(MacroFrameOp::SetEventBar, n[0] != 0);
        return Step::Next;
    case MacroKeyword::SetAutoOffset:
        return ok(m.display.SetAutoOffset(static_cast<int>(n[0])));
    case MacroKeyword::SetGrid:
        return ok(m.device.SetGrid(static_cast<int>(n[0])));
    case MacroKeyword::SetLengthUnit:
        return ok(m.device.SetLengthUnit(static_cast<length_units>(n[0])));
    case MacroKeyword::SetUserMode:
    case MacroKeyword::SetDisplayMode:
        return Step::Next;
    case MacroKeyword::SetABReadOut:
        return ok(m.display.SetABReadOut(static_cast<AB_readoutmode>(n[0])));
    case MacroKeyword::SetAnalysisMode:
        return ok(m.display.SetAnalysisMode(static_cast<analysis_mode>(n[0])));
    case MacroKeyword::SetTraceColor:
        return ok(m.display.SetTraceColor(static_cast<uint16_t>(n[0]), trace(n[1])));
    case MacroKeyword::SetDottedLines:
        return ok(m.display.SetDottedLines(static_cast<int>(n[0]), trace(n[1])));

    // --- documentation and messages ----------------------------------------
    case MacroKeyword::SetComment: {
        // Counted from 01 here, from 00 in SAVEAS paths.
        std::string comment = line.text.substr(0, kCommentMax);
        // The cut comes before the counter is filled in, so a "%%" divided by it keeps a single
        // percent sign. On a loop's first pass "Fibre %%" becomes "Fibre 01".
        ReplaceMacroCounter(comment, loopCounter + 1);
        return ok(m.documentary.SetComment(comment.c_str(), static_cast<uint16_t>(n[0])));
    }
    case MacroKeyword::SetCommentLabel:
        if (m.documentary.SetCommentLabel(line.text.substr(0, kCommentLabelMax).c_str(),
                                          static_cast<uint16_t>(n[0])) != 0)
            return Step::Error;
        // The screen is told only after the label has been stored, so a refused label leaves the
        // display alone.
        Post(MacroFrameOp::RelabelComment, static_cast<int32_t>(n[0]));
        return Step::Next;
    case MacroKeyword::Message:
        return control.ShowBox(line.text, line.title) ? Step::Next : Step::End;

    // --- printing -----------------------------------------------------------
    case MacroKeyword::PrintCurrent:
    case MacroKeyword::PrintAll: {
        for (;;) {
            bool printing = false;
            // The answer is written to a local variable by reference, so this must be Call, which
            // is relied on to have run the function when it returns true. With Post the variable
            // could be gone by then.
            if (!control.Call([&printing](CMacroHost& host) { printing = host.IsPrinting(); }))
                return Step::End;
            if (!printing)
                break;
            if (!control.Pause(1000ms))
                return Step::End;
        }
        Post(MacroFrameOp::StoreVerticalOffsets, static_cast<int32_t>(m.data.GetCurrentTrace()));
        // Refused (and said) with no print process to take it: nothing to
        // give time to.
        if (m.communicate.DoPrint(line.keyword == MacroKeyword::PrintCurrent ? PRINT_CURRENT : PRINT_ALL, nullptr) ==
            kPrintProcessMissing)
            return Step::Next;
        // Gives the print job time to begin, so that a following print command finds it running
        // and waits for it.
        return Pause(3000ms);
    }

    // --- flow ---------------------------------------------------------------
    case MacroKeyword::SetMacroDelay:
        delayMs = static_cast<int32_t>(n[0]);
        return Step::Next;
    case MacroKeyword::Sleep:
        // The table limits the number to 2147483 seconds, which in milliseconds still fits 32
        // bits.
        return Pause(std::chrono::seconds(n[0]));
    case MacroKeyword::TraceOn:
        traceSwitch = true;
        return Step::Next;
    case MacroKeyword::TraceOff:
        traceSwitch = false;
        return Step::Next;
    case MacroKeyword::HaltMacro:
        return control.HaltSelf() ? Step::Next : Step::End;
    case MacroKeyword::LoopStart:
        loopCounter = 0;
        // This line has been read already, so the position is that of the first line inside the
        // loop.
        loopPosition = file.Tell();
        return Step::Next;
    case MacroKeyword::LoopEndCount:
        if (!loopPosition)
            return Step::Error;  // no loop to go back to
        // With LOOPENDCOUNT 3 the lines run with counter 0, 1 and 2. The counter then reaches 3,
        // the jump back is left out, and 3 remains for later "%%". A count of 1 or less runs the
        // lines once.
        ++loopCounter;
        if (n[0] > loopCounter)
            file.SeekTo(*loopPosition);
        return Step::Next;
    case MacroKeyword::Label:
    case MacroKeyword::Rem:
        return Step::Next;
    case MacroKeyword::Goto:
        return JumpTo(n[0]);
    case MacroKeyword::End:
        return Step::End;
    case MacroKeyword::SetThreadPriority:
        SetThreadPriority(static_cast<int>(n[0]));
        return Step::Next;

    // --- output -------------------------------------------------------------
    case MacroKeyword::SendToCom1:
        return SendToCom1(line.text);
    case MacroKeyword::SendToQmib:
        return SendToQmib(n[0], line.text);
    case MacroKeyword::KeySimulation:
        return PressKeys(n[0]);
    // Not a command. The switch has no default, so a compiler can warn when a keyword lacks its
    // case.
    case MacroKeyword::Count:
        break;
    }
    return Step::Error;
}

}  // namespace

CMacroPlayer::CMacroPlayer(CMacroHost& host, CMacroClock& clock)
    : m_host(host), m_control(clock), m_model(std::make_unique<CMacroModel>())
{
}

// Waits without a limit, since destroying a thread object that can still be joined would end the
// program. Call End first where the wait must be bounded.
CMacroPlayer::~CMacroPlayer()
{
    m_control.Stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool CMacroPlayer::End(std::chrono::milliseconds bound)
{
    m_control.Stop();
    // What it would queue from now on is for a user interface that goes.
    m_control.SetWake(nullptr);
    std::unique_lock lock(m_endMutex);
    // Waits for the thread and not for m_finished, which is set by a function posted to the user
    // interface and might not run any more. On false the thread is still running and the object
    // must stay alive.
    if (!m_endCv.wait_for(lock, bound, [this] { return m_threadEnded; }))
        return false;
    lock.unlock();
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

// Remains true for a moment after the thread has ended, until its end has been handled on the user
// interface.
bool CMacroPlayer::Playing() const
{
    return !m_finished.load();
}

// Gives 0 for a normal end and 1 for an error. PlayMacro does not reset the code, so while a macro
// runs this is still the code of the one before.
std::optional<int> CMacroPlayer::LastExitCode() const
{
    const int code = m_exitCode.load();
    if (code < 0)
        return std::nullopt;
    return code;
}

// Returns 0 when the thread has started and 1 when the macro was refused. A later error in the
// macro's lines is not seen here but in LastExitCode.
int16_t CMacroPlayer::PlayMacro(const char* path)
{
    if (Playing()) {
        GenerateError(kErrMacroRuns);
        return 1;
    }
    // The previous thread has ended: only its handle is left.
    if (m_thread.joinable())
        m_thread.join();

    // Puts back what a running macro would have changed, then blocks the caller for half a second.
    auto refuse = [this](int16_t error) {
        GenerateError(error);
        m_control.Stop();
        m_host.RemoveMessage(phrase::kMsgMacroInProgress);
        SetRemoteEvent(false);
        m_control.Clock().Sleep(500ms);
        return int16_t{1};
    };
    // A null path, one that cannot be mapped and a file that does not open all end in the same
    // error.
    const auto local = path ? os::MapPath(path) : std::nullopt;
    auto file = local ? os::MacroStream::Open(*local, os::MacroStream::Mode::Read) : std::nullopt;
    if (!file)
        return refuse(phrase::kErrMacroNotCreated);
    // The shortest command words have three letters, so a smaller file cannot hold a command.
    if (file->Size() < 3)
        return refuse(kErrBadMacro);
    // Returns directly instead of through `refuse`, whose Stop would act on the control that has
    // just declined to begin.
    if (!m_control.BeginPlaying()) {
        GenerateError(kErrMacroRuns);
        return 1;
    }
    m_host.AddMessage(phrase::kMsgMacroInProgress);

    // One measurement mode and one fibre sector for every trace the macro
    // makes or loads.
    CMacroModel& m = *m_model;
    m.meas.StopMeasurement();
    m.meas.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    m.meas.SetContinueMeasurement(0);
    m_host.FrameOperation(MacroFrameOp::ShowAveraging, 0);
    m.meas.ClearSecondSectors();
    if (m.display.GetDisplayMode() == DISPLAY_EVENT_TABLE)
        m_host.FrameOperation(MacroFrameOp::TraceEventView, 0);
    m_host.FrameOperation(MacroFrameOp::ViewTrace, 0);

    m_finished = false;
    {
        std::lock_guard lock(m_endMutex);
        // Cleared before the thread starts. Afterwards it could overwrite the mark of a thread
        // that ended quickly, and End would wait in vain.
        m_threadEnded = false;
    }
    try {
        m_thread = std::thread(&CMacroPlayer::ThreadMain, this, std::move(*file));
    } catch (const std::system_error&) {
        {
            // Without a thread nobody else would set these marks, and the player would count as
            // playing from then on.
            std::lock_guard lock(m_endMutex);
            m_threadEnded = true;
        }
        m_finished = true;
        GenerateError(kErrMacroRuns);
        m_control.Stop();
        m_host.RemoveMessage(phrase::kMsgMacroInProgress);
        SetRemoteEvent(false);
        return 1;
    }
    return 0;
}

// Does its work once for each macro, however often it is called; m_contextPushed makes sure that
// EndOnUi pops exactly what was pushed.
void CMacroPlayer::PushMacroContext()
{
    if (m_contextPushed || !Playing())
        return;
    m_host.PushMacroContext();
    m_contextPushed = true;
}

void CMacroPlayer::ThreadMain(os::MacroStream file)
{
    // Told apart from the user interface's threads in the task list.
    pthread_setname_np(pthread_self(), "macro");
    SetRemoteEvent(true);
    CMacroModel& m = *m_model;
    // The same two conditions are tested again by SendToQmib before it sends.
    if (m.hw.GetQMIBOpt() && m.io.GetNetwStatus() != NETW_QMIB)
        CVelio::Process().Load();

    std::string badLine;
    bool normal = true;
    {
        CMacroRun run(m, m_control, file);
        normal = run.Run(badLine);
    }
    file.Close();
    if (normal) {
        // A normal end, which includes a stopped macro, also stops a measurement still running.
        // After an error it is left alone.
        m.meas.StopMeasurement();
    } else {
        GenerateError(kErrBadMacro);
    }
    SetThreadPriority(3);
    m_control.Finish();
    // Stored before m_finished can become true, so whoever sees that playing is over finds the
    // code of this macro.
    m_exitCode = normal ? 0 : 1;
    SetRemoteEvent(false);
    // The macro counts as ended only once its end has run on the user
    // interface: a macro started before would otherwise lose its message
    // and its context to this one's end.
    m_control.Post([this, normal, badLine](CMacroHost&) {
        m_finished = true;
        EndOnUi(!normal, badLine);
    });
    // The last step, so that a join after this mark has next to nothing left to wait for.
    std::lock_guard lock(m_endMutex);
    m_threadEnded = true;
    m_endCv.notify_all();
}

// Runs on the user interface, after m_finished has been set. The context is popped only if
// PushMacroContext was called during this macro, and the faulty line is shown last, after the
// progress message has gone.
void CMacroPlayer::EndOnUi(bool error, std::string line)
{
    m_host.RemoveMessage(phrase::kMsgMacroInProgress);
    if (m_contextPushed) {
        m_host.PopMacroContext();
        m_contextPushed = false;
    }
    if (error)
        m_host.ShowMessageText(line);
}
