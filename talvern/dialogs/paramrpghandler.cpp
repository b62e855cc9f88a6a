#include "talvern/dialogs/paramrpghandler.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "talvern/phraseids.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/parambarops.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"
#include "talvern/shell/uiclock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

IMPLEMENT_DYNAMIC(CParamRPGHandler, CRPGHandler)

namespace paramknob {

namespace {

struct RangeRow {
    float limit;
    float step;
};
constexpr RangeRow kRangeSteps[] = {{10, 1}, {20, 2}, {50, 5}, {200, 10}, {500, 10}, {10000, 10}};

struct GridRow {
    int16_t limit;
    int16_t step;
};
// The last limit is 32767: its grid is 32767 - 10k (507, 517, ... but not 497).
constexpr GridRow kGrid[] = {{10, 1}, {20, 2}, {50, 5}, {200, 10}, {500, 10}, {32767, 10}};

struct AveragingRow {
    int32_t limit;
    int16_t step;
};
constexpr AveragingRow kAveragingSteps[] = {{20, 5}, {60, 10}, {600, 30}, {2147483647, 60}};

// Towards zero, into 16 bits: values beyond either end stop there.
int16_t Truncate16(float value)
{
    if (!(value == value))
        return 0;
    return static_cast<int16_t>(std::clamp(std::trunc(value), -32768.0f, 32767.0f));
}

constexpr float kFiveKm = 5000000.0f;   // mm
constexpr int32_t kFarStart = 50000000;   // mm: from here the span is at least 5 km

}  // namespace

Limits LimitsFor(float unitFactor)
{
    auto unit = [unitFactor](float km) { return km * 1000000.0f / unitFactor; };
    return {unit(0.0f), unit(495.0f), unit(1.0f), unit(500.0f)};
}

float GetRangeStep(float value, int16_t direction)
{
    const int16_t v = Truncate16(value);
    for (const RangeRow& r : kRangeSteps) {
        if (direction >= 1 ? r.limit > v : r.limit >= v)
            return r.step;
    }
    return kRangeSteps[std::size(kRangeSteps) - 1].step;
}

float SnapToRangeGrid(float value)
{
    const int16_t v = Truncate16(value);
    const GridRow* row = &kGrid[std::size(kGrid) - 1];
    for (const GridRow& r : kGrid) {
        if (r.limit > v) {
            row = &r;
            break;
        }
    }
    const int32_t L = row->limit;
    const int32_t s = row->step;
    return static_cast<float>(L + ((int32_t{v} - L) / s) * s);
}

int32_t GetAveragingStep(int32_t seconds)
{
    for (const AveragingRow& r : kAveragingSteps)
        if (r.limit > seconds)
            return r.step;
    return kAveragingSteps[std::size(kAveragingSteps) - 1].step;
}

Range NextStart(float start, float span, int32_t storedStartMm, int16_t turn, const Limits& limits, float unitFactor)
{
    const bool up = turn > 0;
    const float step = GetRangeStep(start, up ? int16_t{1} : int16_t{0});
    start = SnapToRangeGrid(up ? start + step : start - step);
    const float fiveKm = kFiveKm / unitFactor;
    if (storedStartMm >= kFarStart && span < fiveKm)
        span = fiveKm;
    if (start < limits.minStart)
        start = limits.minStart;
    else if (start > limits.maxStart)
        start = limits.maxStart;
    else if (start + span >= limits.maxStop)
        start = limits.maxStop - span;
    return {start, span};
}

float NextSpan(float start, float span, int32_t storedStartMm, int16_t turn, const Limits& limits, float unitFactor)
{
    const bool up = turn > 0;
    const float step = GetRangeStep(span, up ? int16_t{1} : int16_t{0});
    span = SnapToRangeGrid(up ? span + step : span - step);
    if (span < limits.minSpan)
        span = limits.minSpan;
    else if (start + span > limits.maxStop)
        span = limits.maxStop - start;
    const float fiveKm = kFiveKm / unitFactor;
    if (storedStartMm >= kFarStart && span < fiveKm)
        span = fiveKm;
    return span;
}

int16_t NextPulseIndex(int16_t index, int16_t steps, int16_t last)
{
    return static_cast<int16_t>(std::clamp<int32_t>(int32_t{index} + steps, 0, std::max<int32_t>(last, 0)));
}

uint16_t NextWavelength(uint16_t current, uint16_t first, uint16_t second)
{
    // Away from the first (by more than the lasers' tolerance) means on the
    // second, whichever of the two is the longer.
    if (std::abs(int32_t{current} - int32_t{first}) > 20)
        return first;
    return second != 0 ? second : first;
}

int32_t NextAveragingTime(int32_t seconds, int16_t count)
{
    const int64_t next = int64_t{seconds} + int64_t{count} * GetAveragingStep(seconds);
    return static_cast<int32_t>(std::clamp<int64_t>(next, 0, kMaxAveragingTime));
}

}  // namespace paramknob

namespace {

constexpr int32_t kWaitMeasStop = 4;

// A position in the unit to whole millimetres, towards zero.
int32_t ToStartMm(float units, float factor)
{
    return static_cast<int32_t>(std::clamp(std::trunc(static_cast<double>(units * factor)), -2147483648.0, 2147483647.0));
}

uint32_t ToStopMm(float units, float factor)
{
    return static_cast<uint32_t>(std::clamp(std::trunc(static_cast<double>(units * factor)), 0.0, 4294967295.0));
}

CParamBarOps* Bar()
{
    CShellApp* app = GetShellApp();
    return app ? app->GetParamBar() : nullptr;
}

}  // namespace

CParamRPGHandler::CParamRPGHandler()
{
    m_unitFactor = GetLengthUnitMillimetres();
    m_limits = paramknob::LimitsFor(m_unitFactor);
    // The hardware's own count (at most 20) bounds the index, not the room.
    const uint16_t count = CHwData().GetHwPulseWidths(m_pulseWidths);
    m_lastPulseIndex = static_cast<int16_t>(std::min<int>(count, kPulseListSize) - 1);
    CMeasParameters params;
    m_pulseWidth = params.GetPulseWidth(-1);
    m_pulseIndex = FindPulseIndex(m_pulseWidth);
    m_start = static_cast<float>(params.GetStartValue(-1)) / m_unitFactor;
    m_span = static_cast<float>(params.GetStopValue(-1)) / m_unitFactor - m_start;
    m_wavelength = params.GetWavelength(-1);
    m_averagingTime = params.GetAveragingTime();
}

CParamRPGHandler::~CParamRPGHandler()
{
    if (CShellApp* app = GetShellApp())
        app->m_ParameterSelection = kNone;
    if (CParamBarOps* bar = Bar())
        bar->DeselectField();
}

int16_t CParamRPGHandler::FindPulseIndex(uint16_t width) const
{
    for (int16_t i = 0; i <= m_lastPulseIndex; ++i)
        if (m_pulseWidths[i] == width)
            return i;
    return 0;
}

void CParamRPGHandler::Turn(int16_t count)
{
    CShellApp* app = GetShellApp();
    const int32_t selected = app ? app->m_ParameterSelection : kNone;
    if (selected == kNone) {
        CRPGHandler::Turn(count);   // the trace view's cursor
        return;
    }
    switch (selected) {
    case kStart: ChangeStart(count); break;
    case kSpan: ChangeSpan(count); break;
    case kPulseWidth: ChangePulseWidth(count); break;
    case kWavelength: ToggleWavelength(count); break;
    case kAveragingTime: ChangeAveragingTime(count); break;
    default: break;
    }
    app->AcknowledgeKnob();
}

void CParamRPGHandler::Push()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->AcknowledgeKnob();
    if (CParamBarOps* bar = Bar())
        bar->DeselectField();
    if (app->m_ParameterSelection != kNone) {
        app->m_ParameterSelection = kNone;
        app->m_DialogStack.Pop(1);   // deletes this handler
        return;
    }
    app->m_ParameterSelection = kNone;
}

void CParamRPGHandler::Pause(int ms)
{
    if (CShellApp* app = GetShellApp())
        app->Clock().Pause(std::chrono::milliseconds(ms));
}

bool CParamRPGHandler::StopForChange(bool wavelength)
{
    CMeasParameters params;
    if (!params.MeasurementStarted())
        return false;
    const meas_state state = params.GetMeasurementState(-1);
    if (state != MEAS_STATE_REFRESH && state != MEAS_STATE_REFLECTANCE && !(wavelength && state == MEAS_STATE_CW))
        return false;
    params.StopMeasurement();
    Pause(kStopPause);
    CCommunicate().StopScan();
    return true;
}

void CParamRPGHandler::RestartOrHint(bool stopped, Editor editor)
{
    CShellApp* app = GetShellApp();
    if (!stopped) {
        if (app && app->GetMessageLine())
            app->GetMessageLine()->AddMessage(phrase::kHintNewParameters);
        return;
    }
    CMeasParameters params;
    if (editor != Editor::Wavelength) {
        uint16_t minimum = 0, width = 0;
        CHKeyHandler* keys = app ? app->m_pCurrentHKeyHandler : nullptr;
        const int16_t check = keys ? keys->CheckPulseWidth(&minimum, &width) : 0;
        if (check == -1)
            return;   // refused, its error reported: the measurement stays stopped
        if (check != 0 && width != 0) {
            GenerateError(phrase::kErrPulseWidth);
            params.SetPulseWidth(width, -1);
        }
    }
    Pause(kStartPause);
    params.StartMeasurement();
    // The stop was this editor's: the main loop must not take it as the
    // measurement's end.
    if (editor != Editor::Range && app)
        app->ResetWaitEvent(kWaitMeasStop);
    CCommunicate().StopScan();
    if (app)
        app->m_TraceDataCount = 0;
    Pause(kStopPause);
}

void CParamRPGHandler::ChangeStart(int16_t count)
{
    const bool stopped = StopForChange(false);
    CMeasParameters params;
    const int32_t stored = params.GetStartValue(-1);
    const paramknob::Range r = paramknob::NextStart(static_cast<float>(stored) / m_unitFactor, m_span, stored, count,
                                                    m_limits, m_unitFactor);
    m_start = r.start;
    m_span = r.span;
    const int32_t startMm = ToStartMm(m_start, m_unitFactor);
    const uint32_t stopMm = ToStopMm(m_start + m_span, m_unitFactor);
    params.SetStartValue(startMm, -1);
    params.SetStopValue(stopMm, -1);
    if (CParamBarOps* bar = Bar())
        bar->SetRangeFields(startMm, stopMm);
    if (params.GetAutoMeasurement(-1) == AUTO_MEAS_FULL)
        params.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    RestartOrHint(stopped, Editor::Range);
}

void CParamRPGHandler::ChangeSpan(int16_t count)
{
    const bool stopped = StopForChange(false);
    CMeasParameters params;
    const float span = static_cast<float>(params.GetStopValue(-1)) / m_unitFactor - m_start;
    m_span = paramknob::NextSpan(m_start, span, params.GetStartValue(-1), count, m_limits, m_unitFactor);
    const uint32_t stopMm = ToStopMm(m_start + m_span, m_unitFactor);
    params.SetStopValue(stopMm, -1);
    if (CParamBarOps* bar = Bar())
        bar->SetRangeFields(params.GetStartValue(-1), stopMm);
    if (params.GetAutoMeasurement(-1) == AUTO_MEAS_FULL)
        params.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    RestartOrHint(stopped, Editor::Range);
}

void CParamRPGHandler::ChangePulseWidth(int16_t count)
{
    const bool stopped = StopForChange(false);
    CMeasParameters params;
    m_pulseWidth = params.GetPulseWidth(-1);
    m_pulseIndex = paramknob::NextPulseIndex(FindPulseIndex(m_pulseWidth), count, m_lastPulseIndex);
    // Without a list there is no width to choose.
    if (m_lastPulseIndex >= 0) {
        m_pulseWidth = m_pulseWidths[m_pulseIndex];
        params.SetPulseWidth(m_pulseWidth, -1);
    }
    if (params.GetAutoMeasurement(-1) != AUTO_MEAS_MANUAL)
        params.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    RestartOrHint(stopped, Editor::PulseWidth);
}

void CParamRPGHandler::ToggleWavelength(int16_t)
{
    CShellApp* app = GetShellApp();
    if (!app || app->m_WavelengthCount < 2)
        return;
    const bool stopped = StopForChange(true);
    CMeasParameters params;
    m_wavelength =
        paramknob::NextWavelength(params.GetWavelength(-1), app->m_CalibratedWavelength[0], app->m_CalibratedWavelength[1]);
    params.SetWavelength(m_wavelength, -1);
    RefIndex_st second{};
    params.GetRefIndexesStruct(&second, 1, -1);
    if (second.startIndex != kSectorEndMark && params.GetStartValue(-1) != 0)
        params.SetStartValue(0, -1);
    RestartOrHint(stopped, Editor::Wavelength);
}

void CParamRPGHandler::ChangeAveragingTime(int16_t count)
{
    m_averagingTime = paramknob::NextAveragingTime(m_averagingTime, count);
    CMeasParameters().SetAveragingTime(static_cast<uint16_t>(m_averagingTime));
    CShellApp* app = GetShellApp();
    if (app && app->GetMessageLine())
        app->GetMessageLine()->AddMessage(phrase::kHintNewParameters);
}
