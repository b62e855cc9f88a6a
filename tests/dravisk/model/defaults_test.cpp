// A new "otdrfile.bin" holds exactly these bytes. The expected image is built
// from raw offsets, independently of the record's declaration.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dravisk/model/defaults.h"

namespace {

constexpr size_t kRecordSize = 264144;
constexpr size_t kSlotSize = 56346;

class Image {
public:
    Image() : bytes_(kRecordSize, 0) {}
    void U8(size_t at, uint8_t v) { bytes_.at(at) = v; }
    void U16(size_t at, uint16_t v)
    {
        U8(at, v & 0xFF);
        U8(at + 1, v >> 8);
    }
    void U32(size_t at, uint32_t v)
    {
        U16(at, v & 0xFFFF);
        U16(at + 2, v >> 16);
    }
    void Text(size_t at, const char* text)
    {
        for (size_t i = 0; text[i]; ++i)
            U8(at + i, static_cast<uint8_t>(text[i]));
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// The instrument and module texts, in the order of the hardware text record;
// the documentation of a slot holds the same texts at its own places.
void InstrumentTexts(Image& image, size_t instrument, size_t serial, size_t calDate,
                     size_t moduleType, size_t moduleNumber, size_t firmware, size_t dsp)
{
    image.Text(instrument, "QM K2650A OTDR");
    image.Text(serial, "3502G00050");
    image.Text(calDate, "00-00-0000");
    image.Text(moduleType, "MonoDual");
    image.Text(moduleNumber, "0000G00000");
    image.Text(firmware, "000.00");
    image.Text(dsp, "000.00");
}

void DefaultZoom(Image& image, size_t at)
{
    image.U32(at, 0);          // centre
    image.U16(at + 4, 40535);  // vertical level
    image.U16(at + 6, 0);      // horizontal step: whole trace
    image.U16(at + 8, 1);      // vertical step
}

Image ExpectedDefaults()
{
    Image image;
    for (size_t s = 0; s < 4; ++s) {
        const size_t slot = kSlotSize * s;
        // measurement parameters
        image.U32(slot + 0, 0);
        image.U32(slot + 4, 32000000);
        image.U8(slot + 375, 3);
        image.U16(slot + 12, 0);        // sector 0: start index
        image.U32(slot + 14, 0);        //           start position
        image.U32(slot + 18, 154000);   //           refractive index
        image.U32(slot + 22, 51500);    //           scatter coefficient
        image.U32(slot + 26, 2542911);  //           sample distance
        image.U16(slot + 30, 65535);    // sector 1 ends the list
        // display
        const uint8_t display[] = {4, 1, 1, 0, 0, 1, 0, 1, 1};
        for (size_t i = 0; i < sizeof display; ++i)
            image.U8(slot + 380 + i, display[i]);
        image.U16(slot + 390, 0);  // masks
        image.U16(slot + 392, 4);  // trace colour
        DefaultZoom(image, slot + 394);
        // markers
        image.U16(slot + 404, 500);
        image.U16(slot + 406, 5000);
        image.U16(slot + 408, 8000);
        DefaultZoom(image, slot + 424);
        DefaultZoom(image, slot + 434);
        DefaultZoom(image, slot + 444);
        image.U8(slot + 454, 1);  // active marker A
        image.U8(slot + 455, 1);  // markers shown
        // trace header: no points
        image.U16(slot + 20584 + 4, 0);
        // documentation
        image.Text(slot + 500, "UNNAMED.SOR");
        image.Text(slot + 600, " ");
        image.Text(slot + 810, "Cable Id ");
        image.Text(slot + 826, "Fiber Id ");
        image.Text(slot + 842, "Operator ");
        InstrumentTexts(image, slot + 890, slot + 912, slot + 928, slot + 940, slot + 952,
                        slot + 964, slot + 972);
    }
    // device settings
    image.U8(259252, 0);  // km
    image.U8(259253, 2);  // expert
    image.U8(259254, 1);  // English
    image.U8(259255, 1);  // grid
    // I/O settings
    image.U8(260987, 2);         // hard disk
    image.U16(261500, 65535);    // bus address unset
    for (size_t port : {261680u, 261688u}) {
        image.U32(port, 9600);
        image.U8(port + 4, 1);   // stop bits
        image.U8(port + 5, 8);   // data bits
        image.U8(port + 6, 1);   // parity
        image.U8(port + 7, 3);   // flow control
    }
    // hardware texts
    InstrumentTexts(image, 262692, 262714, 262730, 262742, 262754, 262766, 262774);
    // printer
    image.Text(262786, "TPX-5510");
    image.U16(262850, 9);
    const uint8_t flags[] = {1, 1, 1, 1, 1, 1, 0, 1};
    for (size_t i = 0; i < sizeof flags; ++i)
        image.U8(262852 + i, flags[i]);
    // current trace 0, not measuring, no macro file, empty registry: all zero
    return image;
}

// Packed fields may sit at odd addresses: compare copies, never references.
template <typename T>
T V(T value)
{
    return value;
}

std::string Differences(const uint8_t* actual, const std::vector<uint8_t>& expected)
{
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (actual[i] == expected[i])
            continue;
        if (++shown > 12) {
            out += " ...";
            break;
        }
        out += " @" + std::to_string(i) + ": " + std::to_string(actual[i]) + " (expected " +
               std::to_string(expected[i]) + ")";
    }
    return out;
}

TEST(SharedRecordDefaults, NewRecordHoldsExactlyTheDefaults)
{
    ASSERT_EQ(sizeof(SharedMemory_st), kRecordSize);
    // Whatever the file held before, the defaults replace all of it.
    std::vector<uint8_t> memory(kRecordSize, 0xA5);
    auto* record = reinterpret_cast<SharedMemory_st*>(memory.data());
    WriteSharedMemoryDefaults(*record);

    const Image expected = ExpectedDefaults();
    EXPECT_TRUE(std::memcmp(memory.data(), expected.Bytes().data(), kRecordSize) == 0)
        << Differences(memory.data(), expected.Bytes());
}

TEST(SharedRecordDefaults, ReadBackThroughTheRecord)
{
    auto record = std::make_unique<SharedMemory_st>();
    WriteSharedMemoryDefaults(*record);

    EXPECT_EQ(V(record->currentTrace), 0);
    EXPECT_EQ(V(record->measStarted), 0);
    EXPECT_EQ(V(record->macroFile), 0u);
    for (const TraceSlot_st& slot : record->slot) {
        // the sector list of every slot is one sector long and ends with its mark
        EXPECT_EQ(V(slot.measParams.sectors[0].startIndex), 0);
        EXPECT_EQ(V(slot.measParams.sectors[1].startIndex), kSectorEndMark);
        EXPECT_EQ(V(slot.measParams.sectors[0].sampleDistance), 2542911u);
        EXPECT_EQ(V(slot.measParams.autoMeasurement), AUTO_MEAS_PULSE);
        EXPECT_EQ(V(slot.display.xScaleMode), XSCALE_FULL);
        EXPECT_EQ(V(slot.display.zoom.verticalLevel), 40535);
        EXPECT_EQ(V(slot.marker.markers[2]), 8000);
        EXPECT_EQ(V(slot.marker.zoom[2].verticalStep), 1);
        EXPECT_EQ(V(slot.header.numPoints), 0);
        EXPECT_STREQ(slot.document.fileName, "UNNAMED.SOR");
        EXPECT_STREQ(slot.document.comments[0], " ");
        EXPECT_STREQ(slot.document.labels[2], "Operator ");
        EXPECT_STREQ(slot.document.labels[3], "");
        EXPECT_STREQ(slot.document.firmwareRev, "000.00");
    }
    for (const rs232_st& port : record->io.rs232) {
        EXPECT_EQ(V(port.baudRate), 9600u);
        EXPECT_EQ(V(port.flowControl), FLOW_RTSCTS);
    }
    EXPECT_EQ(V(record->io.qmibAddress), kBusAddressUnset);
    EXPECT_EQ(V(record->io.currentStorage), STORAGE_HARDDISK);
    EXPECT_EQ(V(record->deviceSettings.userMode), USER_MODE_EXPERT);
    EXPECT_STREQ(record->printer.printerName, "TPX-5510");
    EXPECT_EQ(V(record->printer.printFullTrace), 0);
    EXPECT_EQ(V(record->printer.internalLandscape), 1);
    EXPECT_STREQ(record->hwInternal.info.instrument, "QM K2650A OTDR");
    for (const auto& row : record->registry)
        for (uint32_t pid : row)
            EXPECT_EQ(V(pid), 0u);
}

}  // namespace
