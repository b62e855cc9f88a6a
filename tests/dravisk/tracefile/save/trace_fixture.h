// A small trace in the current slot (slot 2) of a fresh instrument, made from
// its fields, and a reader of the files it is saved to that knows nothing of
// the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/tracefilestate.h"
#include "platform/os/paths.h"

namespace savetest {

// Upper case matters: the replacement test saves under the same path in lower case and expects
// this spelling to survive.
inline constexpr const char* kTracePath = "C:\\QM6203\\TRACES\\FIBRE01.SOR";
inline constexpr uint16_t kSlot = 2;
inline constexpr uint16_t kWavelength = 1550;        // nm
inline constexpr uint16_t kPulseWidth = 100;         // ns
// 146800 / 100,000 is an index of 1.468.
inline constexpr uint32_t kRefrIndex = 146800;       // x 100,000
inline constexpr uint32_t kSampleDistance = 10000000; // 1/1000 mm: 10 m
// 2 km, which is what the default 200 samples cover at 10 m each.
inline constexpr uint32_t kStop = 2000000;           // mm

// What a test may vary about the trace. The defaults give a trace with events and landmarks, so {}
// asks for the full set of blocks.
struct TraceShape {
    uint16_t samples = 200;
    bool events = true;
    bool landmarks = true;
    uint16_t stitchIndex = 0;
    uint32_t dataSpacing = 0;  // HwData_st: 0 = derived from the sample distance
};

// A falling sawtooth that depends only on the index. The remainder is taken before the
// subtraction: sample 810 is 40000 - 29970 = 10030, and sample 811 jumps back to 40000 - 7 =
// 39993. Values stay within 10001 to 40000 and so fit 16 bits for every n.
inline std::vector<uint16_t> Samples(uint16_t n)
{
    std::vector<uint16_t> s(n);
    for (uint16_t i = 0; i < n; ++i)
        s[i] = static_cast<uint16_t>(40000 - 37 * i % 30000);
    return s;
}

inline EventDesc_st Event(int32_t position, event_type type, int32_t returnLoss, int16_t loss, uint32_t flags,
                          int16_t attenuation)
{
    // Value-initialised, so the fields without a parameter are zero and not leftovers from the
    // stack.
    EventDesc_st e{};
    e.position = position;
    e.type = type;
    e.returnLoss = returnLoss;
    e.spliceLoss = loss;
    e.flags = flags;
    e.attenuation = attenuation;
    return e;
}

// The events and landmark the fixture puts on the trace.
inline std::vector<EventDesc_st> FixtureEvents()
{
    // Positions rise and stay below kStop. The first one is shared with the first landmark, which
    // refers to it by index 0.
    return {
        Event(500000, EVENT_REFLECTIVE, 45000, 300, EVFLAG_DETECTED | EVFLAG_REFLECTIVE, 190),
        Event(1200000, EVENT_LOSS, 0, 120, EVFLAG_DETECTED | EVFLAG_ADDED, 185),
        Event(1800000, EVENT_FIBER_END, 14000, 0, EVFLAG_DETECTED | EVFLAG_FIBER_END, 0),
    };
}

// Fills the slot store by store, and can be called repeatedly in one test, so each part must also
// undo what an earlier shape left behind. The ASSERT macros need a void function; a failure ends
// only MakeTrace, and the caller carries on.
inline void MakeTrace(const TraceShape& shape = {})
{
    CDataObject base;
    // Must come first: the later calls pass -1 in place of a slot number and rely on the current
    // trace chosen here.
    ASSERT_EQ(base.SetCurrentTrace(kSlot), 0);

    MeasParameters_st p{};
    p.startValue = 0;
    p.stopValue = kStop;
    p.pulseWidth = kPulseWidth;
    p.wavelength = kWavelength;
    // The values go in by position, so this line depends on the order of the sector's fields.
    p.sectors[0] = {0, 0, kRefrIndex, 50000, kSampleDistance};
    // Only sector 0 is in use; the others carry the end mark in their start index.
    for (int i = 1; i < kNumSectors; ++i)
        p.sectors[i].startIndex = kSectorEndMark;
    p.measState = MEAS_STATE_AVERAGING;
    p.autoMeasurement = AUTO_MEAS_MANUAL;
    p.optimization = OPT_STANDARD;
    CMeasParameters params;
    ASSERT_EQ(params.SetParameters(&p, kSlot), 0);
    ASSERT_EQ(params.SetParameters(&p), 0);  // the working copy

    HwData_st hw{};
    hw.laserWavelength = kWavelength;
    hw.averageCount = 4096;
    hw.noiseFloor = 1200;
    hw.dataSpacing = shape.dataSpacing;
    hw.stitchIndex = shape.stitchIndex;
    CHwData hwData;
    ASSERT_EQ(hwData.SetHwData(&hw, -1), 0);
    ASSERT_EQ(hwData.SetFirmwareRev("2.01"), 0);

    CTraceHandle trace;
    const auto samples = Samples(shape.samples);
    ASSERT_EQ(trace.SetTrace(samples.data(), shape.samples, -1), 0);

    CDocumentary documentary;
    Document_st doc{};
    // The present record is read first, so fields not set below keep their values when it is
    // written back.
    ASSERT_EQ(documentary.GetDocumentation(&doc, -1), 0);
    const char* const lines[5] = {"CABLE-7", "FIB4", "Hall 2", "Tower", "J. Doe"};
    for (int i = 0; i < 5; ++i) {
        // strcpy stops at the terminator, so the whole line is cleared to leave no rest of an
        // earlier text behind it.
        std::memset(doc.comments[i], 0, sizeof doc.comments[i]);
        std::strcpy(doc.comments[i], lines[i]);
    }
    std::strcpy(doc.instrument, "K2650");
    std::strcpy(doc.serialNumber, "SN1234");
    std::strcpy(doc.moduleType, "K2657");
    std::strcpy(doc.moduleNumber, "M77");
    std::strcpy(doc.dspSwRev, "3.1");
    std::strcpy(doc.calibrationDate, "2001-05-04");
    doc.timeDate = 1000000000;
    ASSERT_EQ(documentary.SetDocumentation(&doc, -1), 0);

    CEventTable table;
    if (shape.events) {
        const auto events = FixtureEvents();
        ASSERT_EQ(table.CopyEventsToSharedMem(events.data(), static_cast<uint16_t>(events.size())), 0);
    } else {
        // A previous call in the same test may have left events, and those would bring the event
        // blocks back into the file.
        table.RemoveOldEventTable();
    }

    CLandmarkTable landmarks;
    // The landmarks are written straight into the table's memory, so all kMaxLandmarks entries are
    // cleared before any is filled.
    RefEvent_st* lm = landmarks.GetMemoryPointer(-1);
    std::memset(static_cast<void*>(lm), 0, sizeof(RefEvent_st) * kMaxLandmarks);
    if (shape.landmarks) {
        lm[0].position = 500000;
        std::strcpy(lm[0].text, "MANHOLE 3");
        // Copies the two letters alone, without a terminator.
        std::memcpy(lm[0].code, "MH", 2);
        lm[0].eventIndex = 0;
        const int32_t gps[2] = {8123456, 470000000};  // the latitude is out of range
        // The two coordinates go in by byte offset, bytes 56 to 63 of the record, so a change to
        // the layout of RefEvent_st must be followed here. memcpy avoids writing through a wrongly
        // typed pointer.
        std::memcpy(reinterpret_cast<char*>(&lm[0]) + 56, gps, sizeof gps);
        lm[1].position = 900000;
        std::strcpy(lm[1].text, "ROAD");
        std::memcpy(lm[1].code, "RD", 2);
        // -1 ties the landmark to no event; none of the fixture's events lies at 900000.
        lm[1].eventIndex = -1;
        landmarks.SetNumberOfLandmarks(2, -1);
    } else {
        landmarks.SetNumberOfLandmarks(0, -1);
    }

    TraceScanRecord scan;
    // Changed as a copy and stored whole, so the fields not named here stay as they were.
    ScanTrace_st s = scan.Get();
    s.nonReflThreshold = 100;
    s.reflThreshold = 60000;
    s.endThreshold = 5000;
    s.totalInsLoss = 1234;
    s.totalReturnLoss = 35000;
    scan.Set(s);
}

// The file an instrument path names on this system; its folder is made.
inline std::string HostPath(const char* instrumentPath = kTracePath)
{
    const auto p = os::MapPath(instrumentPath);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(p.has_value());
    std::filesystem::create_directories(std::filesystem::path(*p).parent_path());
    return *p;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    // Binary mode and stream buffer iterators take each byte as it is, white space included. A
    // file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Files of a folder other than the ones named.
inline std::vector<std::string> FolderEntries(const std::string& folder)
{
    // Collects every entry, subfolders too, and filters nothing. The order of a directory iterator
    // is unspecified, so sort before comparing more than one name.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// --- a reader that shares no code with the writer ------------------------

struct Cursor {
    // Only a reference: the bytes must outlive the cursor.
    const std::vector<uint8_t>& bytes;
    std::size_t at = 0;
    // Turns false at the first read past the end and is not set again, so one check after several
    // reads is enough.
    bool ok = true;

    // Reads n bytes, at most 8, low byte first: 6E 00 gives 110. If the data ends midway the
    // result is 0, not the part read so far. The widening before the shift keeps the upper bytes
    // from overflowing an int.
    uint64_t Le(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (at >= bytes.size()) {
                ok = false;
                return 0;
            }
            v |= uint64_t{bytes[at++]} << (8 * i);
        }
        return v;
    }
    uint16_t U16() { return static_cast<uint16_t>(Le(2)); }
    int16_t I16() { return static_cast<int16_t>(Le(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
    int32_t I32() { return static_cast<int32_t>(Le(4)); }
    // The result has n characters even past the end of the data, where the missing ones are zero
    // bytes.
    std::string Fixed(int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(Le(1));
        return s;
    }
    // Steps over the terminator but does not return it. At the end of the data Le gives 0, which
    // ends the loop too, so an unterminated text comes back as far as it went, with ok false.
    std::string Str()
    {
        std::string s;
        while (ok) {
            const char c = static_cast<char>(Le(1));
            if (c == '\0')
                break;
            s += c;
        }
        return s;
    }
};

// An entry of the map. The file stores no offset; ParseMap works it out from the sizes.
struct MapItem {
    std::string id;
    uint16_t revision;
    uint32_t size;
    std::size_t offset;  // where the block starts
};

struct ParsedMap {
    bool hasId = false;
    uint16_t revision = 0;
    uint32_t size = 0;
    uint16_t count = 0;
    std::vector<MapItem> items;
};

// Reads the map alone and does not look into the blocks, so a caller must compare sizes and
// offsets with the file itself.
inline ParsedMap ParseMap(const std::vector<uint8_t>& bytes)
{
    ParsedMap m;
    Cursor c{bytes};
    // Four bytes are compared, so the terminator after "Map" counts; a file without this id starts
    // directly with the revision.
    m.hasId = bytes.size() >= 4 && std::memcmp(bytes.data(), "Map", 4) == 0;
    if (m.hasId)
        c.at = 4;
    m.revision = c.U16();
    m.size = c.U32();
    m.count = c.U16();
    // Blocks follow the map without gaps in the order of its entries: with a map of 185 bytes the
    // first block starts at 185, and the second at 185 plus the first one's size.
    std::size_t offset = m.size;
    // Starts at 1 because the count includes the map, which has no entry of its own. Checking ok
    // stops a wrong count from running on past the data, though an entry cut short is still added.
    for (int i = 1; i < m.count && c.ok; ++i) {
        MapItem item;
        item.id = c.Str();
        item.revision = c.U16();
        item.size = c.U32();
        item.offset = offset;
        offset += item.size;
        m.items.push_back(item);
    }
    return m;
}

// Gives the first entry with the id, or null. The pointer leads into m.items, so the map must
// outlive it.
inline const MapItem* Find(const ParsedMap& m, const std::string& id)
{
    for (const auto& i : m.items)
        if (i.id == id)
            return &i;
    return nullptr;
}

}  // namespace savetest
