// Plain SR-4731 files as other makers' instruments write them, built here
// from the format's fields: each loads with its events on the features they
// mark, and load, save and load again keep what the file said (events, end,
// summary, user offset, landmarks); two saves of a loaded file are the same
// bytes. (This instrument's own files: own_file_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/bellcore.h"
#include "tests/dravisk/tracefile/load/load_fixture.h"
#include "tests/dravisk/tracefile/load/own_trace.h"

using namespace loadtest;

namespace {

constexpr double c = 299792458.0;
constexpr uint16_t kPoints = 2000;
// 250,000 x 100 ps per 10,000 points: 25 x 100 ps (about 0.51 m) a sample.
constexpr uint32_t kDataSpacing = 250000;
constexpr uint32_t kTimePerSample = kDataSpacing / 10000;

enum class Feature { Reflection, Step, End };

struct Marked {
    uint16_t index;  // sample of the feature
    Feature feature;
    const char* code;
    int16_t loss;
    int32_t reflectance;
    int16_t attenuation;  // of the fibre leading into it
};

// Samples of the data model: backscatter falling along the fibre, a
// reflection a spike, a splice a step down, the end a spike and then noise.
std::vector<uint16_t> LevelsWith(const std::vector<Marked>& marks)
{
    std::vector<int32_t> level(kPoints);
    for (uint16_t i = 0; i < kPoints; ++i)
        level[i] = 40000 - 8 * i;
    for (const Marked& m : marks) {
        if (m.feature == Feature::Step)
            for (uint16_t i = m.index + 1u; i < kPoints; ++i)
                level[i] -= 600;
        if (m.feature == Feature::End)
            for (uint16_t i = m.index + 1u; i < kPoints; ++i)
                level[i] = 2000;
        if (m.feature != Feature::Step) {
            level[m.index] += 4000;
            level[m.index - 1] += 1500;
            if (m.feature == Feature::Reflection)
                level[m.index + 1] += 1500;
        }
    }
    return {level.begin(), level.end()};
}

struct MakerCase {
    const char* what;
    ForeignTrace trace;
    std::vector<Marked> marks;
};

void PrintTo(const MakerCase& k, std::ostream* os)
{
    *os << k.what;
}

MakerCase Case(const char* what, std::vector<Marked> marks, int32_t userOffsetSamples = 0)
{
    MakerCase k{what, {}, marks};
    ForeignTrace& t = k.trace;
    t.supplier = "OTHER MAKER";
    t.dataSpacing = kDataSpacing;
    t.acquisitionRange = kPoints * kTimePerSample;
    t.userOffset = userOffsetSamples * static_cast<int32_t>(kTimePerSample);
    for (uint16_t level : LevelsWith(marks))
        t.samples.push_back(static_cast<uint16_t>(65535 - level));
    for (const Marked& m : marks)
        t.events.push_back({static_cast<uint32_t>((m.index - userOffsetSamples) * int32_t{kTimePerSample}), m.loss,
                            m.reflectance, m.code, m.attenuation});
    t.totalLoss = 2750;
    t.returnLoss = 31500;
    return k;
}

std::vector<MakerCase> MakerCases()
{
    std::vector<MakerCase> out;
    // Timed from a launch lead of 7475 x 100 ps (about 152.7 m, 299 samples),
    // which ends in the connector that the first event marks.
    MakerCase lead = Case("user offset",
                          {{299, Feature::Reflection, "1F9999", 300, -45000, 0},
                           {599, Feature::Step, "0F9999", 120, 0, 210},
                           {1500, Feature::End, "1E9999", 0, -14000, 190}},
                          299);
    lead.trace.landmarks = {{300 * kTimePerSample, 2, "MH", "Manhole 7"},
                            {800 * kTimePerSample, 1, "RC", "Road crossing"}};
    out.push_back(lead);
    out.push_back(Case("end on a reflective event",
                       {{120, Feature::Reflection, "1F9999", 250, -42000, 0},
                        {700, Feature::Step, "0A9999", 90, 0, 205},
                        {1400, Feature::End, "1E9999", 0, -14500, 195}}));
    // A text of another maker that reads as an old revision of this
    // instrument's firmware.
    MakerCase old = Case("software below 1.4",
                         {{100, Feature::Reflection, "1F9999", 280, -44000, 0},
                          {500, Feature::Step, "0F9999", 110, 0, 215},
                          {900, Feature::Step, "0M9999", 70, 0, 190},
                          {1300, Feature::End, "1E9999", 0, -15000, 205}});
    old.trace.software = "1.2.14";
    out.push_back(old);
    return out;
}

std::vector<uint8_t> FileOf(const ForeignTrace& t)
{
    std::vector<Block> blocks = {GenParams(t, 110), SupParams(t, 110), FxdParams(t, 110), DataPts(t, 110),
                                 KeyEvents(t, 110)};
    if (!t.landmarks.empty())
        blocks.push_back(LnkParams(t, 110));
    return BuildSor(blocks, true, 110);
}

std::vector<EventDesc_st> Events()
{
    CEventTable table;
    const EventDesc_st* first = table.GetFirstEvent(-1);
    return {first, first + table.GetNumberOfEvents(-1)};
}

std::vector<RefEvent_st> Landmarks()
{
    CLandmarkTable table;
    const RefEvent_st* first = table.GetMemoryPointer(-1);
    return {first, first + table.GetNumberOfLandmarks(-1)};
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// A fresh load of `name` into a scrambled slot.
void LoadFresh(const char* name)
{
    ScrambleCurrentTrace();
    ASSERT_EQ(CDataObject().Load(name, 0), 0);
}

class OtherMakersFile : public ::testing::TestWithParam<MakerCase> {};

TEST_P(OtherMakersFile, LoadsWithItsEventsOnTheirFeaturesAndSavesWhatItSaid)
{
    const MakerCase& k = GetParam();
    const ForeignTrace& t = k.trace;
    const std::vector<uint8_t> original = FileOf(t);
    WriteFile("OTHER.SOR", original);
    LoadFresh("OTHER.SOR");

    CTraceHandle trace;
    EXPECT_EQ(trace.GetTraceType(), TRACE_TYPE_PLAIN_SOR);
    // The user offset is the distance origin the user sees.
    EXPECT_EQ(trace.GetHorizontalOffset(-1), std::llround(t.userOffset * c / (100.0 * t.groupIndex)));
    std::vector<uint16_t> samples(kMaxSamples);
    trace.GetTrace(samples.data(), -1);

    const std::vector<EventDesc_st> loaded = Events();
    ASSERT_EQ(loaded.size(), k.marks.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(i);
        const EventDesc_st ev = loaded[i];
        const Marked& m = k.marks[i];
        const uint16_t x = ev.index;
        EXPECT_EQ(x, m.index);
        // On the feature in the samples, not beside it.
        if (m.feature == Feature::Step)
            EXPECT_GT(samples[x - 3] - samples[x + 3], 500);
        else
            EXPECT_GT(samples[x], samples[x + 3] + 3000);
        const bool end = m.feature == Feature::End;
        EXPECT_EQ(bool(uint32_t{ev.flags} & EVFLAG_FIBER_END), end);
        EXPECT_EQ(uint32_t{ev.type}, m.feature == Feature::Step ? uint32_t{EVENT_LOSS} : uint32_t{EVENT_REFLECTIVE});
        // Each attenuation on its own event: the record's is of the fibre
        // leading into it, the event's of the fibre after it.
        const int16_t after = i + 1 < k.marks.size() ? k.marks[i + 1].attenuation : int16_t{0};
        EXPECT_EQ(int16_t{ev.attenuation}, after);
    }

    for (int oldLayout : {0, 1}) {
        SCOPED_TRACE(oldLayout ? "layout 1.01" : "layout 1.10");
        LoadFresh("OTHER.SOR");
        // One name in both saves: a load names the trace after its file.
        CDocumentary().SetFilename("RESAVED.SOR", -1);
        ASSERT_EQ(CDataObject().Save("RESAVED.SOR", oldLayout), 0);
        const std::vector<uint8_t> saved = ReadFile("RESAVED.SOR");
        const bool ids = oldLayout == 0;
        // Events, end and summary, user offset and landmarks as the file had them.
        EXPECT_TRUE(BlockBody(saved, "KeyEvents", ids) == BlockBody(original, "KeyEvents", true));
        EXPECT_EQ(UserOffsetIn(saved, ids), t.userOffset);
        EXPECT_TRUE(BlockBody(saved, "LnkParams", ids) == BlockBody(original, "LnkParams", true));

        const std::vector<RefEvent_st> landmarks = Landmarks();
        LoadFresh("RESAVED.SOR");
        EXPECT_EQ(CTraceHandle().GetTraceType(), TRACE_TYPE_PLAIN_SOR);
        EXPECT_TRUE(SameBytes(Events(), loaded));
        EXPECT_TRUE(SameBytes(Landmarks(), landmarks));
        EXPECT_EQ(CTraceHandle().GetHorizontalOffset(-1), trace.GetHorizontalOffset(-1));
        CDocumentary().SetFilename("RESAVED.SOR", -1);
        ASSERT_EQ(CDataObject().Save("AGAIN.SOR", oldLayout), 0);
        const std::vector<uint8_t> again = ReadFile("AGAIN.SOR");
        ASSERT_EQ(again.size(), saved.size());
        const auto diff = std::mismatch(again.begin(), again.end(), saved.begin());
        EXPECT_TRUE(diff.first == again.end()) << "the second save differs from the first at byte "
                                               << (diff.first - again.begin());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OtherMakersFile, ::testing::ValuesIn(MakerCases()), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
});

// The user offset marks the distance origin: events before it cannot be
// timed from it, and the trace is then saved timed from its start.
TEST(OtherMakersFile, AnOffsetBehindAnEventIsNotWrittenAsTheUserOffset)
{
    MakerCase k = MakerCases()[0];
    WriteFile("OTHER.SOR", FileOf(k.trace));
    LoadFresh("OTHER.SOR");
    const std::vector<EventDesc_st> loaded = Events();
    const std::vector<RefEvent_st> landmarks = Landmarks();
    // The user moves the origin past the second event.
    const int32_t origin = int32_t{loaded[1].position} + 1000;
    CTraceHandle().SetHorizontalOffset(origin, -1);
    ASSERT_EQ(CDataObject().Save("MOVED.SOR", 0), 0);
    EXPECT_EQ(UserOffsetIn(ReadFile("MOVED.SOR"), true), 0);
    LoadFresh("MOVED.SOR");
    EXPECT_EQ(CTraceHandle().GetHorizontalOffset(-1), 0);
    EXPECT_TRUE(SameBytes(Events(), loaded));
    // Landmarks sit relative to the origin: they stay where they were along
    // the fibre, now counted from its start.
    const std::vector<RefEvent_st> moved = Landmarks();
    ASSERT_EQ(moved.size(), landmarks.size());
    for (std::size_t i = 0; i < moved.size(); ++i)
        EXPECT_NEAR(int32_t{moved[i].position}, int32_t{landmarks[i].position} + origin, 1) << i;
}

// A damaged user offset that would put the fibre beyond any distance a
// trace can have (2^31 - 1 x 100 ps, some 44,000 km) is taken as none.
TEST(OtherMakersFile, AUserOffsetBeyondAnyDistanceIsNone)
{
    MakerCase k = MakerCases()[1];
    k.trace.userOffset = INT32_MAX;
    WriteFile("FAR.SOR", FileOf(k.trace));
    LoadFresh("FAR.SOR");
    EXPECT_EQ(CTraceHandle().GetHorizontalOffset(-1), 0);
    const std::vector<EventDesc_st> events = Events();
    ASSERT_EQ(events.size(), k.marks.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(uint16_t{events[i].index}, k.marks[i].index) << i;
    ASSERT_EQ(CDataObject().Save("FAR.SOR", 0), 0);
    EXPECT_EQ(UserOffsetIn(ReadFile("FAR.SOR"), true), 0);
}

}  // namespace
