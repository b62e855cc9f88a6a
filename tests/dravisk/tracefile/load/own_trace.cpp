/*
 * Puts one complete, known trace into the current slot through the data-model classes and returns
 * the values a test needs to compare after a load. PutOwnTrace sets the measuring parameters
 * first, because PositionOf computes the event positions from them, and then adds samples, events,
 * landmarks, thresholds, analysis results, markers and texts. ScrambleCurrentTrace puts different
 * values into the same slot, so that what a load brings back cannot be mistaken for what was there
 * before. The functions share no variables; what connects them is the state held behind the
 * data-model classes.
 */
#include "tests/dravisk/tracefile/load/own_trace.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "dravisk/analysis/defaultthresholds.h"
#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/orl.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "tests/dravisk/tracefile/load/load_fixture.h"

namespace loadtest {

namespace {

constexpr uint16_t kPoints = 2000;

// A data-model call that fails spoils the fixture: say which.
void Require(int16_t result, const char* what)
{
    if (result != 0)
        throw std::runtime_error(std::string("fixture: ") + what + " failed");
}
constexpr uint32_t kSampleDistance = 2040816;  // 1/1000 mm
constexpr uint32_t kRefractiveIndex = 146800;

// The trace's parameters must already be set, since the position comes from PositionOf. Both
// marker windows are derived from the index: 400 gives the reflex window 396, 400, 403 and the
// splice window 380, 398, 406, 430. An index below 20 would wrap around in the 16-bit casts.
EventDesc_st MakeEvent(uint16_t index, event_type type, uint32_t flags, int16_t attenuation, int16_t splice,
                       int32_t returnLoss, int32_t cumulative)
{
    EventDesc_st e{};
    e.index = index;
    e.position = PositionOf(index);
    e.type = type;
    e.flags = flags;
    e.attenuation = attenuation;
    e.spliceLoss = splice;
    e.returnLoss = returnLoss;
    e.cumulativeLoss = cumulative;
    e.reflex = {static_cast<uint16_t>(index - 4), index, static_cast<uint16_t>(index + 3)};
    e.splice = {static_cast<uint16_t>(index - 20), static_cast<uint16_t>(index - 2), static_cast<uint16_t>(index + 6),
                static_cast<uint16_t>(index + 30)};
    return e;
}

void SetGps(RefEvent_st& lm, int32_t longitude, int32_t latitude)
{
    // The coordinates go in as bytes at fixed offsets, longitude in 56 to 59 and latitude in 60 to
    // 63, so a change to the layout of RefEvent_st has to be followed here.
    std::memcpy(reinterpret_cast<char*>(&lm) + 56, &longitude, 4);
    std::memcpy(reinterpret_cast<char*>(&lm) + 60, &latitude, 4);
}

}  // namespace

// Builds a new scale on each call from what CMeasParameters holds at that moment, so the same
// index gives another position once other parameters are set. The number of points is fixed at
// kPoints, which fits the trace of PutOwnTrace but not the 1000 samples of ScrambleCurrentTrace.
int32_t PositionOf(uint16_t index)
{
    CMeasParameters params;
    CLengthInfo scale;
    scale.Init(params.GetStartValue(-1), static_cast<int32_t>(params.GetStopValue(-1)), kPoints,
               params.GetRefIndexesPointer(-1));
    return scale.GetPositionFromIndex(index);
}

// numEvents must be at least 1, because the last event is turned into the fibre end. The value 5
// selects the detailed table and the two landmarks; another count gives evenly spaced splices and
// no landmarks.
OwnTrace PutOwnTrace(analysis_mode mode, int numEvents)
{
    OwnTrace t;
    CMeasParameters params;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());

    MeasParameters_st& p = t.params;
    p.startValue = 0;
    // 2000 points times 2040816 is 4081632000, beyond a signed 32-bit value, hence the 64-bit
    // product; divided by 1000 it gives a range of 4081632 mm.
    p.stopValue = static_cast<uint32_t>(int64_t{kPoints} * kSampleDistance / 1000);
    p.pulseWidth = 100;
    p.wavelength = 1550;
    p.sectors[0] = {0, 0, kRefractiveIndex, 51500, kSampleDistance};
    p.sectors[1].startIndex = kSectorEndMark;
    p.averagingTime = 30;
    p.measState = MEAS_STATE_AVERAGING;
    p.autoMeasurement = AUTO_MEAS_MANUAL;
    p.optimization = OPT_RESOLUTION;
    // The parameters have to be in place before the first MakeEvent below, which reads them back
    // through PositionOf.
    Require(params.SetParameters(&p, slot), "params.SetParameters");
    params.UpDate();

    CHwData hwData;
    HwData_st& hw = t.hw;
    hw.laserWavelength = 1550;
    hw.averageCount = 4096;
    hw.clipLevel = 61000;
    hw.noiseFloor = 9000;
    hw.receiverBandwidth = 2;
    hw.filter = 0x000804;
    hw.measMode = MEAS_MODE_AVERAGING;
    hw.fiberType = FIBER_SINGLEMODE;
    hw.scatterFactor = 77;
    hw.dataSpacing = 0;
    hw.rlFrontConnector = 0;
    Require(hwData.SetHwData(&hw, -1), "hwData.SetHwData");
    Require(hwData.SetFirmwareRev("3.10"), "hwData.SetFirmwareRev");

    CTraceHandle trace;
    t.samples.resize(kPoints);
    // A falling line with a small ripple of 0 to 22: sample 0 is 40000, sample 1 is 40000 - 9 + 7
    // = 39998 and sample 1999 is 22018. Neighbours differ, so a shifted or cut trace does not
    // compare equal.
    for (uint16_t i = 0; i < kPoints; ++i)
        t.samples[i] = static_cast<uint16_t>(40000 - i * 9 + (i * 7919) % 23);
    Require(trace.SetTrace(t.samples.data(), kPoints, slot), "trace.SetTrace");
    trace.SetTraceType(TRACE_TYPE_MEASURED);
    t.horizontalOffset = 1234;
    trace.SetHorizontalOffset(t.horizontalOffset, -1);

    // Flags as the key events give them back, plus the maker's own.
    if (numEvents == 5) {
        t.events.push_back(MakeEvent(50, EVENT_REFLECTIVE, EVFLAG_DETECTED | EVFLAG_REFLECTIVE, 200, 300, 45000, 500));
        t.events.push_back(MakeEvent(400, EVENT_LOSS, EVFLAG_DETECTED | EVFLAG_OWN_THRESHOLDS | EVFLAG_EXTRA_1024,
                                     210, 150, 0, 1450));
        t.events.push_back(MakeEvent(900, EVENT_LOSS, EVFLAG_DETECTED | EVFLAG_MODIFIED | EVFLAG_EXTRA_512, 190,
                                     -40, 0, 1800));
        t.events.push_back(MakeEvent(1500, EVENT_REFLECTIVE,
                                     EVFLAG_DETECTED | EVFLAG_REFLECTIVE | EVFLAG_SATURATED | EVFLAG_OWN_THRESHOLDS |
                                         EVFLAG_MASKED,
                                     205, 700, 30000, 2600));
        t.events.push_back(MakeEvent(1800, EVENT_FIBER_END, EVFLAG_DETECTED | EVFLAG_REFLECTIVE | EVFLAG_FIBER_END, 0,
                                     0, 14000, 3300));
        // Own thresholds go to events 1 and 3, the two that carry EVFLAG_OWN_THRESHOLDS; the
        // entries not set here stay zero.
        t.events[1].thresholds[0] = {11, 12};
        t.events[1].thresholds[2] = {13, 14};
        t.events[3].thresholds[1] = {21, 22};
    } else {
        // Events sit at 30, 42, 54 and so on. Starting at 30 keeps index - 20 in MakeEvent from
        // wrapping, and up to 165 events stay inside the 2000 samples, the last at 1998.
        for (int i = 0; i < numEvents; ++i)
            t.events.push_back(MakeEvent(static_cast<uint16_t>(30 + 12 * i), EVENT_LOSS, EVFLAG_DETECTED, 200, 50, 0,
                                         100 * i));
        t.events.back().attenuation = 0;
        t.events.back().type = EVENT_FIBER_END;
        t.events.back().flags = EVFLAG_DETECTED | EVFLAG_FIBER_END;
    }
    CEventTable table;
    Require(table.CopyEventsToSharedMem(t.events.data(), static_cast<uint16_t>(t.events.size())), "the event table");

    // One landmark bound to event 2, one free on the file's 100 ps grid.
    CLandmarkTable landmarks;
    RefEvent_st* marks = landmarks.GetMemoryPointer(-1);
    // The whole table is cleared, not just the two entries used, so that no landmark of an earlier
    // trace remains behind the new ones.
    std::memset(static_cast<void*>(marks), 0, sizeof(RefEvent_st) * kMaxLandmarks);
    if (numEvents == 5) {
        RefEvent_st bound{};
        bound.position = t.events[2].position;
        std::strcpy(bound.text, "Manhole 7");
        std::memcpy(bound.code, "MH", 2);
        bound.eventIndex = 2;
        SetGps(bound, 123456789, 45678901);
        RefEvent_st free{};
        // 150000 steps of 100 ps at index 1.468 are 3063274 mm, inside the range of the trace. A
        // whole number of steps keeps the position from shifting when it is rounded to the file's
        // grid.
        free.position = static_cast<int32_t>(std::llround(150000.0 * 299792458.0 / (100.0 * kRefractiveIndex)));
        std::strcpy(free.text, "Road crossing");
        std::memcpy(free.code, "OT", 2);
        free.eventIndex = -1;
        t.landmarks = {bound, free};
        std::memcpy(&marks[0], &bound, sizeof bound);
        std::memcpy(&marks[1], &free, sizeof free);
    }
    landmarks.SetNumberOfLandmarks(static_cast<uint16_t>(t.landmarks.size()), -1);

    for (int i = 0; i < kNumThresholdEntries; ++i)
        t.thresholds.entries[i] = {static_cast<uint32_t>(100 + i), static_cast<uint32_t>(200 + i)};
    Require(CDefaultThresholds().SetDefaultThresholds(&t.thresholds, -1), "the default thresholds");

    COrl orl;
    for (int i = 0; i < 80; ++i)
        t.orl.parameters[i] = static_cast<uint8_t>(i * 3 + 1);
    // The three results get separate value ranges, 0 to 27, 50 to 77 and 100 to 127, so results
    // that change places show up.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 28; ++i)
            t.orl.results[r].data[i] = static_cast<uint8_t>(r * 50 + i);
    t.orl.numResults = 3;
    orl.SetOrlParameters(t.orl.parameters, slot, 0);
    orl.SetOrlResults(t.orl.results, 3, slot);

    CMarkerData markerData;
    Display_st display;
    // The settings are read first and then changed in part, so the fields not named here keep
    // their values. The documentation and the scan record below are handled the same way.
    markerData.GetDisplaySettings(&display, -1);
    display.xScaleMode = XSCALE_AROUND_A;
    display.analysisMode = mode;
    display.fileType = FILE_TYPE_TRACE;
    display.zoom = {1000000, 22000, 3, 2};
    Require(markerData.SetDisplaySettings(&display, -1), "markerData.SetDisplaySettings");
    Marker_st& m = t.markers;
    m.markers[0] = 100;
    m.markers[1] = 700;
    m.markers[2] = 1200;
    // These windows are the ones MakeEvent derives for the events at 400 and 1500.
    m.splice = {380, 398, 406, 430};
    m.reflex = {1496, 1500, 1503};
    m.zoom[0] = {200000, 21000, 5, 3};
    m.zoom[1] = {1400000, 20000, 6, 3};
    m.zoom[2] = {2400000, 19000, 7, 4};
    m.activeMarker = MRKR_B;
    m.markersShown = 1;
    Require(markerData.SetMarker(&m, -1), "markerData.SetMarker");

    CDocumentary documentary;
    Document_st doc;
    documentary.GetDocumentation(&doc, -1);
    const char* lines[5] = {"Cable 4", "Fibre 12", "Exchange North", "Cabinet 9", "J. Doe"};
    for (int i = 0; i < 5; ++i)
        std::strcpy(doc.comments[i], lines[i]);
    std::strcpy(doc.instrument, "K2650");
    std::strcpy(doc.serialNumber, "4711");
    std::strcpy(doc.moduleType, "K2652");
    std::strcpy(doc.moduleNumber, "815");
    std::strcpy(doc.dspSwRev, "1.7");
    std::strcpy(doc.calibrationDate, "2024-03-01");
    doc.timeDate = 1700000000;
    t.timeDate = doc.timeDate;
    std::strcpy(t.comment0, lines[0]);
    Require(documentary.SetDocumentation(&doc, -1), "documentary.SetDocumentation");

    CScanTrace scan;
    ScanTrace_st record;
    scan.GetScanTrace(&record, -1);
    record.reflThreshold = 40000;
    record.nonReflThreshold = 100;
    record.endThreshold = 3000;
    record.refPower = 31000;
    scan.SetScanTrace(&record, -1);
    return t;
}

// The values differ from those of PutOwnTrace on purpose: a load that leaves one of them alone is
// then noticed. Return codes are not checked here, unlike in PutOwnTrace.
void ScrambleCurrentTrace()
{
    CMeasParameters params;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    MeasParameters_st p{};
    p.stopValue = 5000000;
    p.pulseWidth = 1000;
    p.wavelength = 1310;
    // The sector agrees with the rest of the trace: 1000 samples of 5000 mm make up the stop value
    // of 5000000.
    p.sectors[0] = {0, 0, 146500, 48400, 5000000};
    p.sectors[1].startIndex = kSectorEndMark;
    params.SetParameters(&p, slot);
    params.UpDate();
    std::vector<uint16_t> other(1000, 123);
    CTraceHandle().SetTrace(other.data(), 1000, slot);
    CTraceHandle().SetHorizontalOffset(0, -1);
    CEventTable table;
    table.RemoveOldEventTable();
    table.SetNumberOfEvents(0, -1);
    CLandmarkTable().SetNumberOfLandmarks(0, -1);
    const DefaultThresholds_st none{};
    CDefaultThresholds().SetDefaultThresholds(&none, -1);
    COrl orl;
    const uint8_t zeros[80] = {};
    orl.SetOrlParameters(zeros, slot, 0);
    Marker_st m{};
    CMarkerData().SetMarker(&m, -1);
    HwData_st hw{};
    CHwData().SetHwData(&hw, -1);
}

}  // namespace loadtest
