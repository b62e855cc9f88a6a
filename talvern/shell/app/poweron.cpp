// The power-on defaults, the wavelength table of the module's lasers, the
// power-on setting and the current trace after start-up.
#include "talvern/shell/app/otdrapp.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/overview.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/shelltext.h"
#include "talvern/shell/skeypanel.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kDefaultZoomLevel = 40535;
constexpr uint16_t kDefaultPulseWidth = 1000;           // ns
constexpr uint32_t kDefaultStop = 40000000;             // mm
constexpr uint32_t kDefaultRefIndex[2] = {147180, 147110};
constexpr uint32_t kDefaultScatter[2] = {48400, 51500};
constexpr uint32_t kDefaultSampleDistance = 4528621;    // 1/1000 mm
constexpr int32_t kDefaultEndThreshold = 5000;
constexpr uint16_t kTwoWavelengthPoints = 8839;
constexpr char kUnnamed[] = "UNNAMED.SOR";
// Where a channel's block of the module calibration keeps its scatter
// coefficient (word 12 of the block; 48000 and 51000 in the default module).
constexpr int kChannelScatterWord = 11;

}  // namespace

uint16_t COtdrApp::NominalWavelength(uint16_t w)
{
    // Tested in this order: 1641..1644 nm are 1625 nm lasers.
    if (w > 830 && w < 870)
        return 850;
    if (w > 1290 && w < 1330)
        return 1310;
    if (w > 1530 && w < 1570)
        return 1550;
    if (w > 1605 && w < 1645)
        return 1625;
    if (w > 1640 && w < 1660)
        return 1650;
    return 0;
}

void COtdrApp::FillWavelengthTable(uint32_t scatter[2])
{
    Calibration_st cal{};
    m_pHwData->GetCalibration(&cal);
    const auto wavelength = [&](int c) { return static_cast<uint16_t>(int32_t{cal.channel[c].wavelength} & 0xFFFF); };
    // A channel without a coefficient of its own takes the default of its place.
    const auto coefficient = [&](int c, int place) {
        const int32_t v = cal.channel[c].data[kChannelScatterWord];
        return v > 0 ? static_cast<uint32_t>(v) : kDefaultScatter[place];
    };
    const uint16_t w1 = wavelength(0);
    const uint16_t w2 = wavelength(1);
    m_WavelengthCount = 0;
    if (w1 != 0 && w2 != 0) {
        m_WavelengthCount = 2;
        m_CalibratedWavelength[0] = w1;
        m_CalibratedWavelength[1] = w2;
        m_NominalWavelength[0] = NominalWavelength(w1);
        m_NominalWavelength[1] = NominalWavelength(w2);
        scatter[0] = coefficient(0, 0);
        scatter[1] = coefficient(1, 1);
    } else if (w1 != 0 || w2 != 0) {
        const int c = w1 != 0 ? 0 : 1;
        m_WavelengthCount = 1;
        m_CalibratedWavelength[0] = wavelength(c);
        m_NominalWavelength[0] = NominalWavelength(wavelength(c));
        m_CalibratedWavelength[1] = 0;
        m_NominalWavelength[1] = 0;
        scatter[0] = coefficient(c, 0);
        scatter[1] = kDefaultScatter[1];
    } else {
        // No laser: the table stays empty and the bands keep what they held.
        scatter[0] = kDefaultScatter[0];
        scatter[1] = kDefaultScatter[1];
    }
}

bool COtdrApp::SlotHoldsATrace(uint16_t slot) const
{
    if (slot == 0 && m_Slot0StandIn)
        return false;
    return m_pTraceHandle->GetNumPoints(static_cast<int16_t>(slot)) != 0;
}

bool COtdrApp::CurrentSlotHoldsATrace() const
{
    return SlotHoldsATrace(m_pTraceHandle->GetCurrentTrace());
}

void COtdrApp::FlushIntoAnEmptySlot()
{
    // A trace kept in the record (a restart, a killed user interface) keeps
    // the parameters its samples were measured or loaded with; the power-on
    // values wait in the working copy for the next measurement's flush.
    if (!CurrentSlotHoldsATrace())
        m_pMeasParameters->FlushParameters();
}

void COtdrApp::PlaceReadOutsAtKeptMarkers()
{
    CTraceViewDia* view = m_pMainFrame ? m_pMainFrame->GetTraceView() : nullptr;
    if (!view || !CurrentSlotHoldsATrace())
        return;
    const auto current = static_cast<int16_t>(m_pTraceHandle->GetCurrentTrace());
    const uint16_t points = m_pTraceHandle->GetNumPoints(current);
    const uint16_t* samples = m_pTraceHandle->GetTracePointer(current);
    CMeasParameters& meas = *m_pMeasParameters;
    CLengthInfo scale;
    scale.Init(meas.GetStartValue(current), static_cast<int32_t>(meas.GetStopValue(current)), points,
               meas.GetRefIndexesPointer(current));
    // The panes hold the markers in mm; the next placing of the markers
    // takes them from there. A marker beyond the trace ends at its last
    // sample.
    int32_t mm[3];
    uint16_t level[3];
    for (int m = 0; m < 3; ++m) {
        const auto i = std::min<uint16_t>(m_MarkersAtStart[current][m], static_cast<uint16_t>(points - 1));
        mm[m] = scale.GetPositionFromIndex(i);
        level[m] = samples ? samples[i] : 0;
        if (mm[m] == CLengthInfo::kNoPosition)
            return;
    }
    CReadOutLink& readOuts = view->ReadOuts();
    readOuts.SetPositions(mm[0], mm[1], level[0], level[1]);
    readOuts.SetLossPosition(mm[2]);
    readOuts.SetReturnLossPosition(mm[2]);
}

void COtdrApp::SetPowerOnDefaults()
{
    for (int16_t slot = 0; slot < 4; ++slot) {
        Marker_st marks{};
        if (m_pMarkerData->GetMarker(&marks, slot) == 0)
            std::memcpy(m_MarkersAtStart[slot], marks.markers, sizeof m_MarkersAtStart[slot]);
    }
    // The first word of the revision text, at most 5 characters.
    char firmware[6] = {};
    const char* blank = std::strchr(kRevision, ' ');
    const std::size_t length = std::min<std::size_t>(blank ? blank - kRevision : std::strlen(kRevision), 5);
    std::memcpy(firmware, kRevision, length);
    m_pDocumentary->SetFirmwareRev(firmware);
    m_pTraceHandle->SetMacroFilePtr(nullptr);

    ioHandle_st io{};
    if (m_pIoHandle->GetIOSettings(&io, 0) == 0) {
        m_DevIniData.GetSerialInterfaceConfig(&io.rs232[0], 0);
        m_DevIniData.GetSerialInterfaceConfig(&io.rs232[1], 1);
        m_pIoHandle->SetIOSettings(&io, 0);
    }

    CDisplayData& display = *m_pDisplayData;
    display.SetDisplayMode(DISPLAY_TRACE);
    display.SetAuxiliaryWindows(1);
    int eventBar = 1;
    m_DevIniData.GetEventBarState(&eventBar);
    display.SetEventBar(eventBar);
    display.SetDottedLines(0, -1);
    display.SetABReadOut(READOUT_LOSS);
    display.SetDottedLines(0, -1);

    length_units unit = LU_KM;
    m_DevIniData.GetLengthUnit(&unit);
    m_pDeviceSettings->SetLengthUnit(unit);
    SetLengthUnitName(unit);
    m_pDeviceSettings->SetGrid(1);

    const Zooming_st zoom{0, kDefaultZoomLevel, 0, 1};
    display.SetZoomingInfo(&zoom, -1);
    m_pMarkerData->SetZoomA(&zoom, -1);
    m_pMarkerData->SetZoomB(&zoom, -1);
    m_pMarkerData->SetZoomC(&zoom, -1);
    display.SetxScaleMode(XSCALE_FULL);
    display.SetTraceColor(4, -1);
    display.SetAutoOffset(1);
    display.SetAnalysisMode(ANALYSIS_NONE);

    CMeasParameters& meas = *m_pMeasParameters;
    meas.SetPulseWidth(kDefaultPulseWidth, -1);
    meas.SetStartValue(0, -1);
    meas.SetStopValue(kDefaultStop, -1);
    meas.SetOptimization(OPT_STANDARD, -1);
    meas.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    meas.SetAutoMeasurement(AUTO_MEAS_FULL, -1);

    uint32_t scatter[2];
    FillWavelengthTable(scatter);
    meas.SetWavelength(m_NominalWavelength[0], -1);
    FlushIntoAnEmptySlot();

    const auto oneSection = [&](uint32_t refractiveIndex, uint32_t coefficient) {
        const RefIndex_st first{0, 0, refractiveIndex, coefficient, kDefaultSampleDistance};
        RefIndex_st end{};
        end.startIndex = kSectorEndMark;
        meas.SetRefIndexesStruct(&first, 0, -1);
        meas.SetRefIndexesStruct(&end, 1, -1);
    };
    oneSection(kDefaultRefIndex[0], scatter[0]);

    // A kept trace in slot 0 keeps its samples: the second wavelength's
    // count is given to an empty slot only, and start-up gives slot 0 back
    // its own count at its end.
    m_Slot0PointsAtStart = m_pTraceHandle->GetNumPoints(0);
    m_Slot0StandIn = false;
    if (m_NominalWavelength[1] != 0) {
        meas.SetWavelength(m_NominalWavelength[1], -1);
        oneSection(kDefaultRefIndex[1], scatter[1]);
        if (m_Slot0PointsAtStart == 0) {
            m_pTraceHandle->SetNumPoints(kTwoWavelengthPoints, 0);
            m_Slot0StandIn = true;
        }
        meas.SetWavelength(m_NominalWavelength[0], -1);
        FlushIntoAnEmptySlot();
    }

    for (uint16_t n : {0, 1, 2, 3, 0})
        meas.SetSampleDistance(kDefaultSampleDistance, n);

    m_pScanTrace->SetReflEventThreshold(0, -1);
    m_pScanTrace->SetNonReflEventThreshold(0, -1);
    m_pScanTrace->SetEndThreshold(kDefaultEndThreshold, -1);
}

void COtdrApp::RecallPowerOnSetting()
{
    uint32_t scatter[2];
    FillWavelengthTable(scatter);

    CTraceWnd* wnd = m_pMainFrame ? m_pMainFrame->GetTraceWnd() : nullptr;
    CMeasParameters& meas = *m_pMeasParameters;
    for (int16_t slot = 0; slot < CTraceWnd::kNumPlots; ++slot) {
        const uint16_t points = m_pTraceHandle->GetNumPoints(slot);
        if (points == 0 || !wnd)
            continue;
        CTracePlot& plot = wnd->m_plots[slot];
        plot.LengthScale().Init(meas.GetStartValue(slot), static_cast<int32_t>(meas.GetStopValue(slot)), points,
                                meas.GetRefIndexesPointer(slot));
        plot.SetShown(0);
    }
    if (wnd) {
        wnd->SetGridFlag(m_pDeviceSettings->GetGrid());
        m_pMainFrame->GetTraceView()->SetAutoOffsetFlag(m_pDisplayData->GetAutoOffset());
        m_pMainFrame->SetEventBar(m_pDisplayData->GetEventBar());
        m_pMainFrame->GetTraceLabels().SetAnalysisMarkerMode(0);
        m_pMainFrame->SetSavedAnalysisMode(0);
    }

    char name[kDevIniNameSize] = {};
    m_DevIniData.GetUserDefinedPowerOnSetting(name);
    if (std::strlen(name) < 3)
        std::strcpy(name, kDefaultSettingName);
    std::snprintf(m_PowerOnSetting, sizeof m_PowerOnSetting, "%s", name);
    {
        // A setting with a list of sections of its own also gives the
        // current trace a data spacing; a kept trace keeps the one of its
        // samples.
        const bool kept = CurrentSlotHoldsATrace();
        HwData_st hw{};
        const bool read = kept && m_pHwData->GetHwData(&hw, -1) == 0;
        const uint32_t spacing = hw.dataSpacing;
        m_MeasIniData.Recall(m_PowerOnSetting);
        if (read && m_pHwData->GetHwData(&hw, -1) == 0 && hw.dataSpacing != spacing) {
            hw.dataSpacing = spacing;
            m_pHwData->SetHwData(&hw, -1);
        }
    }
    FlushIntoAnEmptySlot();

    int count = 0;
    for (uint16_t n = 0; n < kUserKeyCount; ++n) {
        char key[kDevIniNameSize] = {};
        m_DevIniData.GetEasyModeFileName(key, n);
        if (key[0] == '\0')
            break;
        std::snprintf(m_UserKeyNames[n], kUserKeyNameSize, "%s", key);
        ++count;
    }
    if (CSKeyPanel* panel = GetSKeyPanel())
        panel->SetUserKeyCount(static_cast<uint16_t>(std::min(count + 1, kUserKeyCount)));

    SelectKeepingTheSetting(m_pMeasParameters->GetCurrentTrace());
}

void COtdrApp::SelectKeepingTheSetting(uint16_t slot)
{
    // Selecting a slot that holds a trace takes the trace's parameters into
    // the working copy; after start-up the working copy is the power-on
    // setting's, whatever trace is shown.
    MeasParameters_st setting{};
    const bool read = m_pMeasParameters->GetParameters(&setting) == 0;
    m_pTraceHandle->SetCurrentTrace(slot);
    MeasParameters_st now{};
    if (read && m_pMeasParameters->GetParameters(&now) == 0 && std::memcmp(&now, &setting, sizeof now) != 0)
        m_pMeasParameters->SetParameters(&setting);
}

void COtdrApp::InitCurrentTrace()
{
    ChooseCurrentTrace(false);
}

void COtdrApp::InitCurrentTraceAtStartUp()
{
    ChooseCurrentTrace(true);
}

void COtdrApp::ChooseCurrentTrace(bool keepTheSetting)
{
    // Only the start keeps the power-on setting in the working copy; a
    // trace chosen later (after a close) gives it its own settings, which
    // the bar shows and the next measurement takes.
    const auto select = [&](uint16_t slot) {
        if (keepTheSetting)
            SelectKeepingTheSetting(slot);
        else
            m_pTraceHandle->SetCurrentTrace(slot);
    };
    const uint16_t current = m_pTraceHandle->GetCurrentTrace();
    if (SlotHoldsATrace(current)) {
        select(current);
        return;
    }
    for (uint16_t slot = 0; slot < 4; ++slot) {
        if (SlotHoldsATrace(slot)) {
            select(slot);
            return;
        }
    }
    // At start-up an empty slot 0 may still stand in for the second
    // wavelength's sample count: its record is an earlier trace's, not the
    // setting of the next measurement, which it takes instead.
    select(0);
    if (keepTheSetting)
        FlushIntoAnEmptySlot();
    m_pDocumentary->SetFilename(kUnnamed, -1);
}
