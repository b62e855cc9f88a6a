// A file of layout 1.01 read the way any reader of the standard's Issue 1
// reads it: by the map, field by field, in the standard's units. The reader
// here is written from the format alone and shares no code with the writer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dravisk/tracefile/bellcore.h"
#include "trace_fixture.h"

using namespace savetest;

namespace {

constexpr double kC = 299792458.0;  // m/s

// Metres of fibre for a one-way time in 100 ps at group index gi (x 100,000).
double Metres(double time100ps, uint32_t gi)
{
    // At index 146800 (1.468), 100 units are 10 ns, or about 2.04 m. An index of 0 gives no finite
    // length, so the index must be read before any position is converted.
    return time100ps * 1e-10 * kC / (gi / 100000.0);
}

// What ReadIssue1 gathers, already in the units noted beside the fields, except for the samples,
// which stay as the file holds them.
struct Issue1Trace {
    uint16_t nominalWavelength = 0;  // nm
    double actualWavelength = 0;     // nm
    std::vector<uint16_t> pulseWidths;
    double sampleSpacing = 0;        // m
    uint32_t groupIndex = 0;
    double range = 0;                // m
    std::vector<uint16_t> samples;   // as on file
    uint16_t scaleFactor = 0;
    struct Event {
        double position;             // m
        double loss;                 // dB
        double reflectance;          // dB
        std::string code;
        std::string comment;
    };
    std::vector<Event> events;
    double endToEndLoss = 0;         // dB
    std::vector<std::pair<std::string, double>> landmarks;  // comment, m
    bool complete = true;            // every block read exactly to its size
};

// Walks the map and reads each known block from its first field to its last. Fields of no interest
// are read too, since the check at the end of the loop wants the cursor to stop exactly at the
// block's end. FxdParams has to come before KeyEvents and LnkParams in the map, because their
// positions need its group index.
Issue1Trace ReadIssue1(const std::vector<uint8_t>& bytes)
{
    Issue1Trace t;
    const ParsedMap map = ParseMap(bytes);
    // EXPECT, not ASSERT: a function that returns a value cannot use the fatal form.
    EXPECT_FALSE(map.hasId);
    EXPECT_EQ(map.revision, 100);
    for (const MapItem& item : map.items) {
        // Each block gets a fresh cursor at its own offset, so a misread block does not shift the
        // next one.
        Cursor c{bytes, item.offset};
        if (item.id == "GenParams") {
            c.Fixed(2);                  // language
            c.Str(), c.Str();            // cable, fibre
            t.nominalWavelength = c.U16();
            c.Str(), c.Str(), c.Str();   // locations, cable code
            c.Fixed(2);                  // current data flag
            c.I32();                     // user offset
            c.Str(), c.Str();            // operator, comment
        } else if (item.id == "SupParams") {
            for (int i = 0; i < 7; ++i)
                c.Str();
        } else if (item.id == "FxdParams") {
            c.U32();
            c.Fixed(2);
            t.actualWavelength = c.U16() / 10.0;
            c.I32();
            // One count serves three arrays that follow each other whole, not interleaved: pulse
            // widths, spacings, and a third that is read only to move the cursor on.
            const uint16_t n = c.U16();
            for (int i = 0; i < n; ++i)
                t.pulseWidths.push_back(c.U16());
            std::vector<uint32_t> spacing;
            for (int i = 0; i < n; ++i)
                spacing.push_back(c.U32());
            for (int i = 0; i < n; ++i)
                c.U32();
            t.groupIndex = c.U32();
            c.U16();                      // backscatter
            c.U32();                      // averages
            const uint32_t range = c.U32();
            c.I32(), c.U16(), c.U16(), c.U16(), c.U16(), c.U16(), c.U16();
            // Data spacing: 100 ps for 10,000 points.
            t.sampleSpacing = Metres(spacing.at(0) / 10000.0, t.groupIndex);
            t.range = Metres(range, t.groupIndex);
        } else if (item.id == "DataPts") {
            // The total comes first, then the groups, each with its own count and scale factor.
            // The samples of all groups are joined and must add up to the total; the scale factor
            // kept is the last group's.
            const uint32_t n = c.U32();
            const int16_t groups = c.I16();
            for (int g = 0; g < groups; ++g) {
                const uint32_t count = c.U32();
                t.scaleFactor = c.U16();
                for (uint32_t i = 0; i < count; ++i)
                    t.samples.push_back(c.U16());
            }
            EXPECT_EQ(t.samples.size(), n);
        } else if (item.id == "KeyEvents") {
            const int16_t n = c.I16();
            for (int i = 0; i < n; ++i) {
                // Events are numbered from 1 without gaps.
                EXPECT_EQ(c.U16(), i + 1);
                const uint32_t time = c.U32();
                c.I16();  // attenuation
                // Loss and reflectance are in thousandths of a dB: 250 on file is 0.25 dB.
                const int16_t loss = c.I16();
                const int32_t reflectance = c.I32();
                const std::string code = c.Fixed(6);
                c.Fixed(2);
                const std::string comment = c.Str();
                t.events.push_back({Metres(time, t.groupIndex), loss / 1000.0, reflectance / 1000.0, code, comment});
            }
            t.endToEndLoss = c.I32() / 1000.0;
            // Nothing here is kept, but without these reads the block would seem to end too early.
            c.I32(), c.U32(), c.U16(), c.I32(), c.U32();
        } else if (item.id == "LnkParams") {
            const int16_t n = c.I16();
            for (int i = 0; i < n; ++i) {
                c.U16();
                c.Fixed(2);
                const uint32_t location = c.U32();
                c.U16(), c.I32(), c.I32(), c.I16(), c.I32(), c.I32();
                c.Fixed(2);
                c.U16();
                // The order in which arguments are evaluated is not fixed, so only one of them may
                // move the cursor; the location was read beforehand.
                t.landmarks.emplace_back(c.Str(), Metres(location, t.groupIndex));
            }
        } else {
            // This also passes over the size check below, so an unknown block cannot clear
            // complete.
            continue;  // not of Issue 1: skipped by its size
        }
        if (!c.ok || c.at != item.offset + item.size) {
            ADD_FAILURE() << item.id << " read " << (c.at - item.offset) << " bytes of " << item.size;
            t.complete = false;
        }
    }
    return t;
}

TEST(Issue1Reader, ReadsBackWhatWasSaved)
{
    MakeTrace();
    const std::string path = HostPath();
    ASSERT_EQ(CDataObject().Save(kTracePath, 1), 0);
    const Issue1Trace t = ReadIssue1(ReadBytes(path));
    EXPECT_TRUE(t.complete);

    EXPECT_EQ(t.nominalWavelength, kWavelength);
    EXPECT_DOUBLE_EQ(t.actualWavelength, kWavelength);
    EXPECT_EQ(t.pulseWidths, std::vector<uint16_t>{kPulseWidth});
    EXPECT_EQ(t.groupIndex, kRefrIndex);
    // The file's step is a ten-thousandth of 100 ps, under 3 micrometres of fibre, so rounding to
    // it stays within the tolerance.
    EXPECT_NEAR(t.sampleSpacing, kSampleDistance / 1e6, 1e-5);
    // One unit of 100 ps is just under 0.03 m even at index 1, so a time cut to whole units still
    // passes. The positions below use the same tolerance.
    EXPECT_NEAR(t.range, kStop / 1000.0, 0.03);

    EXPECT_EQ(t.scaleFactor, 1000);
    const auto saved = Samples(200);
    // Fatal, because the loop indexes both vectors by the length of one.
    ASSERT_EQ(t.samples.size(), saved.size());
    // The file holds samples upside down: a level of 1000 is stored as 64535.
    for (std::size_t i = 0; i < saved.size(); ++i)
        ASSERT_EQ(65535 - t.samples[i], saved[i]) << i;

    const auto events = FixtureEvents();
    ASSERT_EQ(t.events.size(), events.size());
    const char kinds[] = {'1', '0', '1'};  // reflective, not, fibre end with a reflectance
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(t.events[i].position, events[i].position / 1000.0, 0.03);
        EXPECT_DOUBLE_EQ(t.events[i].loss, events[i].spliceLoss / 1000.0);
        // The fixture's return loss has the opposite sign to the file's reflectance: 45000 there
        // is -45 dB here.
        EXPECT_DOUBLE_EQ(t.events[i].reflectance, -events[i].returnLoss / 1000.0);
        EXPECT_EQ(t.events[i].code[0], kinds[i]);
    }
    EXPECT_EQ(t.events[2].code[1], 'E');
    EXPECT_DOUBLE_EQ(t.endToEndLoss, 1.234);

    ASSERT_EQ(t.landmarks.size(), 2u);
    EXPECT_EQ(t.landmarks[0].first, "MANHOLE 3");
    EXPECT_NEAR(t.landmarks[0].second, 500.0, 0.03);
    EXPECT_NEAR(t.landmarks[1].second, 900.0, 0.03);
}

TEST(Issue1Reader, OutOfRangeEventsBecomeLossEventsInLayout101)
{
    MakeTrace();
    const std::string path = HostPath();
    CEventTable table;
    auto events = FixtureEvents();
    events[1].type = EVENT_OUT_OF_RANGE;
    ASSERT_EQ(table.CopyEventsToSharedMem(events.data(), static_cast<uint16_t>(events.size())), 0);
    ASSERT_EQ(CDataObject().Save(kTracePath, 1), 0);
    const Issue1Trace t = ReadIssue1(ReadBytes(path));
    ASSERT_EQ(t.events.size(), 3u);
    EXPECT_EQ(t.events[1].code[0], '0');
    EXPECT_EQ(t.events[1].comment, " ");
    // The save changes the event table in shared memory as well, not just the file.
    EXPECT_EQ(uint32_t{table.GetFirstEvent(-1)[1].type}, EVENT_LOSS);

    // Layout 1.10 keeps the type and says so in the comment.
    events[1].type = EVENT_OUT_OF_RANGE;
    // The table has to be filled again, since the save before turned this event into a loss event.
    ASSERT_EQ(table.CopyEventsToSharedMem(events.data(), static_cast<uint16_t>(events.size())), 0);
    ASSERT_EQ(CDataObject().Save(kTracePath, 0), 0);
    EXPECT_EQ(uint32_t{table.GetFirstEvent(-1)[1].type}, EVENT_OUT_OF_RANGE);
    const auto bytes = ReadBytes(path);
    // Built from the whole range, so the zero bytes in the file do not end the text before the
    // search reaches the comment.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Out Of Range "), std::string::npos);
}

}  // namespace
