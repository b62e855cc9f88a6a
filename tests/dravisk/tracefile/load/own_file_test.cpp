// Files of this instrument: a trace saved and loaded back in both layouts
// is the trace that was saved, and saving it again gives the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
#include "dravisk/tracefile/bellcore.h"
#include "dravisk/tracefile/blockio.h"
#include "tests/dravisk/tracefile/load/load_fixture.h"
#include "tests/dravisk/tracefile/load/own_trace.h"
#include "tests/dravisk/model/meas/probe.h"

using namespace loadtest;

namespace {

void ExpectSameEvents(const std::vector<EventDesc_st>& expected)
{
    CEventTable table;
    ASSERT_EQ(table.GetNumberOfEvents(-1), expected.size());
    const EventDesc_st* events = table.GetFirstEvent(-1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const EventDesc_st got = events[i];
        const EventDesc_st want = expected[i];
        EXPECT_EQ(int32_t{got.position}, int32_t{want.position});
        EXPECT_EQ(uint16_t{got.index}, uint16_t{want.index});
        EXPECT_EQ(uint32_t{got.type}, uint32_t{want.type});
        EXPECT_EQ(uint32_t{got.flags}, uint32_t{want.flags});
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "some other field differs";
    }
}

class OwnFileRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(OwnFileRoundTrip, RestoresTheTraceAndSavesTheSameFileAgain)
{
    const int oldLayout = GetParam();
    const OwnTrace original = PutOwnTrace(ANALYSIS_SPLICE);
    // Named as it is saved: a load names the trace after its file.
    CDocumentary().SetFilename("ROUND.SOR", -1);
    ASSERT_EQ(CDataObject().Save("ROUND.SOR", oldLayout), 0);
    const std::vector<uint8_t> first = ReadFile("ROUND.SOR");
    // Its horizontal offset is its own block's: no user offset.
    EXPECT_EQ(UserOffsetIn(first, oldLayout == 0), 0);

    ScrambleCurrentTrace();
    ASSERT_EQ(CDataObject().Load("ROUND.SOR", 0), 0);

    CTraceHandle trace;
    std::vector<uint16_t> samples(kMaxSamples);
    ASSERT_EQ(trace.GetTrace(samples.data(), -1), 0);
    samples.resize(trace.GetNumPoints(-1));
    EXPECT_EQ(samples, original.samples);
    ExpectSameEvents(original.events);

    CLandmarkTable landmarks;
    ASSERT_EQ(landmarks.GetNumberOfLandmarks(-1), original.landmarks.size());
    for (std::size_t i = 0; i < original.landmarks.size(); ++i) {
        SCOPED_TRACE(i);
        const RefEvent_st got = landmarks.GetLandmark(static_cast<uint16_t>(i), -1);
        EXPECT_EQ(std::memcmp(&got, &original.landmarks[i], sizeof got), 0);
    }

    DefaultThresholds_st thresholds{};
    ASSERT_EQ(CDefaultThresholds().GetDefaultThresholds(&thresholds, -1), 0);
    EXPECT_EQ(std::memcmp(&thresholds, &original.thresholds, sizeof thresholds), 0);

    Probe probe;
    EXPECT_EQ(std::memcmp(probe.GetOrlAddr(-1), &original.orl, sizeof(OrlArea_st)), 0);

    Marker_st markers;
    CMarkerData markerData;
    ASSERT_EQ(markerData.GetMarker(&markers, -1), 0);
    Marker_st expected = original.markers;
    expected.reflex = ReflexMarker_st{};  // a trace in splice analysis keeps its splice markers only
    EXPECT_EQ(std::memcmp(&markers, &expected, sizeof markers), 0);

    MeasParameters_st params;
    ASSERT_EQ(CMeasParameters().GetParameters(&params, static_cast<int16_t>(probe.GetCurrentTrace())), 0);
    EXPECT_EQ(std::memcmp(&params, &original.params, sizeof params), 0);
    HwData_st hw;
    ASSERT_EQ(CHwData().GetHwData(&hw, -1), 0);
    EXPECT_EQ(std::memcmp(&hw, &original.hw, sizeof hw), 0);
    EXPECT_EQ(trace.GetHorizontalOffset(-1), original.horizontalOffset);
    EXPECT_EQ(trace.GetTraceType(), TRACE_TYPE_MEASURED);
    EXPECT_EQ(trace.GetTraceSaved(-1), 1);
    char name[50] = {};
    CDocumentary().GetFilename(name, -1);
    EXPECT_STREQ(name, "ROUND.SOR");

    // Nothing drifts: the loaded trace saves into the very same file.
    ASSERT_EQ(CDataObject().Save("AGAIN.SOR", oldLayout), 0);
    const std::vector<uint8_t> again = ReadFile("AGAIN.SOR");
    ASSERT_EQ(again.size(), first.size());
    const auto diff = std::mismatch(again.begin(), again.end(), first.begin());
    EXPECT_TRUE(diff.first == again.end()) << "first difference at byte " << (diff.first - again.begin()) << ": "
                                    << int{*diff.first} << " instead of " << int{*diff.second};
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, OwnFileRoundTrip, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Layout101" : "Layout110"; });

TEST(OwnFile, TheAnalysisModeDecidesWhichMarkersTheFileKeeps)
{
    struct Case {
        analysis_mode mode;
        bool splice, reflex;
    };
    for (const Case c : {Case{ANALYSIS_NONE, false, false}, Case{ANALYSIS_SPLICE, true, false},
                         Case{ANALYSIS_REFLEX, false, true}}) {
        SCOPED_TRACE(int{c.mode});
        const OwnTrace original = PutOwnTrace(c.mode);
        ASSERT_EQ(CDataObject().Save("MARKS.SOR", 0), 0);
        // The data model keeps all its markers.
        Marker_st kept;
        CMarkerData().GetMarker(&kept, -1);
        EXPECT_EQ(std::memcmp(&kept, &original.markers, sizeof kept), 0);

        ScrambleCurrentTrace();
        ASSERT_EQ(CDataObject().Load("MARKS.SOR", 0), 0);
        Marker_st got;
        CMarkerData().GetMarker(&got, -1);
        const SpliceMarker_st splice = c.splice ? original.markers.splice : SpliceMarker_st{};
        const ReflexMarker_st reflex = c.reflex ? original.markers.reflex : ReflexMarker_st{};
        EXPECT_EQ(std::memcmp(&got.splice, &splice, sizeof splice), 0);
        EXPECT_EQ(std::memcmp(&got.reflex, &reflex, sizeof reflex), 0);
        EXPECT_EQ(std::memcmp(got.markers, original.markers.markers, sizeof got.markers), 0);
    }
}

TEST(OwnFile, MarksOfEventsBeyondTheSetsAreNeitherWrittenNorInvented)
{
    PutOwnTrace(ANALYSIS_SPLICE, 150);
    CEventTable table;
    EventDesc_st* events = table.GetFirstEvent(-1);
    // Event 140 carries a mark the sets cannot hold; event 100 one they can.
    events[140].flags = uint32_t{events[140].flags} | EVFLAG_EXTRA_1024;
    events[100].flags = uint32_t{events[100].flags} | EVFLAG_EXTRA_512;
    ASSERT_EQ(CDataObject().Save("MANY.SOR", 0), 0);
    ScrambleCurrentTrace();
    ASSERT_EQ(CDataObject().Load("MANY.SOR", 0), 0);
    ASSERT_EQ(table.GetNumberOfEvents(-1), 150);
    EXPECT_TRUE(uint32_t{events[100].flags} & EVFLAG_EXTRA_512);
    EXPECT_FALSE(uint32_t{events[140].flags} & EVFLAG_EXTRA_1024);
    EXPECT_FALSE(uint32_t{events[12].flags} & (EVFLAG_EXTRA_512 | EVFLAG_EXTRA_1024 | EVFLAG_MASKED));
}

TEST(OwnFile, BothLayoutsGiveTheFileBrowserTheSameSummary)
{
    const OwnTrace original = PutOwnTrace(ANALYSIS_SPLICE);
    ASSERT_EQ(CDataObject().Save("NEW.SOR", 0), 0);
    ASSERT_EQ(CDataObject().Save("OLD.SOR", 1), 0);
    FileInfo_st a{}, b{};
    ASSERT_EQ(CBellcore::GetQMFileInfo("NEW.SOR", &a), FILETYPE_QM_TRAILER);
    ASSERT_EQ(CBellcore::GetQMFileInfo("OLD.SOR", &b), FILETYPE_QM_TRAILER);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(double{a.startKm}, 0.0);
    EXPECT_EQ(double{a.endKm}, original.params.stopValue / 1e6);
    EXPECT_EQ(uint16_t{a.pulseWidth}, original.params.pulseWidth);
    EXPECT_EQ(uint16_t{a.wavelength}, original.params.wavelength);
    EXPECT_EQ(uint32_t{a.dateTime}, original.timeDate);
    EXPECT_STREQ(a.comment, original.comment0);
    EXPECT_EQ(uint16_t{a.traceType}, TRACE_TYPE_MEASURED);

    // The trailer ends 10 (layout 1.10) or 4 (1.01) bytes before the file's end.
    const std::vector<uint8_t> n = ReadFile("NEW.SOR"), o = ReadFile("OLD.SOR");
    EXPECT_EQ(std::memcmp(&n[n.size() - 82], &a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(&o[o.size() - 76], &b, sizeof b), 0);
}

}  // namespace

namespace {

std::vector<RefEvent_st> CurrentLandmarks()
{
    CLandmarkTable table;
    const RefEvent_st* first = table.GetMemoryPointer(-1);
    return {first, first + table.GetNumberOfLandmarks(-1)};
}

// Saves the current trace as `name` under one file name (a load names the
// trace after its file) and returns the bytes.
std::vector<uint8_t> SavedAs(const char* name, int oldLayout)
{
    CDocumentary().SetFilename("REST.SOR", -1);
    EXPECT_EQ(CDataObject().Save(name, oldLayout), 0);
    return ReadFile(name);
}

// Landmark locations are times on file, whatever revision the writer gives:
// a trace saved, loaded and saved again keeps them where they were, from
// the first save on.
TEST(OwnFile, LandmarksComeToRestFromTheFirstSave)
{
    struct Case {
        const char* what;
        const char* firmware;  // "000.00": the instrument's own default, no revision
        bool events;
    };
    for (const Case k : {Case{"no revision, no events", "000.00", false}, Case{"no revision", "000.00", true},
                         Case{"revision 3.10, no events", "3.10", false}}) {
        SCOPED_TRACE(k.what);
        PutOwnTrace(ANALYSIS_SPLICE);
        ASSERT_EQ(CHwData().SetFirmwareRev(k.firmware), 0);
        if (!k.events) {
            CEventTable table;
            table.RemoveOldEventTable();
            table.SetNumberOfEvents(0, -1);
            // Without events no landmark is bound.
            RefEvent_st* marks = CLandmarkTable().GetMemoryPointer(-1);
            for (int i = 0; i < 2; ++i)
                marks[i].eventIndex = -1;
        }
        const std::vector<RefEvent_st> before = CurrentLandmarks();
        const std::vector<uint8_t> first = SavedAs("REST.SOR", 1);
        ScrambleCurrentTrace();
        ASSERT_EQ(CDataObject().Load("REST.SOR", 0), 0);
        const std::vector<RefEvent_st> after = CurrentLandmarks();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(int32_t{after[i].position}, int32_t{before[i].position}, 11) << i;  // half of 100 ps
        EXPECT_TRUE(SavedAs("AGAIN.SOR", 1) == first);
    }
}

// The locations are converted with the group index of the file that
// carries them, also where the maker's block holds another one.
TEST(OwnFile, LandmarksTakeTheFilesOwnGroupIndex)
{
    PutOwnTrace(ANALYSIS_SPLICE);
    std::vector<uint8_t> file = SavedAs("OWN.SOR", 1);
    // Group index 1.5 in the fixed parameters: after the 14-byte head and
    // one pulse width's 10 bytes.
    const uint32_t index = 150000;
    std::memcpy(&file[static_cast<std::size_t>(BlockOffset(file, "FxdParams")) + 24], &index, 4);
    Reseal(file);
    WriteFile("OWN.SOR", file);
    ScrambleCurrentTrace();
    ASSERT_EQ(CDataObject().Load("OWN.SOR", 0), 0);
    // The free landmark lies 150,000 x 100 ps along the fibre.
    const std::vector<RefEvent_st> landmarks = CurrentLandmarks();
    ASSERT_EQ(landmarks.size(), 2u);
    EXPECT_EQ(int32_t{landmarks[1].position}, std::llround(150000 * 299792458.0 / (100.0 * index)));

    const std::vector<uint8_t> first = SavedAs("A.SOR", 1);
    ScrambleCurrentTrace();
    ASSERT_EQ(CDataObject().Load("A.SOR", 0), 0);
    EXPECT_TRUE(SavedAs("B.SOR", 1) == first);
}

}  // namespace

namespace {

// A recording holds a load only once the load worked: played back, a load
// that fails ends the macro.
TEST(LoadRecording, OnlyALoadThatWorkedIsRecorded)
{
    PutOwnTrace(ANALYSIS_SPLICE);
    CDocumentary().SetFilename("REC.SOR", -1);
    ASSERT_EQ(CDataObject().Save("REC.SOR", 0), 0);
    meastest::Recording rec("LOAD.MAC");
    EXPECT_NE(CDataObject().Load("MISSING.SOR", 0), 0);
    EXPECT_EQ(rec.Bytes(), "");
    ASSERT_EQ(CDataObject().Load("REC.SOR", 0), 0);
    EXPECT_EQ(rec.Bytes(), "Load REC.SOR\r\n");
}

}  // namespace
