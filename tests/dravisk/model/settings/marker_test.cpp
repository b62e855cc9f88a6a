/*
 * Exercises CMarkerData, which keeps markers, zoom windows and display settings per trace in the
 * shared record. A successful setter can have three effects: it stores into the addressed trace,
 * signals events and, for some setters, writes a line to the macro being recorded. The tests check
 * these through a Probe, an EventWatch and a MacroRecording, and check that a refused call has
 * none of them. Repeated commands replace their earlier macro line instead of adding another, so
 * the order of calls decides what the file holds. Trace argument -1 means the current trace, and
 * slots run from 0 to 3.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "dravisk/model/markerdata.h"
#include "settings_test_util.h"
#include "tests/support/fresh_record.h"

using namespace settings_test;

namespace {

using MarkerData = testsupport::FreshRecord;

// One setter call and all it should leave behind. An empty events set or an empty line is a check
// as well: nothing may be signalled or recorded. The holds function looks at the record itself, so
// it does not depend on the getters.
struct MarkerCase {
    const char* what;
    std::function<int16_t(CMarkerData&)> call;
    int16_t result;
    Events events;
    const char* line;  // appended to the macro file
    std::function<bool(Probe&)> holds;
};

// The cases share one object, one record and one macro file, and some rely on an earlier one:
// splice marker 4 is refused with afterEnd still at the 33 stored just before, and reflectance
// marker 3 with peak still at 22. Keep their order when adding cases.
TEST_F(MarkerData, SettersStoreSignalAndRecord)
{
    CMarkerData markers;
    Probe probe;
    // Done before the watch and the recording exist, so that nothing this call might send or write
    // is counted against the first case.
    ASSERT_EQ(markers.SetCurrentTrace(1), 0);
    EventWatch watch;
    MacroRecording macro;
    // Looks the address up on each use. Trace 1 is the current one, so calls with -1, or without a
    // trace argument, must land here.
    auto cur = [&probe] { return probe.GetMarkerAddr(1); };
    const Zooming_st zoom{123456, 40535, 3, 2};
    const SpliceMarker_st splice{10, 20, 30, 40};
    const ReflexMarker_st reflex{100, 200, 150};
    // Marker 0 at 7 makes this record differ from a fresh one, whose marker 0 is at 500. The
    // refused write to trace 4 can therefore be seen not to have landed in slot 3.
    Marker_st whole{};
    whole.markers[0] = 7;
    whole.activeMarker = MRKR_C;

    // Each case's line stands alone: the commands alternate, so nothing is
    // coalesced here.
    const MarkerCase cases[] = {
        {"whole record", [&](auto& m) { return m.SetMarker(&whole, 2); }, 0,
         {EV_MARKER_DATA, EV_ACTIVE_MARKER, EV_ZOOMED}, "",
         [&](auto& p) { return std::memcmp(p.GetMarkerAddr(2), &whole, sizeof whole) == 0; }},
        {"whole record of trace 4 refused", [&](auto& m) { return m.SetMarker(&whole, 4); }, 1, {}, "",
         [&](auto& p) { return std::memcmp(p.GetMarkerAddr(3), &whole, sizeof whole) != 0; }},
        {"zoom A of the current trace records -1", [&](auto& m) { return m.SetZoomA(&zoom, -1); }, 0, {EV_ZOOMED},
         "SetZoomA     123456 40535   3   2 -1\r\n",
         [&](auto&) { return std::memcmp(&cur()->zoom[0], &zoom, sizeof zoom) == 0; }},
        {"position of marker B", [](auto& m) { return m.SetPosMarker(1200, 1); }, 0, {EV_MARKER_DATA},
         "SetPosMarker   1200  1\r\n", [&](auto&) { return cur()->markers[1] == 1200; }},
        {"zoom B of trace 3", [&](auto& m) { return m.SetZoomB(&zoom, 3); }, 0, {EV_ZOOMED},
         "SetZoomB     123456 40535   3   2  3\r\n",
         [&](auto& p) { return std::memcmp(&p.GetMarkerAddr(3)->zoom[1], &zoom, sizeof zoom) == 0; }},
        {"zoom C of trace 4 refused", [&](auto& m) { return m.SetZoomC(&zoom, 4); }, 1, {}, "",
         [&](auto& p) { return std::memcmp(&p.GetMarkerAddr(3)->zoom[2], &zoom, sizeof zoom) != 0; }},
        {"zoom C", [&](auto& m) { return m.SetZoomC(&zoom, 0); }, 0, {EV_ZOOMED},
         "SetZoomC     123456 40535   3   2  0\r\n",
         [&](auto& p) { return std::memcmp(&p.GetMarkerAddr(0)->zoom[2], &zoom, sizeof zoom) == 0; }},
        {"splice markers", [&](auto& m) { return m.SetSpliceMarker(&splice, 2); }, 0, {EV_MARKER_DATA},
         "SetSpliceMarker    10    20    30    40  2\r\n",
         [&](auto& p) { return std::memcmp(&p.GetMarkerAddr(2)->splice, &splice, sizeof splice) == 0; }},
        {"reflectance markers", [&](auto& m) { return m.SetReflexMarker(&reflex, -1); }, 0, {EV_MARKER_DATA},
         "SetReflexMarker   100   200   150 -1\r\n",
         [&](auto&) { return std::memcmp(&cur()->reflex, &reflex, sizeof reflex) == 0; }},
        {"marker 3 refused", [](auto& m) { return m.SetPosMarker(5, 3); }, 1, {}, "",
         [&](auto&) { return cur()->markers[0] == 500; }},
        {"splice marker 3", [](auto& m) { return m.SetPosSpliceMarker(33, 3); }, 0, {EV_MARKER_DATA}, "",
         [&](auto&) { return cur()->splice.afterEnd == 33; }},
        {"splice marker 4 refused", [](auto& m) { return m.SetPosSpliceMarker(44, 4); }, 1, {}, "",
         [&](auto&) { return cur()->splice.afterEnd == 33; }},
        {"reflectance marker 2", [](auto& m) { return m.SetPosReflexMarker(22, 2); }, 0, {EV_MARKER_DATA}, "",
         [&](auto&) { return cur()->reflex.peak == 22; }},
        {"reflectance marker 3 refused", [](auto& m) { return m.SetPosReflexMarker(33, 3); }, 1, {}, "",
         [&](auto&) { return cur()->reflex.peak == 22; }},
        {"markers hidden", [](auto& m) { return m.ShowMarkers(0); }, 0, {EV_ACTIVE_MARKER}, "",
         [&](auto&) { return cur()->markersShown == 0; }},
        {"active marker", [](auto& m) { return static_cast<int16_t>(m.SetActiveMarker(MRKR_B)); }, 0,
         {EV_ACTIVE_MARKER}, "SetActiveMarker 2\r\n", [&](auto&) { return cur()->activeMarker == MRKR_B; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Text() flushes and rereads the file, so the difference between the two readings is what
        // this one call wrote.
        const std::string before = macro.Text();
        EXPECT_EQ(c.call(markers), c.result);
        // Take() also resets the events, so each case starts with none set. Events is a set, so
        // the order in which a case lists them does not matter.
        EXPECT_EQ(watch.Take(), c.events);
        const std::string after = macro.Text();
        // Must stop the test here: substr below throws when its start lies past the end of the
        // text.
        ASSERT_GE(after.size(), before.size());
        // Earlier lines must survive unchanged; a replaced line would show up here.
        EXPECT_EQ(after.substr(0, before.size()), before);
        EXPECT_EQ(after.substr(before.size()), c.line);
        EXPECT_TRUE(c.holds(probe));
    }
}

// Values are written straight into the record after the object was built, so the getters must read
// the record and not a copy of their own.
TEST_F(MarkerData, Getters)
{
    CMarkerData markers;
    Probe probe;
    ASSERT_EQ(markers.SetCurrentTrace(2), 0);
    Marker_st* m = probe.GetMarkerAddr(2);
    m->markers[0] = 11;
    m->markers[1] = 22;
    m->markers[2] = 33;
    m->splice = SpliceMarker_st{1, 2, 3, 4};
    m->reflex = ReflexMarker_st{5, 6, 7};
    m->activeMarker = MRKR_AB;
    m->markersShown = 0;
    // One index is put to three getters with different ranges. Index 3 gives 11 for the marker,
    // the position of marker 0, and 4 for the splice marker, but kNoValue for reflectance, which
    // ends at 2. Index 4 is beyond all three.
    struct Case {
        uint16_t asked;
        uint16_t marker, splice, reflex;
    } cases[] = {
        {0, 11, 1, 5}, {1, 22, 2, 6}, {2, 33, 3, 7}, {3, 11, 4, kNoValue}, {4, kNoValue, kNoValue, kNoValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(markers.GetPosMarker(c.asked), c.marker);
        EXPECT_EQ(markers.GetPosSpliceMarker(c.asked), c.splice);
        EXPECT_EQ(markers.GetPosReflexMarker(c.asked), c.reflex);
    }
    EXPECT_EQ(markers.GetActiveMarker(), MRKR_AB);
    EXPECT_EQ(markers.MarkersShown(), 0);
    EXPECT_EQ(markers.getMemAddress(), m);

    Marker_st out{};
    EXPECT_EQ(markers.GetMarker(&out, -1), 0);
    EXPECT_EQ(std::memcmp(&out, m, sizeof out), 0);
    // Slot 4 is refused, not taken as the current trace.
    EXPECT_EQ(markers.GetMarker(&out, 4), 1);
    SpliceMarker_st s{};
    EXPECT_EQ(markers.GetSpliceMarker(&s, 2), 0);
    EXPECT_EQ(uint16_t{s.afterStart}, 3);
    ReflexMarker_st r{};
    EXPECT_EQ(markers.GetReflexMarker(&r, 2), 0);
    EXPECT_EQ(uint16_t{r.peak}, 7);
    Zooming_st z{};
    EXPECT_EQ(markers.GetZoomB(&z, 0), 0);
    EXPECT_EQ(uint16_t{z.verticalLevel}, 40535);
    EXPECT_EQ(markers.GetZoomC(&z, 4), 1);
}

// Slot 3 is the last: a getter asked for slot 4 refuses and leaves what it
// was given as it was (there is no fifth trace to read past).
TEST_F(MarkerData, GettersRefuseASlotAboveThree)
{
    CMarkerData markers;
    // The getters fill different structures, so each case takes raw bytes and casts them to its
    // own type; size says how many of those bytes to compare.
    struct Case {
        const char* what;
        std::function<int16_t(int16_t trace, uint8_t* out)> get;
        std::size_t size;
    };
    const Case cases[] = {
        {"display settings", [&](int16_t t, uint8_t* o) { return markers.GetDisplaySettings(reinterpret_cast<Display_st*>(o), t); },
         sizeof(Display_st)},
        {"splice markers", [&](int16_t t, uint8_t* o) { return markers.GetSpliceMarker(reinterpret_cast<SpliceMarker_st*>(o), t); },
         sizeof(SpliceMarker_st)},
        {"reflectance markers",
         [&](int16_t t, uint8_t* o) { return markers.GetReflexMarker(reinterpret_cast<ReflexMarker_st*>(o), t); },
         sizeof(ReflexMarker_st)},
        {"zoom A", [&](int16_t t, uint8_t* o) { return markers.GetZoomA(reinterpret_cast<Zooming_st*>(o), t); },
         sizeof(Zooming_st)},
        {"zoom B", [&](int16_t t, uint8_t* o) { return markers.GetZoomB(reinterpret_cast<Zooming_st*>(o), t); },
         sizeof(Zooming_st)},
        {"zoom C", [&](int16_t t, uint8_t* o) { return markers.GetZoomC(reinterpret_cast<Zooming_st*>(o), t); },
         sizeof(Zooming_st)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sized by Display_st and shared by all cases, so a getter for a larger structure would
        // need a larger buffer. It is filled anew for each case, because the accepted call at the
        // end overwrites it.
        alignas(8) uint8_t out[sizeof(Display_st)];
        std::memset(out, 0xAB, sizeof out);
        EXPECT_EQ(c.get(4, out), 1);
        // A byte that is no longer 0xAB was written by the refused call; the message gives its
        // offset.
        for (std::size_t i = 0; i < c.size; ++i)
            ASSERT_EQ(out[i], 0xAB) << "byte " << i;
        // The neighbouring slot must still be accepted, which pins the limit between 3 and 4.
        EXPECT_EQ(c.get(3, out), 0);
    }
}

// The lines of SetPosMarker(position, marker) for a run of calls.
std::string PosLine(int position, int marker)
{
    char line[32];
    std::snprintf(line, sizeof line, "SetPosMarker %6d %2d\r\n", position, marker);
    return line;
}

// A new position replaces the line of the same marker where it stands, within the unbroken run of
// SetPosMarker lines at the end of the file. In the long run, 400 takes the place of 200, 500 that
// of 300 and 150 that of 100, so the lines stay in the order A, B, C and not in the order of the
// last calls. A line of another command ends the run: markers recorded before it keep their line
// and get a new one after it.
TEST_F(MarkerData, MarkerRunsLeaveOneLinePerMarker)
{
    // With zoomLine set, position and marker are not used.
    struct Step {
        bool zoomLine;  // a line of another command instead of a marker
        uint16_t position, marker;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string text;
    } cases[] = {
        {"the same marker twice", {{false, 1100, 0}, {false, 1200, 0}}, PosLine(1200, 0)},
        {"A, B, A", {{false, 100, 0}, {false, 200, 1}, {false, 150, 0}}, PosLine(150, 0) + PosLine(200, 1)},
        {"A, B, C, A: the first line replaced",
         {{false, 100, 0}, {false, 200, 1}, {false, 300, 2}, {false, 150, 0}},
         PosLine(150, 0) + PosLine(200, 1) + PosLine(300, 2)},
        {"A, B, C, B", {{false, 100, 0}, {false, 200, 1}, {false, 300, 2}, {false, 250, 1}},
         PosLine(100, 0) + PosLine(250, 1) + PosLine(300, 2)},
        {"A, B, C, C", {{false, 100, 0}, {false, 200, 1}, {false, 300, 2}, {false, 350, 2}},
         PosLine(100, 0) + PosLine(200, 1) + PosLine(350, 2)},
        {"a long run over three markers",
         {{false, 100, 0}, {false, 200, 1}, {false, 300, 2}, {false, 400, 1}, {false, 500, 2}, {false, 150, 0}},
         PosLine(150, 0) + PosLine(400, 1) + PosLine(500, 2)},
        {"another command stops the look-back",
         {{false, 100, 0}, {true, 0, 0}, {false, 200, 1}, {false, 150, 0}},
         PosLine(100, 0) + "SetZoomA          0 40535   0   1 -1\r\n" + PosLine(200, 1) + PosLine(150, 0)},
        {"another command as the last line", {{false, 100, 0}, {true, 0, 0}, {false, 150, 0}},
         PosLine(100, 0) + "SetZoomA          0 40535   0   1 -1\r\n" + PosLine(150, 0)},
    };
    CMarkerData markers;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case records into a file of its own, so no line of an earlier case can be found by
        // the look-back.
        MacroRecording macro("run" + std::to_string(n++) + ".mac");
        for (const auto& s : c.steps) {
            if (s.zoomLine) {
                const Zooming_st zoom{0, 40535, 0, 1};
                ASSERT_EQ(markers.SetZoomA(&zoom, -1), 0);
            } else {
                ASSERT_EQ(markers.SetPosMarker(s.position, s.marker), 0);
            }
        }
        EXPECT_EQ(macro.Text(), c.text);
        // Replacing lines concerns the macro only; the record holds the last position in any case.
        // This reads the last step as a marker, so a list must not be empty or end with a zoom
        // line.
        EXPECT_EQ(markers.GetPosMarker(c.steps.back().marker), c.steps.back().position);
    }
}

// For these commands a line is replaced when the last line is of the same command. Zoom B after
// zoom A is therefore added, while the second splice and reflectance calls overwrite the first.
TEST_F(MarkerData, WindowAndRegressionLinesReplaceTheirOwn)
{
    CMarkerData markers;
    MacroRecording macro;
    const Zooming_st z1{1, 2, 3, 4};
    const Zooming_st z2{-50, 60, 7, 8};
    ASSERT_EQ(markers.SetZoomA(&z1, 1), 0);
    ASSERT_EQ(markers.SetZoomA(&z2, 2), 0);  // the trace is not compared
    // The calls went to traces 1 and 2, yet one line is left, with the values and the trace of the
    // second.
    EXPECT_EQ(macro.Text(), "SetZoomA        -50    60   7   8  2\r\n");
    ASSERT_EQ(markers.SetZoomB(&z1, 2), 0);
    const SpliceMarker_st s1{1, 2, 3, 4};
    const SpliceMarker_st s2{5, 6, 7, 8};
    ASSERT_EQ(markers.SetSpliceMarker(&s1, 0), 0);
    ASSERT_EQ(markers.SetSpliceMarker(&s2, 0), 0);
    const ReflexMarker_st r1{1, 2, 3};
    const ReflexMarker_st r2{4, 5, 6};
    ASSERT_EQ(markers.SetReflexMarker(&r1, 0), 0);
    // Again another trace than the call before, and again a single line, ending in 1.
    ASSERT_EQ(markers.SetReflexMarker(&r2, 1), 0);
    EXPECT_EQ(macro.Text(), "SetZoomA        -50    60   7   8  2\r\n"
                            "SetZoomB          1     2   3   4  2\r\n"
                            "SetSpliceMarker     5     6     7     8  0\r\n"
                            "SetReflexMarker     4     5     6  1\r\n");
}

// A setter that cannot get the lock must return 1 before it stores, signals or records anything.
TEST_F(MarkerData, LockTimeOutChangesNothing)
{
    CMarkerData markers;
    EventWatch watch;
    MacroRecording macro;
    // Taken last, so that the objects above are set up with the lock free, and released first when
    // the test ends.
    LockHeldElsewhere held("__MarkerMutex");
    EXPECT_EQ(markers.SetPosMarker(4321, 0), 1);
    // 500 is the value of a fresh record, so the 4321 was not stored.
    EXPECT_EQ(markers.GetPosMarker(0), 500);
    EXPECT_EQ(watch.Take(), Events{});
    EXPECT_EQ(macro.Text(), "");
    // The display part of the class keeps its own lock.
    EXPECT_EQ(markers.SetxScaleMode(XSCALE_USER), 0);
}

}  // namespace
