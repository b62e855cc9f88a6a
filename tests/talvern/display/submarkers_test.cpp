// The rules of the analysis markers around C, without a window.
#include "talvern/display/submarkers.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Four = std::array<int, 4>;
using Three = std::array<int, 3>;

// As arrays, whole marker sets can be compared in one expectation, and a failure prints every
// value. The order is that of the positions along the trace, except that the peak comes last.
Four Of(const SpliceMarker_st& s) { return {s.beforeStart, s.beforeEnd, s.afterStart, s.afterEnd}; }
Three Of(const ReflexMarker_st& r) { return {r.start, r.end, r.peak}; }
SpliceMarker_st Splice(Four m)
{
    // The casts are required: braces do not accept an int variable for a 16-bit member.
    return {static_cast<uint16_t>(m[0]), static_cast<uint16_t>(m[1]), static_cast<uint16_t>(m[2]),
            static_cast<uint16_t>(m[3])};
}
ReflexMarker_st Reflex(Three m)
{
    return {static_cast<uint16_t>(m[0]), static_cast<uint16_t>(m[1]), static_cast<uint16_t>(m[2])};
}

TEST(SubMarkers, SpacingIsThePulsesLengthInSamplesPlusFive)
{
    // A nanosecond of pulse counts as 100 mm of fibre: 100 ns are 10000 mm, which is 10000 samples
    // of 1 mm, plus 5. With 1000 mm samples the same pulse gives 10 + 5.
    EXPECT_EQ(submarkers::Spacing(100, 1), 10005);   // 100 ns over 1 mm samples
    EXPECT_EQ(submarkers::Spacing(1000, 1000), 105);
    EXPECT_EQ(submarkers::Spacing(100, 1000), 15);
    EXPECT_EQ(submarkers::Spacing(100, 0), 10005);   // no sample distance: 1 mm
}

TEST(SubMarkers, AFreshSetAroundC)
{
    struct Case {
        const char* rule;
        uint16_t c, w, n;
        Three reflex;
        Four splice;
    };
    // With w 15 and room on both sides, the reflectance set is C - 300, C - 1 and C + w; the
    // splice set is C - 100, C - 1, C + 3w and 100 beyond that. For C at 5000 the third splice
    // marker is 5000 + 45. Markers that would fall below 0 stop at 0. At the far end the limit N -
    // 3 wins even over staying behind C: with C at 999 the peak is 997.
    const Case cases[] = {
        {"C at 50, w 15", 50, 15, 1000, {0, 49, 65}, {0, 49, 95, 195}},
        {"far from both ends", 5000, 15, 16000, {4700, 4999, 5015}, {4900, 4999, 5045, 5145}},
        {"C at the start: the first window ends there", 0, 15, 1000, {0, 0, 15}, {0, 0, 45, 145}},
        // Near the end the windows stop a few samples before it and never
        // name sample N, one past the trace.
        {"C 2 samples before the end", 998, 15, 1000, {698, 997, 997}, {898, 997, 996, 997}},
        {"C on the last sample", 999, 15, 1000, {699, 998, 997}, {899, 998, 996, 997}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(Of(submarkers::PlaceReflex(c.c, c.w, c.n)), c.reflex);
        EXPECT_EQ(Of(submarkers::PlaceSplice(c.c, c.w, c.n)), c.splice);
    }
    // However short the trace, every marker lies on it.
    for (uint16_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        // Here N - 3 and N - 4 can fall below 0. Stored in 16 bits, -1 would read 65535, which the
        // comparison with n would catch.
        for (uint16_t c = 0; c < n; ++c) {
            for (int m : Of(submarkers::PlaceReflex(c, 15, n)))
                EXPECT_LT(m, n);
            for (int m : Of(submarkers::PlaceSplice(c, 15, n)))
                EXPECT_LT(m, n);
        }
    }
}

TEST(SubMarkers, ConstraintsKeepTheWindowsEitherSideOfC)
{
    struct ReflexCase { const char* rule; Three in; uint16_t c; Three out; };
    // The second marker may lie on C but not past it, and not on 0, so that the first always has a
    // sample in front of it. With the second at 40, a first marker at 45 goes to 39.
    const ReflexCase reflex[] = {
        {"inside: unchanged", {10, 40, 80}, 50, {10, 40, 80}},
        {"second marker past C comes back to C", {10, 60, 80}, 50, {10, 50, 80}},
        {"second marker at 0 becomes 1", {0, 0, 80}, 50, {0, 1, 80}},
        {"first marker not before the second", {45, 40, 80}, 50, {39, 40, 80}},
        {"peak before C goes just after it", {10, 40, 30}, 50, {10, 40, 51}},
        {"peak within 3 samples of the end", {10, 40, 998}, 50, {10, 40, 997}},
    };
    for (const auto& c : reflex) {
        SCOPED_TRACE(c.rule);
        ReflexMarker_st r = Reflex(c.in);
        submarkers::Constrain(r, c.c, 1000);
        EXPECT_EQ(Of(r), c.out);
    }
    struct SpliceCase { const char* rule; Four in; uint16_t c; Four out; };
    // The third marker stops at N - 4 so that the fourth still fits behind it at N - 3. A fourth
    // marker at 55 with the third at 60 goes to 61, one sample beyond.
    const SpliceCase splice[] = {
        {"inside: unchanged", {10, 40, 60, 90}, 50, {10, 40, 60, 90}},
        {"third marker at N-3 goes to N-4, the fourth to N-3", {10, 40, 997, 999}, 50, {10, 40, 996, 997}},
        {"fourth marker at N-2 goes to N-3", {10, 40, 60, 998}, 50, {10, 40, 60, 997}},
        {"fourth marker not before the third", {10, 40, 60, 55}, 50, {10, 40, 60, 61}},
        {"third marker before C", {10, 40, 20, 90}, 50, {10, 40, 51, 90}},
    };
    for (const auto& c : splice) {
        SCOPED_TRACE(c.rule);
        SpliceMarker_st s = Splice(c.in);
        submarkers::Constrain(s, c.c, 1000);
        EXPECT_EQ(Of(s), c.out);
    }
    // No trace: nothing is done.
    SpliceMarker_st s = Splice({10, 40, 60, 90});
    // With N at 0 there is no last sample to limit the markers to, so the set comes back
    // untouched.
    submarkers::Constrain(s, 50, 0);
    EXPECT_EQ(Of(s), (Four{10, 40, 60, 90}));
}

TEST(SubMarkers, MovingOneMarker)
{
    struct Case { const char* rule; Four in; uint16_t k; int d; uint16_t c; Four out; };
    // A moved marker pushes its partner only when it comes too close. Forwards the partner lands 6
    // beyond: 10 + 5 is 15, and marker 1 goes from 12 to 21, or to C if that is nearer. Backwards
    // it lands 4 before: 102 - 5 is 97, and marker 2 goes to 93. The moved marker itself is then
    // kept between its limits, such as 51 for marker 2 with C at 50.
    const Case cases[] = {
        // Marker 1 two samples ahead of marker 0: pushed to 6 beyond it.
        {"marker 0 pushes marker 1", {10, 12, 100, 200}, 0, 5, 50, {15, 21, 100, 200}},
        {"... which stops at C", {10, 12, 100, 200}, 0, 5, 18, {15, 18, 100, 200}},
        {"marker 0 with room ahead", {10, 30, 100, 200}, 0, 5, 50, {15, 30, 100, 200}},
        {"marker 0 back below 0 stays on the trace", {3, 30, 100, 200}, 0, -10, 50, {0, 30, 100, 200}},
        {"marker 1 alone", {10, 30, 100, 200}, 1, -4, 50, {10, 26, 100, 200}},
        {"marker 2 before C", {10, 30, 100, 200}, 2, -80, 50, {10, 30, 51, 200}},
        {"marker 3 pushes marker 2 back", {10, 30, 100, 102}, 3, -5, 50, {10, 30, 93, 97}},
        {"marker 3 with room behind", {10, 30, 100, 200}, 3, -5, 50, {10, 30, 100, 195}},
        {"marker 3 past the end", {10, 30, 100, 200}, 3, 2000, 50, {10, 30, 100, 997}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SpliceMarker_st s = Splice(c.in);
        submarkers::MoveOne(s, c.k, c.d, c.c, 1000);
        EXPECT_EQ(Of(s), c.out);
    }
    ReflexMarker_st r = Reflex({10, 12, 100});
    submarkers::MoveOne(r, 0, 5, 50, 1000);
    EXPECT_EQ(Of(r), (Three{15, 21, 100}));
    // An index outside the set must leave it alone, so the values of the move before are expected
    // again.
    submarkers::MoveOne(r, 3, 5, 50, 1000);   // a reflectance set has no fourth marker
    EXPECT_EQ(Of(r), (Three{15, 21, 100}));
}

TEST(SubMarkers, TheSetFollowsC)
{
    SpliceMarker_st s = Splice({10, 49, 95, 195});
    // C is passed as it stands after the move: it went from 50 to 70, and the second marker
    // follows from 49 to 69, still one sample before it.
    submarkers::Shift(s, 20, 70, 1000);
    EXPECT_EQ(Of(s), (Four{30, 69, 115, 215}));
    // Backwards the first marker stops at 0, the others keep their places
    // relative to C.
    submarkers::Shift(s, -50, 20, 1000);
    // The first marker would be at 30 - 50 = -20 and is held at 0, so its distance to C shrinks
    // from 40 to 20.
    EXPECT_EQ(Of(s), (Four{0, 19, 65, 165}));

    // C moves from 997 to 998, close to the end. The second marker goes from 996 to 997 freely,
    // while the peak would reach 999 and is held at N - 3, in front of C.
    ReflexMarker_st r = Reflex({700, 999 - 3, 998});
    submarkers::Shift(r, 1, 998, 1000);
    EXPECT_EQ(Of(r), (Three{701, 997, 997}));
}

}  // namespace
