// The shared record is a file format and the message objects are read by
// outside programs: every field must sit at its fixed offset with its width.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <new>
#include <utility>

#include <gtest/gtest.h>

#include "dravisk/model/structs.h"

namespace {

// One field to check: where the compiler put it, and where the fixed layout wants it. The first
// pair is computed by FIELD, the second is written out by hand in the tables, so a change to a
// struct cannot move both.
struct FieldCase {
    // Type and member path as text, such as "SharedMemory_st.slot[0].events", used to name the
    // field in a failure.
    const char* name;
    size_t offset;
    size_t width;
    size_t expectedOffset;
    size_t expectedWidth;
};

// The member may be a path with indices and nested fields. declval stands in for an object inside
// sizeof, which is not evaluated, so no record of this size has to be created just to measure one
// member.
#define FIELD(type, member, off, width) \
    FieldCase{#type "." #member, offsetof(type, member), \
              sizeof(std::declval<type&>().member), (off), (width)}

// Checks a half-open range: end is one past the last case and is not read.
void CheckFields(const FieldCase* begin, const FieldCase* end)
{
    for (const FieldCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        // EXPECT lets the loop go on after a mismatch. When one field grows, the fields behind it
        // are listed as well, and the first one reported is the place to look at.
        EXPECT_EQ(c->offset, c->expectedOffset);
        EXPECT_EQ(c->width, c->expectedWidth);
    }
}

// Takes the number of cases from the array type, so rows can be added to a table without keeping a
// count in step.
template <size_t N>
void CheckFields(const FieldCase (&cases)[N])
{
    // Two arguments select the pointer version above, so this does not call itself.
    CheckFields(cases, cases + N);
}

// Size of one trace slot: the last block starts at 53,464 and takes 2,882 bytes. The size is 2 mod
// 4, so slots 1 and 3 start off a four-byte boundary and the record depends on packed structs.
constexpr size_t kSlot = 56346;

// Slot 0 is checked block by block, and each block starts where the one before ends: 380 + 24 =
// 404, 404 + 52 = 456, and so on up to the slot size. The other slots are checked by their start,
// with a few deep fields of slot 3 to show that the inner offsets repeat there.
TEST(SharedRecordLayout, TraceSlots)
{
    // Second elements such as events[1] are listed to fix the stride of an array, which its total
    // width alone does not show. 12,800 bytes of 64 give room for 200 events, and 6,800 bytes of
    // 68 for 100 landmarks.
    const FieldCase cases[] = {
        FIELD(SharedMemory_st, slot[0], 0, kSlot),
        FIELD(SharedMemory_st, slot[1], kSlot, kSlot),
        FIELD(SharedMemory_st, slot[2], 2 * kSlot, kSlot),
        FIELD(SharedMemory_st, slot[3], 3 * kSlot, kSlot),
        FIELD(SharedMemory_st, slot[0].measParams, 0, 380),
        FIELD(SharedMemory_st, slot[0].display, 380, 24),
        FIELD(SharedMemory_st, slot[0].display.zoom, 394, 10),
        FIELD(SharedMemory_st, slot[0].marker, 404, 52),
        FIELD(SharedMemory_st, slot[0].marker.zoom[0], 424, 10),
        FIELD(SharedMemory_st, slot[0].marker.zoom[1], 434, 10),
        FIELD(SharedMemory_st, slot[0].marker.zoom[2], 444, 10),
        FIELD(SharedMemory_st, slot[0].hwData, 456, 40),
        FIELD(SharedMemory_st, slot[0].document, 496, 488),
        FIELD(SharedMemory_st, slot[0].document.fileName, 500, 50),
        FIELD(SharedMemory_st, slot[0].document.labels, 810, 80),
        FIELD(SharedMemory_st, slot[0].document.instrument, 890, 22),
        FIELD(SharedMemory_st, slot[0].document.dspSwRev, 972, 12),  // ends at 983
        FIELD(SharedMemory_st, slot[0].events, 984, 12800),
        FIELD(SharedMemory_st, slot[0].events[1], 984 + 64, 64),
        FIELD(SharedMemory_st, slot[0].landmarks, 13784, 6800),
        FIELD(SharedMemory_st, slot[0].landmarks[1], 13784 + 68, 68),
        FIELD(SharedMemory_st, slot[0].header, 20584, 22),
        FIELD(SharedMemory_st, slot[0].samples, 20606, 32768),
        FIELD(SharedMemory_st, slot[0].scan, 53374, 34),
        FIELD(SharedMemory_st, slot[0].scan.evTabState, 53406, 2),
        FIELD(SharedMemory_st, slot[0].special, 53408, 16),
        FIELD(SharedMemory_st, slot[0].special.horizontalOffset, 53416, 4),
        FIELD(SharedMemory_st, slot[0].special.word12, 53420, 2),
        FIELD(SharedMemory_st, slot[0].special.word14, 53422, 2),
        FIELD(SharedMemory_st, slot[0].thresholds, 53424, 40),
        FIELD(SharedMemory_st, slot[0].orl, 53464, 2882),
        // the same places in the last slot, which starts at an address 2 mod 4
        FIELD(SharedMemory_st, slot[3].marker.zoom[2], 3 * kSlot + 444, 10),
        FIELD(SharedMemory_st, slot[3].scan.evTabState, 3 * kSlot + 53406, 2),
        FIELD(SharedMemory_st, slot[3].orl.numResults, 3 * kSlot + 53464 + 2880, 2),
    };
    CheckFields(cases);
    // Start plus size of the last slot, so bytes added behind its last field would show here. 4 *
    // 56,346 = 225,384.
    EXPECT_EQ(offsetof(SharedMemory_st, slot[3]) + kSlot, 225384u);  // slot 3 ends where the global area starts
}

// Covers what follows the four slots and exists once for all traces. The listed blocks touch each
// other without a gap, so a new field can only take the room of a reserved one; anywhere else it
// would move all that follows.
TEST(SharedRecordLayout, GlobalArea)
{
    // Offsets inside blocks are absolute here. For directMode the sum is 261,696 for hwInternal,
    // 736 for dspRam and 108 for the field, which gives 262,540; the other two parts are checked
    // in the hardware test.
    const FieldCase cases[] = {
        FIELD(SharedMemory_st, secondSamples, 225384, 32768),
        FIELD(SharedMemory_st, workParams, 258152, 380),
        FIELD(SharedMemory_st, savedSectors, 258532, 720),
        FIELD(SharedMemory_st, savedSectors[1], 258892, 360),
        FIELD(SharedMemory_st, deviceSettings, 259252, 6),
        FIELD(SharedMemory_st, miniHw, 259258, 200),
        FIELD(SharedMemory_st, miniHw[3], 259258 + 150, 50),
        FIELD(SharedMemory_st, miniParams, 259458, 1528),
        FIELD(SharedMemory_st, miniParams[3], 259458 + 3 * 382, 382),
        FIELD(SharedMemory_st, io, 260986, 710),
        FIELD(SharedMemory_st, io.options, 261499, 1),
        FIELD(SharedMemory_st, io.qmibAddress, 261500, 2),
        FIELD(SharedMemory_st, io.rs232[0], 261680, 8),
        FIELD(SharedMemory_st, io.rs232[1], 261688, 8),
        FIELD(SharedMemory_st, hwInternal, 261696, 1090),
        FIELD(SharedMemory_st, hwInternal.dspRam.directMode, 262540, 4),  // continue-measurement flag
        FIELD(SharedMemory_st, hwInternal.info, 262692, 94),
        FIELD(SharedMemory_st, printer, 262786, 74),
        FIELD(SharedMemory_st, currentTrace, 262860, 2),
        FIELD(SharedMemory_st, traceValid, 262862, 2),
        FIELD(SharedMemory_st, measStarted, 262864, 2),
        FIELD(SharedMemory_st, rlTable, 262866, 520),
        FIELD(SharedMemory_st, rlTable.entries, 262868, 516),
        FIELD(SharedMemory_st, errorNumber, 263386, 2),
        FIELD(SharedMemory_st, macroFile, 263388, 4),
        FIELD(SharedMemory_st, numModules, 263392, 2),
        FIELD(SharedMemory_st, messageId, 263394, 2),
        FIELD(SharedMemory_st, hwStatus, 263396, 2),
        FIELD(SharedMemory_st, reserved263398, 263398, 2),
        FIELD(SharedMemory_st, registry, 263400, 552),
        // kind k, slot i at 263,400 + 24k + 4i
        FIELD(SharedMemory_st, registry[1][0], 263400 + 24, 4),
        FIELD(SharedMemory_st, registry[22][5], 263400 + 24 * 22 + 4 * 5, 4),
        FIELD(SharedMemory_st, reserved263952, 263952, 192),
    };
    CheckFields(cases);
    // The last reserved block starts at 263,952 and takes 192 bytes, which gives this size. The
    // offsets alone would not notice something added after it.
    EXPECT_EQ(sizeof(SharedMemory_st), 264144u);
}

// MeasParameters_st and MiniParameters_st agree in their first 374 bytes and part after
// averagingTime: the first goes on with single bytes, the second with two-byte fields.
// autoMeasurement is therefore at 375 in one and at 378 in the other, and a raw copy between them
// holds only up to 374.
TEST(SharedRecordLayout, MeasurementParameters)
{
    // RefIndex_st puts the four-byte startPosition at offset 2. Natural alignment would move it to
    // 4, so this row fails first if the packing is lost.
    const FieldCase cases[] = {
        FIELD(MeasParameters_st, startValue, 0, 4),
        FIELD(MeasParameters_st, stopValue, 4, 4),
        FIELD(MeasParameters_st, pulseWidth, 8, 2),
        FIELD(MeasParameters_st, wavelength, 10, 2),
        FIELD(MeasParameters_st, sectors, 12, 360),
        FIELD(MeasParameters_st, averagingTime, 372, 2),
        FIELD(MeasParameters_st, measState, 374, 1),
        FIELD(MeasParameters_st, autoMeasurement, 375, 1),
        FIELD(MeasParameters_st, optimization, 376, 1),
        FIELD(MeasParameters_st, logDataOffset, 377, 1),
        FIELD(MeasParameters_st, masking, 378, 1),
        FIELD(MeasParameters_st, reserved379, 379, 1),
        FIELD(RefIndex_st, startIndex, 0, 2),
        FIELD(RefIndex_st, startPosition, 2, 4),
        FIELD(RefIndex_st, refractiveIndex, 6, 4),
        FIELD(RefIndex_st, scatterCoefficient, 10, 4),
        FIELD(RefIndex_st, sampleDistance, 14, 4),
        FIELD(MiniParameters_st, startValue, 0, 4),
        FIELD(MiniParameters_st, stopValue, 4, 4),
        FIELD(MiniParameters_st, pulseWidth, 8, 2),
        FIELD(MiniParameters_st, wavelength, 10, 2),
        FIELD(MiniParameters_st, sectors, 12, 360),
        FIELD(MiniParameters_st, averagingTime, 372, 2),
        FIELD(MiniParameters_st, numPoints, 374, 2),
        FIELD(MiniParameters_st, measMode, 376, 2),
        FIELD(MiniParameters_st, autoMeasurement, 378, 1),
        FIELD(MiniParameters_st, optimization, 379, 1),
        FIELD(MiniParameters_st, masking, 380, 1),
    };
    // Offsets here count from the start of each struct. Together with the slot test this separates
    // two kinds of failure: a field that moved inside its struct, and a struct that moved inside
    // the record.
    CheckFields(cases);
}

// These structs nest: Zooming_st takes ten bytes and occurs once in Display_st and three times in
// Marker_st, so a change to it moves fields in both and shifts the rest of the slot.
TEST(SharedRecordLayout, DisplayAndMarkers)
{
    // Display_st ends with the zoom block, 14 + 10 = 24 bytes. Marker_st adds up as 6 for the
    // markers, 8 for splice, 6 for reflex, 30 for three zooms and 2 single bytes, which gives the
    // 52 bytes it has in the slot.
    const FieldCase cases[] = {
        FIELD(Display_st, xScaleMode, 0, 1),
        FIELD(Display_st, abReadout, 1, 1),
        FIELD(Display_st, displayMode, 2, 1),
        FIELD(Display_st, analysisMode, 3, 1),
        FIELD(Display_st, dottedLines, 4, 1),
        FIELD(Display_st, autoOffset, 5, 1),
        FIELD(Display_st, reserved6, 6, 1),
        FIELD(Display_st, auxiliaryWindows, 7, 1),
        FIELD(Display_st, flags, 8, 1),
        FIELD(Display_st, fileType, 9, 1),
        FIELD(Display_st, numMasks, 10, 2),
        FIELD(Display_st, traceColor, 12, 2),
        FIELD(Display_st, zoom, 14, 10),
        FIELD(Zooming_st, centre, 0, 4),
        FIELD(Zooming_st, verticalLevel, 4, 2),
        FIELD(Zooming_st, horizontalStep, 6, 2),
        FIELD(Zooming_st, verticalStep, 8, 2),
        FIELD(Marker_st, markers[0], 0, 2),
        FIELD(Marker_st, markers[1], 2, 2),
        FIELD(Marker_st, markers[2], 4, 2),
        FIELD(Marker_st, splice, 6, 8),
        FIELD(Marker_st, splice.afterEnd, 12, 2),
        FIELD(Marker_st, reflex, 14, 6),
        FIELD(Marker_st, reflex.peak, 18, 2),
        FIELD(Marker_st, zoom[0], 20, 10),
        FIELD(Marker_st, zoom[1], 30, 10),
        FIELD(Marker_st, zoom[2], 40, 10),
        FIELD(Marker_st, activeMarker, 50, 1),
        FIELD(Marker_st, markersShown, 51, 1),
        FIELD(SpliceMarker_st, beforeStart, 0, 2),
        FIELD(SpliceMarker_st, beforeEnd, 2, 2),
        FIELD(SpliceMarker_st, afterStart, 4, 2),
        FIELD(SpliceMarker_st, afterEnd, 6, 2),
        FIELD(ReflexMarker_st, start, 0, 2),
        FIELD(ReflexMarker_st, end, 2, 2),
        FIELD(ReflexMarker_st, peak, 4, 2),
    };
    CheckFields(cases);
}

// The texts are arrays of fixed width, so lengthening one moves every text behind it and changes
// the slot size. The seven texts from instrument to dspSwRev have the same order and widths as
// those in the hardware info block, 94 bytes in both.
TEST(SharedRecordLayout, DocumentTexts)
{
    // Row 4 is the last of the comments and of the labels. 104 + 4 * 42 = 272, and 42 more bytes
    // end at 314, exactly where the labels begin; the labels end at 394 in the same way.
    const FieldCase cases[] = {
        FIELD(Document_st, timeDate, 0, 4),
        FIELD(Document_st, fileName, 4, 50),
        FIELD(Document_st, defaultFileName, 54, 50),
        FIELD(Document_st, comments, 104, 210),
        FIELD(Document_st, comments[4], 104 + 4 * 42, 42),
        FIELD(Document_st, labels, 314, 80),
        FIELD(Document_st, labels[4], 314 + 4 * 16, 16),
        FIELD(Document_st, instrument, 394, 22),
        FIELD(Document_st, serialNumber, 416, 16),
        FIELD(Document_st, calibrationDate, 432, 12),
        FIELD(Document_st, moduleType, 444, 12),
        FIELD(Document_st, moduleNumber, 456, 12),
        FIELD(Document_st, firmwareRev, 468, 8),
        FIELD(Document_st, dspSwRev, 476, 12),
    };
    CheckFields(cases);
}

// An event takes 64 bytes and a landmark 68, and the table sizes of a slot rest on these numbers.
// The event holds reflex before splice, while Marker_st holds splice before reflex, so the two
// marker groups cannot be copied between them as one piece.
TEST(SharedRecordLayout, EventsLandmarksAndHeader)
{
    // In the event, type is four bytes wide at offset 18, which needs packing. The trace header
    // has two bytes at 10 and two at 14 that no row names; the rows at 12 and 16 still fix the
    // room they take.
    const FieldCase cases[] = {
        FIELD(EventDesc_st, position, 0, 4),
        FIELD(EventDesc_st, index, 4, 2),
        FIELD(EventDesc_st, attenuation, 6, 2),
        FIELD(EventDesc_st, cumulativeLoss, 8, 4),
        FIELD(EventDesc_st, returnLoss, 12, 4),
        FIELD(EventDesc_st, spliceLoss, 16, 2),
        FIELD(EventDesc_st, type, 18, 4),
        FIELD(EventDesc_st, reflex.start, 22, 2),
        FIELD(EventDesc_st, reflex.end, 24, 2),
        FIELD(EventDesc_st, reflex.peak, 26, 2),
        FIELD(EventDesc_st, splice.beforeStart, 28, 2),
        FIELD(EventDesc_st, splice.beforeEnd, 30, 2),
        FIELD(EventDesc_st, splice.afterStart, 32, 2),
        FIELD(EventDesc_st, splice.afterEnd, 34, 2),
        FIELD(EventDesc_st, thresholds[0], 36, 8),
        FIELD(EventDesc_st, thresholds[1], 44, 8),
        FIELD(EventDesc_st, thresholds[2], 52, 8),
        FIELD(EventDesc_st, flags, 60, 4),
        FIELD(ThresholdEntry_st, value0, 0, 4),
        FIELD(ThresholdEntry_st, value1, 4, 4),
        FIELD(DefaultThresholds_st, entries[4], 32, 8),
        FIELD(RefEvent_st, position, 0, 4),
        FIELD(RefEvent_st, text, 4, 60),
        FIELD(RefEvent_st, code, 64, 2),
        FIELD(RefEvent_st, eventIndex, 66, 2),
        FIELD(TraceHandle_st, traceType, 0, 2),
        FIELD(TraceHandle_st, saved, 2, 2),
        FIELD(TraceHandle_st, numPoints, 4, 2),
        FIELD(TraceHandle_st, currentEvent, 6, 2),
        FIELD(TraceHandle_st, numEvents, 8, 2),
        FIELD(TraceHandle_st, numLandmarks, 12, 2),
        FIELD(TraceHandle_st, verticalOffset, 16, 2),
        FIELD(TraceHandle_st, horizontalOffset, 18, 4),
        FIELD(CombiTable_st, eventIndex, 0, 2),
        FIELD(CombiTable_st, landmarkIndex, 2, 2),
    };
    CheckFields(cases);
}

// The scan block ends with evTabState at 32, which gives its 34 bytes. The ORL area keeps the
// number of results behind the results, not in front, so its place depends on the room for all 100
// of them.
TEST(SharedRecordLayout, ScanThresholdsAndReturnLoss)
{
    // results[99] starts at 80 + 99 * 28 = 2,852 and ends at 2,880, where numResults follows. The
    // return loss entries end at 518, while the table takes 520 bytes in the record, so its last
    // two bytes are not named here.
    const FieldCase cases[] = {
        FIELD(ScanTrace_st, reflThreshold, 0, 4),
        FIELD(ScanTrace_st, nonReflThreshold, 4, 4),
        FIELD(ScanTrace_st, refPower, 8, 2),
        FIELD(ScanTrace_st, running, 10, 2),
        FIELD(ScanTrace_st, fcThreshold, 12, 4),
        FIELD(ScanTrace_st, endThreshold, 16, 4),
        FIELD(ScanTrace_st, totalInsLoss, 20, 4),
        FIELD(ScanTrace_st, totalReturnLoss, 24, 4),
        FIELD(ScanTrace_st, totalLength, 28, 4),
        FIELD(ScanTrace_st, evTabState, 32, 2),
        FIELD(OrlArea_st, parameters, 0, 80),
        FIELD(OrlArea_st, results, 80, 2800),
        FIELD(OrlArea_st, results[99], 80 + 99 * 28, 28),
        FIELD(OrlArea_st, numResults, 2880, 2),
        FIELD(ReturnLossTable_st, count, 0, 2),
        FIELD(ReturnLossTable_st, entries[128][1], 2 + 128 * 4 + 2, 2),  // word 258, the last of 259
    };
    CheckFields(cases);
}

// Hardware fields are checked twice, once by their path through HwInternalData_st and once within
// their own struct. filter, for example, is at 792 from the outside and at 56 in Set_DSP_RAM_st,
// with 736 for the block in between. If only the outer row fails, a block has moved; if both fail,
// the field has.
TEST(SharedRecordLayout, HardwareRecords)
{
    // HwData_st and MiniHw_st share names but not places: averageCount has two bytes in the first
    // and four in the second, so clipLevel is at 4 in one and at 6 in the other. Values have to be
    // carried over field by field, with an eye on the width.
    const FieldCase cases[] = {
        FIELD(HwData_st, laserWavelength, 0, 2),
        FIELD(HwData_st, averageCount, 2, 2),
        FIELD(HwData_st, clipLevel, 4, 2),
        FIELD(HwData_st, noiseFloor, 6, 2),
        FIELD(HwData_st, lastEvent, 8, 2),
        FIELD(HwData_st, receiverBandwidth, 10, 2),
        FIELD(HwData_st, measTime, 12, 2),
        FIELD(HwData_st, filter, 14, 4),
        FIELD(HwData_st, displayUpdateTime, 18, 2),
        FIELD(HwData_st, measMode, 20, 2),
        FIELD(HwData_st, fiberType, 22, 1),
        FIELD(HwData_st, scatterFactor, 24, 4),
        FIELD(HwData_st, dataSpacing, 28, 4),
        FIELD(HwData_st, stitchIndex, 32, 2),
        FIELD(HwData_st, rlFrontConnector, 34, 2),
        FIELD(HwData_st, reserved36, 36, 4),
        FIELD(MiniHw_st, wavelength, 0, 2),
        FIELD(MiniHw_st, averageCount, 2, 4),
        FIELD(MiniHw_st, clipLevel, 6, 2),
        FIELD(MiniHw_st, noiseFloor, 8, 2),
        FIELD(MiniHw_st, lastEvent, 10, 2),
        FIELD(MiniHw_st, receiverBandwidth, 12, 2),
        FIELD(MiniHw_st, averageCount2, 14, 2),
        FIELD(MiniHw_st, filterDepth, 16, 4),
        FIELD(MiniHw_st, dataSpacing, 20, 4),
        FIELD(MiniHw_st, stitchIndex, 24, 2),
        FIELD(MiniHw_st, measMode, 28, 2),
        FIELD(MiniHw_st, fiberType, 30, 1),
        FIELD(MiniHw_st, scatterFactor, 32, 4),
        FIELD(MiniHw_st, rlFrontConnector, 40, 2),
        FIELD(MiniHw_st, fiberAttenuation, 42, 2),
        FIELD(MiniHw_st, fiberRipple, 44, 2),
        FIELD(HwInternalData_st, calibration, 0, 736),
        FIELD(HwInternalData_st, dspRam, 736, 168),
        FIELD(HwInternalData_st, dspResult, 904, 92),
        FIELD(HwInternalData_st, info, 996, 94),
        // the places the hardware class reads or writes itself
        FIELD(HwInternalData_st, calibration.channel[0].wavelength, 0, 4),
        FIELD(HwInternalData_st, calibration.channel[1].wavelength, 80, 4),
        FIELD(HwInternalData_st, calibration.clipLevel, 212, 4),
        FIELD(HwInternalData_st, calibration.numPulseWidths, 372, 4),
        FIELD(HwInternalData_st, calibration.pulseWidths, 376, 80),
        FIELD(HwInternalData_st, calibration.logDataSource, 456, 4),
        FIELD(HwInternalData_st, dspRam.wavelengthChannel, 776, 4),
        FIELD(HwInternalData_st, dspRam.filter, 792, 4),
        FIELD(HwInternalData_st, dspRam.measTime, 804, 4),
        FIELD(HwInternalData_st, dspRam.displayUpdateTime, 808, 4),
        FIELD(HwInternalData_st, dspRam.directMode, 844, 4),
        FIELD(HwInternalData_st, dspResult.selftestStatus, 916, 4),
        FIELD(HwInternalData_st, dspResult.lengthEstimate, 932, 4),
        FIELD(HwInternalData_st, dspResult.updateCount, 944, 4),
        FIELD(HwInternalData_st, dspResult.noiseFloor, 952, 4),
        FIELD(HwInternalData_st, dspResult.stitchIndex, 984, 4),
        FIELD(HwInternalData_st, info.instrument, 996, 22),
        FIELD(HwInternalData_st, info.serialNumber, 1018, 16),
        FIELD(HwInternalData_st, info.calibrationDate, 1034, 12),
        FIELD(HwInternalData_st, info.moduleType, 1046, 12),
        FIELD(HwInternalData_st, info.moduleNumber, 1058, 12),
        FIELD(HwInternalData_st, info.firmwareRev, 1070, 8),
        FIELD(HwInternalData_st, info.dspSwRev, 1078, 12),
        // calibration words of the acquisition set-up
        FIELD(Calibration_st, dspClock, 264, 4),
        FIELD(Calibration_st, clockDivider, 280, 4),
        FIELD(Calibration_st, acquisitionFactor, 288, 4),
        FIELD(Calibration_st, traceMemoryLength, 308, 4),
        FIELD(Calibration_st, extraOffsetLength, 348, 4),
        FIELD(Calibration_st, text, 476, 260),
        // the DSP parameter block, word by word where the set-up names it
        FIELD(Set_DSP_RAM_st, pulseTicks, 0, 4),
        FIELD(Set_DSP_RAM_st, decimation, 4, 4),
        FIELD(Set_DSP_RAM_st, offsetLength, 8, 4),
        FIELD(Set_DSP_RAM_st, startIndex, 12, 4),
        FIELD(Set_DSP_RAM_st, stopIndex, 16, 4),
        FIELD(Set_DSP_RAM_st, averagingCount, 20, 4),
        FIELD(Set_DSP_RAM_st, referenceStart, 24, 4),
        FIELD(Set_DSP_RAM_st, interleave, 28, 4),
        FIELD(Set_DSP_RAM_st, pointsPerUpdate, 32, 4),
        FIELD(Set_DSP_RAM_st, traceWords, 36, 4),
        FIELD(Set_DSP_RAM_st, wavelengthChannel, 40, 4),
        FIELD(Set_DSP_RAM_st, receiverBandwidth, 52, 4),
        FIELD(Set_DSP_RAM_st, filter, 56, 4),
        FIELD(Set_DSP_RAM_st, flag60, 60, 4),
        FIELD(Set_DSP_RAM_st, scatterCoefficient, 64, 4),
        FIELD(Set_DSP_RAM_st, measTime, 68, 4),
        FIELD(Set_DSP_RAM_st, displayUpdateTime, 72, 4),
        FIELD(Set_DSP_RAM_st, refractiveIndex, 76, 4),
        FIELD(Set_DSP_RAM_st, flag92, 92, 4),
        FIELD(Set_DSP_RAM_st, flag96, 96, 4),
        FIELD(Set_DSP_RAM_st, flag100, 100, 4),
        FIELD(Set_DSP_RAM_st, linearity, 104, 4),
        FIELD(Set_DSP_RAM_st, directMode, 108, 4),
        FIELD(Set_DSP_RAM_st, samplesPerPulse, 112, 4),
        FIELD(Set_DSP_RAM_st, traceOffset, 116, 4),
        FIELD(Set_DSP_RAM_st, userMode3, 124, 4),
        FIELD(Set_DSP_RAM_st, command, 128, 4),
        FIELD(Set_DSP_RAM_st, modeParameter, 132, 4),
        FIELD(Set_DSP_RAM_st, modeGiven, 136, 4),
        FIELD(Set_DSP_RAM_st, words140, 140, 28),
        FIELD(DSP_Result_st, stopStatus, 0, 4),
        FIELD(DSP_Result_st, selftestStatus, 12, 4),
        FIELD(DSP_Result_st, lengthEstimate, 28, 4),
        FIELD(DSP_Result_st, updateCount, 40, 4),
        FIELD(DSP_Result_st, noiseFloor, 48, 4),
        FIELD(DSP_Result_st, frontConnector, 76, 4),
        FIELD(DSP_Result_st, stitchIndex, 80, 4),
    };
    CheckFields(cases);
}

// Several of these structs have single bytes ahead of wider fields, so their sizes hold only
// without padding. DeviceSettings_st takes 6 bytes, ioHandle_st 710 and PrinterSettings_st 74, as
// the global area expects.
TEST(SharedRecordLayout, SettingsRecords)
{
    // In ioHandle_st the two paths have 255 bytes each, so floppyPath begins at the odd offset 257
    // and ends at 512, where the single bytes follow. The two serial port entries of 8 bytes close
    // the struct at 710.
    const FieldCase cases[] = {
        FIELD(DeviceSettings_st, lengthUnit, 0, 1),
        FIELD(DeviceSettings_st, userMode, 1, 1),
        FIELD(DeviceSettings_st, language, 2, 1),
        FIELD(DeviceSettings_st, grid, 3, 1),
        FIELD(DeviceSettings_st, fcWarningThreshold, 4, 2),
        FIELD(ioHandle_st, dataFormat, 0, 1),
        FIELD(ioHandle_st, currentStorage, 1, 1),
        FIELD(ioHandle_st, path, 2, 255),
        FIELD(ioHandle_st, floppyPath, 257, 255),
        FIELD(ioHandle_st, netwState, 512, 1),
        FIELD(ioHandle_st, options, 513, 1),
        FIELD(ioHandle_st, qmibAddress, 514, 2),
        FIELD(ioHandle_st, tcp, 516, 178),
        FIELD(ioHandle_st, rs232, 694, 16),
        FIELD(rs232_st, baudRate, 0, 4),
        FIELD(rs232_st, stopBits, 4, 1),
        FIELD(rs232_st, dataBits, 5, 1),
        FIELD(rs232_st, parity, 6, 1),
        FIELD(rs232_st, flowControl, 7, 1),
        FIELD(PrinterSettings_st, printerName, 0, 64),
        FIELD(PrinterSettings_st, paperSize, 64, 2),
        FIELD(PrinterSettings_st, printTrace, 66, 1),
        FIELD(PrinterSettings_st, printEvents, 67, 1),
        FIELD(PrinterSettings_st, printMarkers, 68, 1),
        FIELD(PrinterSettings_st, printParams, 69, 1),
        FIELD(PrinterSettings_st, printLogo, 70, 1),
        FIELD(PrinterSettings_st, printGrid, 71, 1),
        FIELD(PrinterSettings_st, printFullTrace, 72, 1),
        FIELD(PrinterSettings_st, internalLandscape, 73, 1),
    };
    CheckFields(cases);
}

// These structs are not part of the shared record. Message_st has fileListHandle, four bytes wide,
// at 130, and the process ids at 134, both off a four-byte boundary, so it must be packed as well.
TEST(MessageRecordsLayout, MessageObjectProcessTableAndTrailer)
{
    // The 28 bytes of processId hold seven roles of four bytes; role 3 is at 134 + 12 = 146. In
    // ProcessInfos_st five ids of 4 bytes come first, then five texts of 20, two of them reserved.
    const FieldCase cases[] = {
        FIELD(Message_st, text, 0, 128),
        FIELD(Message_st, printId, 128, 1),
        FIELD(Message_st, reserved129, 129, 1),
        FIELD(Message_st, fileListHandle, 130, 4),
        FIELD(Message_st, processId, 134, 28),
        FIELD(Message_st, processId[3], 134 + 4 * 3, 4),  // role r at 134 + 4r
        FIELD(Message_st, reserved162, 162, 58),
        FIELD(ProcessInfos_st, uiThreadId, 0, 4),
        FIELD(ProcessInfos_st, remoteProcessId, 4, 4),
        FIELD(ProcessInfos_st, scanThreadId, 8, 4),
        FIELD(ProcessInfos_st, measThreadId, 12, 4),
        FIELD(ProcessInfos_st, printThreadId, 16, 4),
        FIELD(ProcessInfos_st, uiVersion, 20, 20),
        FIELD(ProcessInfos_st, reserved40, 40, 20),
        FIELD(ProcessInfos_st, scanVersion, 60, 20),
        FIELD(ProcessInfos_st, measVersion, 80, 20),
        FIELD(ProcessInfos_st, reserved100, 100, 20),
        FIELD(FileInfo_st, startKm, 0, 8),
        FIELD(FileInfo_st, endKm, 8, 8),
        FIELD(FileInfo_st, pulseWidth, 16, 2),
        FIELD(FileInfo_st, wavelength, 18, 2),
        FIELD(FileInfo_st, dateTime, 20, 4),
        FIELD(FileInfo_st, comment, 24, 42),
        FIELD(FileInfo_st, marker, 66, 4),
        FIELD(FileInfo_st, traceType, 70, 2),
    };
    CheckFields(cases);
    // The sizes catch what the offsets miss, such as a field or padding added at the end. The last
    // rows add up to them: 162 + 58 = 220 here, and 100 + 20 = 120 for ProcessInfos_st.
    EXPECT_EQ(sizeof(Message_st), 220u);
    EXPECT_EQ(sizeof(ProcessInfos_st), 120u);
}

// Looks at the raw bytes of a record made in memory that was dirty before, so a field left without
// an initial value shows up whatever the memory held.
TEST(EventRecord, NewRecordIsAllZero)
{
    // A "no event" record is a new one with its type set; nothing else may
    // carry bytes from wherever the record was built.
    alignas(EventDesc_st) unsigned char storage[sizeof(EventDesc_st)];
    // The pattern has to be nonzero: on cleared storage a field that the constructor skips would
    // read as 0 and pass.
    std::fill(std::begin(storage), std::end(storage), 0xA5);
    // Written without parentheses or braces on purpose of the check: those could zero the whole
    // storage before construction and so cover up a member that has no initial value. The record
    // is built in place, so storage keeps the pattern wherever nothing is written.
    auto* ev = new (storage) EventDesc_st;
    // Goes through all 64 bytes, not field by field, so padding would count too. The trace gives
    // the byte number: a failure at 18 to 21, for instance, belongs to type.
    for (size_t i = 0; i < sizeof storage; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(storage[i], 0);
    }
    // An object built by placement new is not destroyed by itself. Only the destructor is called,
    // not delete, because the memory is the local array.
    ev->~EventDesc_st();
}

}  // namespace
