/*
 * Holds the display settings of four traces and steps the panel's contrast and brightness. The
 * constructor fetches a pointer to each trace's record; a setter checks what it can, takes the
 * display mutex, writes through the pointer and, where listeners need to know, signals an event.
 * Where a macro line is written, that comes last, so a refused or timed-out call records nothing.
 * Getters of a single value read without the mutex. Panel levels take another path: they sit in
 * process-wide atomics shared by all objects, and the calling thread sleeps after each step sent
 * to the display library.
 */
#include "dravisk/model/displaydata.h"
#include "dravisk/model/mutexnames.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/glimra/glimra.h"

namespace {

// The panel levels live in this process, not in the shared record: only the
// user interface steps the panel.
std::atomic<int> g_level{35};
// Starts below the 50 that Init tests and is set to 64 there, so it marks that the panel start-up
// has already run in this process.
std::atomic<int> g_brightnessRecord{30};

// Both limits are valid levels. A request outside them ends with the nearer limit as the stored
// level.
constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 64;
// The panel needs this long to take one step.
constexpr std::chrono::milliseconds kStepPause{70};

// Blocks the calling thread. Going from level 35 to 64 takes 29 steps, so the caller waits at
// least 2.03 seconds.
void Pause()
{
    std::this_thread::sleep_for(kStepPause);
}

}  // namespace

CDisplayData::CDisplayData(uint16_t n)
    : CDataObject(n),
      m_displayMutex(OpenRecordMutex(kDisplayDataMutex)),
      m_lossAttModeEvent(OpenGlobalEvent(EV_LOSS_ATT_MODE)),
      m_zoomEvent(OpenGlobalEvent(EV_ZOOMED)),
      m_zoomModeEvent(OpenGlobalEvent(EV_ZOOM_MODE)),
      m_traceStyleEvent(OpenGlobalEvent(EV_TRACE_STYLE)),
      m_autoOffsetEvent(OpenGlobalEvent(EV_AUTO_OFFSET)),
      m_analysisEvent(OpenGlobalEvent(EV_ANALYSIS_MODE)),
      m_displayModeEvent(OpenGlobalEvent(EV_DISPLAY_MODE))
{
    // The index in m_display is the trace number; Copy and the flags kept in trace 0 rely on that
    // order.
    for (int i = 0; i < kNumTraceSlots; ++i)
        m_display[i] = GetDisplayAddr(static_cast<int16_t>(i));
}

// Old and new values are not compared after a whole-record copy, so these events go out even for
// settings that stayed the same.
void CDisplayData::SendRecordEvents() const
{
    SendEvent(EV_ZOOM_MODE);
    SendEvent(EV_LOSS_ATT_MODE);
    SendEvent(EV_ANALYSIS_MODE);
    SendEvent(EV_DISPLAY_MODE);
    SendEvent(EV_ZOOMED);
    SendEvent(EV_AUTO_OFFSET);
}

int16_t CDisplayData::SetDisplaySettings(const Display_st* display, int16_t trace)
{
    // The bound is tested before SlotOf makes an index of the trace, because the slots are
    // numbered 0 to 3.
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_displayMutex, m_display[SlotOf(trace)], display, [this] { SendRecordEvents(); });
}

int16_t CDisplayData::GetDisplaySettings(Display_st* display, int16_t trace)
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_displayMutex, display, m_display[SlotOf(trace)]);
}

int16_t CDisplayData::Copy(uint16_t from)
{
    // The source is unsigned, so -1 arrives as 65535 and is refused: a negative number does not
    // mean the current trace here.
    if (from > 3)
        return 1;
    return CopyRecordLocked(m_displayMutex, Current(), m_display[from], [this] { SendRecordEvents(); });
}

int16_t CDisplayData::SetxScaleMode(xscale_mode mode)
{
    if (mode < XSCALE_AROUND_A || mode > XSCALE_USER)
        return 1;
    {
        // The inner block releases the mutex before the macro line is written, so other users of
        // the record do not wait for that. The value is stored before the event is sent, so a
        // woken listener that takes the mutex finds the new mode.
        RecordLock lock(m_displayMutex);
        if (!lock.Held())
            return 1;
        Current()->xScaleMode = mode;
        SendEvent(EV_ZOOM_MODE);
    }
    WriteMacroLine(ML_SET_XSCALE_MODE, {static_cast<int>(mode)});
    return 0;
}

int16_t CDisplayData::SetABReadOut(AB_readoutmode mode)
{
    if (mode < READOUT_LOSS || mode > READOUT_ORL)
        return 1;
    {
        RecordLock lock(m_displayMutex);
        if (!lock.Held())
            return 1;
        // GetABReadOut looks only at the current trace's record, so the mode has to stand in all
        // four to survive a change of trace. One lock covers the loop, which keeps locked readers
        // from seeing a mix.
        for (Display_st* d : m_display)
            d->abReadout = mode;
        SendEvent(EV_LOSS_ATT_MODE);
    }
    WriteMacroLine(ML_SET_AB_READOUT, {static_cast<int>(mode)});
    return 0;
}

int16_t CDisplayData::SetDisplayMode(display_mode mode)
{
    if (mode < DISPLAY_TRACE || mode > DISPLAY_REFLECTANCE_CHART)
        return 1;
    {
        RecordLock lock(m_displayMutex);
        if (!lock.Held())
            return 1;
        Current()->displayMode = mode;
        SendEvent(EV_DISPLAY_MODE);
    }
    WriteMacroLine(ML_SET_DISPLAY_MODE, {static_cast<int>(mode)});
    return 0;
}

int16_t CDisplayData::SetAnalysisMode(analysis_mode mode)
{
    if (mode > ANALYSIS_REFLEX)
        return 1;
    {
        RecordLock lock(m_displayMutex);
        if (!lock.Held())
            return 1;
        Current()->analysisMode = mode;
        SendEvent(EV_ANALYSIS_MODE);
    }
    WriteMacroLine(ML_SET_ANALYSIS_MODE, {static_cast<int>(mode)});
    return 0;
}

int16_t CDisplayData::SetDottedLines(int on, int16_t trace)
{
    if (trace > 3)
        return 1;
    {
        RecordLock lock(m_displayMutex);
        if (!lock.Held())
            return 1;
        // Any nonzero argument is stored as 1, so readers can compare the field with 1.
        m_display[SlotOf(trace)]->dottedLines = on ? 1 : 0;
        SendEvent(EV_TRACE_STYLE);
    }
    WriteMacroLine(ML_SET_DOTTED_LINES, {on, static_cast<int>(trace)});
    return 0;
}

int16_t CDisplayData::SetAutoOffset(int on)
{
    {
        RecordLock lock(m_displayMutex);
        if (!lock.Held())
            return 1;
        Current()->autoOffset = on ? 1 : 0;
        SendEvent(EV_AUTO_OFFSET);
    }
    WriteMacroLine(ML_SET_AUTO_OFFSET, {on});
    return 0;
}

int16_t CDisplayData::SetAuxiliaryWindows(int on)
{
    // No macro line follows, so the lock can last until the return.
    RecordLock lock(m_displayMutex);
    if (!lock.Held())
        return 1;
    Current()->auxiliaryWindows = on ? 1 : 0;
    SendEvent(EV_DISPLAY_MODE);
    return 0;
}

int16_t CDisplayData::SetEventBar(int on)
{
    {
        RecordLock lock(m_displayMutex);
        if (!lock.Held())
            return 1;
        // Two flags share this byte, so changing one means reading and rewriting both. Without the
        // mutex a simultaneous SetAllEventsFlag could lose its bit.
        uint8_t& flags = m_display[0]->flags;
        flags = static_cast<uint8_t>(on ? flags | DISPLAY_FLAG_EVENT_BAR : flags & ~DISPLAY_FLAG_EVENT_BAR);
        SendEvent(EV_DISPLAY_MODE);
    }
    WriteMacroLine(ML_SET_EVENT_BAR, {on});
    return 0;
}

int16_t CDisplayData::SetAllEventsFlag(int on)
{
    RecordLock lock(m_displayMutex);
    if (!lock.Held())
        return 1;
    uint8_t& flags = m_display[0]->flags;
    flags = static_cast<uint8_t>(on ? flags | DISPLAY_FLAG_ALL_EVENTS : flags & ~DISPLAY_FLAG_ALL_EVENTS);
    SendEvent(EV_DISPLAY_MODE);
    return 0;
}

int16_t CDisplayData::SetFileType(file_type type, int16_t trace)
{
    if (trace > 3)
        return 1;
    RecordLock lock(m_displayMutex);
    if (!lock.Held())
        return 1;
    // Tested only once the mutex is held, so a lock time-out returns 1 even when the kind is bad
    // as well.
    if (type < FILE_TYPE_TRACE || type > FILE_TYPE_RETURN_LOSS)
        return 2;
    m_display[SlotOf(trace)]->fileType = type;
    return 0;
}

int16_t CDisplayData::SetNumMasks(uint16_t count)
{
    RecordLock lock(m_displayMutex);
    if (!lock.Held())
        return 1;
    Current()->numMasks = count;
    SendEvent(EV_NUM_MASKS);  // has no event: nobody is told
    return 0;
}

int16_t CDisplayData::SetTraceColor(uint16_t colour, int16_t trace)
{
    if (trace > 3)
        return 1;
    {
        RecordLock lock(m_displayMutex);
        if (!lock.Held())
            return 1;
        m_display[SlotOf(trace)]->traceColor = colour;
        SendEvent(EV_TRACE_STYLE);
    }
    WriteMacroLine(ML_SET_TRACE_COLOR, {static_cast<int>(colour), static_cast<int>(trace)});
    return 0;
}

int16_t CDisplayData::SetZoomingInfo(const Zooming_st* zoom, int16_t trace)
{
    if (!zoom || trace > 3)
        return 1;
    // One local copy feeds both the record and the macro line, so the two agree even if the
    // caller's structure changes while this waits for the mutex.
    Zooming_st z;
    std::memcpy(&z, zoom, sizeof z);
    if (CopyRecordLocked(m_displayMutex, &m_display[SlotOf(trace)]->zoom, &z, [this] { SendEvent(EV_ZOOMED); }))
        return 1;
    // The trace is not part of the line: playing it back zooms the current trace.
    WriteMacroLine(ML_SET_ZOOMING, {int64_t{z.centre}, int64_t{z.verticalLevel}, int64_t{z.horizontalStep}, int64_t{z.verticalStep}});
    return 0;
}

int16_t CDisplayData::GetZoomingInfo(Zooming_st* zoom)
{
    // The zoom window has several fields, so it is copied under the mutex; an unlocked copy could
    // pair an old centre with a new step.
    return CopyRecordLocked(m_displayMutex, zoom, &Current()->zoom);
}

// These reads take no mutex. Two calls in a row may therefore straddle a change by another user;
// GetDisplaySettings gives values that belong together.
xscale_mode CDisplayData::GetxScaleMode() const { return Current()->xScaleMode; }
AB_readoutmode CDisplayData::GetABReadOut() const { return Current()->abReadout; }
display_mode CDisplayData::GetDisplayMode() const { return Current()->displayMode; }
analysis_mode CDisplayData::GetAnalysisMode() const { return Current()->analysisMode; }
int CDisplayData::GetAutoOffset() const { return Current()->autoOffset; }
int CDisplayData::GetAuxiliaryWindows() const { return Current()->auxiliaryWindows; }
uint16_t CDisplayData::GetNumMasks() const { return Current()->numMasks; }
int CDisplayData::GetDottedLines(int16_t trace) const { return m_display[SlotOf(trace)]->dottedLines; }
uint16_t CDisplayData::GetTraceColor(int16_t trace) const { return m_display[SlotOf(trace)]->traceColor; }

int CDisplayData::GetEventBar() const
{
    return (m_display[0]->flags & DISPLAY_FLAG_EVENT_BAR) ? 1 : 0;
}

int CDisplayData::GetAllEventsFlag() const
{
    return (m_display[0]->flags & DISPLAY_FLAG_ALL_EVENTS) ? 1 : 0;
}

file_type CDisplayData::GetFileType(int16_t trace) const
{
    // SetFileType refuses 0, so 0 means that no kind was chosen, as in a zeroed record.
    const file_type t = m_display[SlotOf(trace)]->fileType;
    return t == 0 ? FILE_TYPE_TRACE : t;
}

uint16_t CDisplayData::SetContrast(int16_t level)
{
    // The panel's position is not read back: steps are counted from the stored level, so each path
    // must update g_level after its steps.
    const int stored = g_level.load();
    // A level outside the range sends a single step towards that end, whatever the distance, and
    // stores the limit.
    if (level < kMinLevel) {
        glimra::ModifyContrast(0);
        Pause();
        g_level = kMinLevel;
    } else if (level > kMaxLevel) {
        glimra::ModifyContrast(1);
        Pause();
        g_level = kMaxLevel;
    } else {
        // From 35 to 38 this gives up = 1 and three steps; from 35 to 33, up = 0 and two steps. An
        // equal level gives no steps and no pause.
        const int up = level > stored ? 1 : 0;
        const int steps = up ? level - stored : stored - level;
        for (int i = 0; i < steps; ++i) {
            glimra::ModifyContrast(up);
            Pause();
        }
        g_level = level;
    }
    return static_cast<uint16_t>(g_level.load());
}

uint16_t CDisplayData::SetBrightness(int16_t level)
{
    // The option is read once per call, so all steps of one call drive the same controls.
    const bool colour = (GetIoHandleAddr()->options & OPTION_COLOR_DISPLAY) != 0;
    // A colour panel moves brightness and luminance together; a monochrome
    // one has only its contrast.
    auto step = [colour](int up) {
        if (colour) {
            glimra::ModifyBrightness(up);
            glimra::ModifyLuminance(up);
        } else {
            glimra::ModifyContrast(up);
        }
        Pause();
    };
    // The start is the level that SetContrast also uses: after SetContrast(40), SetBrightness(42)
    // sends two steps up.
    const int stored = g_level.load();
    if (level < kMinLevel) {
        step(0);
        g_level = kMinLevel;
    } else if (level > kMaxLevel) {
        if (colour) {
            glimra::ModifyBrightness(1);
            Pause();
        } else {
            step(1);
        }
        g_level = kMaxLevel;
    } else {
        const int up = level > stored ? 1 : 0;
        const int steps = up ? level - stored : stored - level;
        for (int i = 0; i < steps; ++i)
            step(up);
        g_level = level;
    }
    return static_cast<uint16_t>(g_level.load());
}

uint16_t CDisplayData::GetContrast() const
{
    return static_cast<uint16_t>(g_level.load());
}

uint16_t CDisplayData::GetBrightness() const
{
    return static_cast<uint16_t>(g_level.load());
}

int16_t CDisplayData::Init()
{
    // The first call finds the initial 30 and drives the panel; the 64 stored below makes later
    // calls skip this. The 69 steps block the caller for at least 4.83 seconds.
    if (g_brightnessRecord.load() < 50) {
        // Drive the panel to its top brightness from wherever it was.
        for (int i = 0; i < 65; ++i) {
            glimra::ModifyBrightness(1);
            Pause();
        }
        for (int i = 0; i < 4; ++i) {
            glimra::ModifyContrast(1);
            Pause();
        }
    }
    g_level = 35;
    g_brightnessRecord = 64;
    return 0;
}
