/*
 * Fills a shared record with the values of a new file, and judges whether the bytes of an existing
 * file can serve as such a record. WriteSharedMemoryDefaults clears the whole record first and
 * then writes the defaults on top, slot by slot for the traces; the text helper depends on that
 * clearing for its terminating NULs. The check only reads: it compares the size, then some 16-bit
 * counts and the current trace with their limits, and returns the first mismatch as a text.
 */
#include "dravisk/model/defaults.h"

#include <cstring>

namespace {

// Copies a text into a fixed-width field that was zeroed before. Texts longer
// than the field are cut so that the field still ends in NUL.
template <size_t N>
void PutText(char (&field)[N], const char* text)
{
    static_assert(N > 0);
    size_t n = std::strlen(text);
    // An 8-byte field takes only "UNNAMED" of "UNNAMED.SOR"; its eighth byte keeps the zero it
    // had.
    if (n > N - 1)
        n = N - 1;
    // The NUL is not copied, so on a field that still held a longer text the end of the old text
    // would show behind the new one.
    std::memcpy(field, text, n);
}

// Zoom window of a new record: whole trace at the default level.
Zooming_st DefaultZoom()
{
    Zooming_st zoom{};
    zoom.centre = 0;
    zoom.verticalLevel = 40535;
    zoom.horizontalStep = 0;
    zoom.verticalStep = 1;
    return zoom;
}

// Expects a slot that is already zeroed: what is not named here, such as the event and landmark
// counts in the header, keeps its zero.
void WriteSlotDefaults(TraceSlot_st& slot)
{
    MeasParameters_st& p = slot.measParams;
    p.startValue = 0;
    p.stopValue = 32000000;
    p.autoMeasurement = AUTO_MEAS_PULSE;
    RefIndex_st first{};
    first.startIndex = 0;
    first.startPosition = 0;
    first.refractiveIndex = 154000;
    first.scatterCoefficient = 51500;
    first.sampleDistance = 2542911;
    p.sectors[0] = first;
    // The end mark sits in startIndex of the entry behind the last sector. Another default sector
    // would need this mark moved one entry further.
    RefIndex_st end{};
    end.startIndex = kSectorEndMark;
    end.startPosition = 0;
    p.sectors[1] = end;

    Display_st& d = slot.display;
    d.xScaleMode = XSCALE_FULL;
    d.abReadout = READOUT_LOSS;
    d.displayMode = DISPLAY_TRACE;
    d.analysisMode = ANALYSIS_NONE;
    d.dottedLines = 0;
    d.autoOffset = 1;
    d.reserved6 = 0;
    d.auxiliaryWindows = 1;
    d.flags = DISPLAY_FLAG_EVENT_BAR;
    d.numMasks = 0;
    d.traceColor = 4;
    d.zoom = DefaultZoom();

    Marker_st& m = slot.marker;
    m.markers[0] = 500;
    m.markers[1] = 5000;
    m.markers[2] = 8000;
    for (Zooming_st& zoom : m.zoom)
        zoom = DefaultZoom();
    m.activeMarker = MRKR_A;
    m.markersShown = 1;

    slot.header.numPoints = 0;

    Document_st& doc = slot.document;
    PutText(doc.fileName, "UNNAMED.SOR");
    PutText(doc.comments[0], " ");
    PutText(doc.labels[0], "Cable Id ");
    PutText(doc.labels[1], "Fiber Id ");
    PutText(doc.labels[2], "Operator ");
    PutText(doc.instrument, "QM K2650A OTDR");
    PutText(doc.serialNumber, "3502G00050");
    PutText(doc.moduleNumber, "0000G00000");
    PutText(doc.moduleType, "MonoDual");
    PutText(doc.calibrationDate, "00-00-0000");
    PutText(doc.firmwareRev, "000.00");
    PutText(doc.dspSwRev, "000.00");
}

rs232_st DefaultPort()
{
    rs232_st port{};
    port.baudRate = 9600;
    port.stopBits = STOPBITS_ONE;
    port.dataBits = 8;
    port.parity = PARITY_NONE;
    port.flowControl = FLOW_RTSCTS;
    return port;
}

}  // namespace

void WriteSharedMemoryDefaults(SharedMemory_st& record)
{
    // The record is plain bytes of a file; its events only look constructed.
    std::memset(static_cast<void*>(&record), 0, sizeof record);

    PrinterSettings_st& printer = record.printer;
    PutText(printer.printerName, "TPX-5510");
    printer.paperSize = 9;  // A4
    printer.printTrace = 1;
    printer.printEvents = 1;
    printer.printMarkers = 1;
    printer.printParams = 1;
    printer.printLogo = 1;
    printer.printGrid = 1;
    printer.printFullTrace = 0;
    printer.internalLandscape = 1;

    record.io.currentStorage = STORAGE_HARDDISK;
    record.io.rs232[0] = DefaultPort();
    record.io.rs232[1] = DefaultPort();
    record.io.qmibAddress = kBusAddressUnset;

    DeviceSettings_st& device = record.deviceSettings;
    device.lengthUnit = LU_KM;
    device.userMode = USER_MODE_EXPERT;
    device.language = LANG_ENGLISH;
    device.grid = 1;

    record.currentTrace = 0;
    record.measStarted = 0;
    record.macroFile = 0;

    for (TraceSlot_st& slot : record.slot)
        WriteSlotDefaults(slot);

    // The same identity texts stand in the document of each trace slot. Change both places
    // together, or the instrument and its new traces would carry different data.
    HW_Info_st& info = record.hwInternal.info;
    PutText(info.instrument, "QM K2650A OTDR");
    PutText(info.serialNumber, "3502G00050");
    PutText(info.moduleType, "MonoDual");
    PutText(info.moduleNumber, "0000G00000");
    PutText(info.calibrationDate, "00-00-0000");
    PutText(info.firmwareRev, "000.00");
    PutText(info.dspSwRev, "000.00");
}

std::optional<std::string> CheckSharedMemoryFile(const void* data, std::size_t size)
{
    // The size comes first because the reads below use fixed offsets and no bounds check of their
    // own: only a matching size keeps them inside the data.
    if (size != sizeof(SharedMemory_st))
        return "it holds " + std::to_string(size) + " bytes, not " + std::to_string(sizeof(SharedMemory_st));
    // Read by copies: the file's bytes need not be aligned for the record.
    auto word = [&](std::size_t offset) {
        uint16_t v;
        std::memcpy(&v, static_cast<const unsigned char*>(data) + offset, sizeof v);
        return v;
    };
    struct Count {
        const char* what;
        std::size_t offset;  // in a trace slot
        int limit;
    };
    // Every offset must name a 16-bit field, because word() reads exactly two bytes there.
    static constexpr Count kCounts[] = {
        {"points", offsetof(TraceSlot_st, header) + offsetof(TraceHandle_st, numPoints), kMaxSamples},
        {"events", offsetof(TraceSlot_st, header) + offsetof(TraceHandle_st, numEvents), kMaxEvents},
        {"landmarks", offsetof(TraceSlot_st, header) + offsetof(TraceHandle_st, numLandmarks), kMaxLandmarks},
    };
    for (int slot = 0; slot < kNumTraceSlots; ++slot) {
        for (const Count& c : kCounts) {
            // For slot 2 the offset is the start of the slot array, plus two slot sizes, plus the
            // place of the field in its slot. The message counts from 1 and calls that slot trace
            // 3. A count equal to its limit passes.
            const uint16_t n = word(offsetof(SharedMemory_st, slot) + sizeof(TraceSlot_st) * slot + c.offset);
            if (n > c.limit)
                return "trace " + std::to_string(slot + 1) + " holds " + std::to_string(n) + " " + c.what +
                       " (at most " + std::to_string(c.limit) + ")";
        }
    }
    // This is an index, so the number of slots itself is refused as well: 3 passes, 4 does not.
    // The range in the message is fixed text and must follow a change of kNumTraceSlots.
    if (const uint16_t current = word(offsetof(SharedMemory_st, currentTrace)); current >= kNumTraceSlots)
        return "its current trace is " + std::to_string(current) + " (0 to 3)";
    if (const uint16_t n = word(offsetof(SharedMemory_st, rlTable) + offsetof(ReturnLossTable_st, count));
        n > kMaxReturnLossEntries)
        return "its return-loss table holds " + std::to_string(n) + " entries (at most " +
               std::to_string(kMaxReturnLossEntries) + ")";
    return std::nullopt;
}
