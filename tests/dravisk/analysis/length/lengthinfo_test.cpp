#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "dravisk/analysis/lengthinfo.h"

namespace {

using SectorTable = std::array<RefIndex_st, kNumSectors>;

struct Segment {
    uint16_t startIndex;
    uint32_t sampleDistance;  // 1/1000 mm
};

// Sectors that continue one another: each starts where the previous one's
// samples reach. Entries after the last are not in use.
SectorTable Sectors(int32_t start, const std::vector<Segment>& segments)
{
    SectorTable t{};
    for (auto& s : t)
        s.startIndex = kSectorEndMark;
    int64_t position = start;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (k > 0) {
            const int64_t d = segments[k].startIndex - segments[k - 1].startIndex;
            position += (d * segments[k - 1].sampleDistance + 500) / 1000;
        }
        t[k].startIndex = segments[k].startIndex;
        t[k].startPosition = static_cast<int32_t>(position);
        t[k].refractiveIndex = 146000 + static_cast<uint32_t>(k);
        t[k].scatterCoefficient = 800 + static_cast<uint32_t>(k);
        t[k].sampleDistance = segments[k].sampleDistance;
    }
    return t;
}

// Position of sample i worked out apart from the scale: mm, rounded half up.
int32_t ExpectedPosition(const SectorTable& t, const std::vector<Segment>& segments, uint16_t i, std::size_t& sector)
{
    sector = 0;
    while (sector + 1 < segments.size() && i >= segments[sector + 1].startIndex)
        ++sector;
    const int64_t d = i - segments[sector].startIndex;
    return static_cast<int32_t>(t[sector].startPosition + (d * segments[sector].sampleDistance + 500) / 1000);
}

enum class Way { Both, ToIndex, ToPosition };

struct ScaleCase {
    const char* rule;
    uint32_t sampleDistance;
    int32_t position;
    uint16_t index;
    Way way;
};

const ScaleCase kScale[] = {
    {"2,040,816: sample 1000 lies at 2,040,816 mm", 2040816, 2040816, 1000, Way::Both},
    {"position: thousandths round half up", 1500, 5, 3, Way::ToPosition},
    {"fine: half a sample rounds up", 2000000, 1000, 1, Way::ToIndex},
    {"fine: just under half rounds down", 2000000, 999, 0, Way::ToIndex},
    {"fine at its limit, 3,999,999", 3999999, 63999984, 16000, Way::Both},
    {"coarse from 4,000,000", 4000000, 2000000, 500, Way::Both},
    {"coarse: half a sample rounds up", 4000000, 2002000, 501, Way::ToIndex},
    {"coarse: just under half rounds down", 4000000, 2001999, 500, Way::ToIndex},
    {"coarse at its limit, 39,999,999", 39999999, 39999999, 1000, Way::Both},
    // The coarser divisors are cut to whole numbers, which can move a result
    // one sample off the exact quotient.
    {"coarse divides by a tenth of the distance, cut", 4999999, 300001994, 60001, Way::ToIndex},
    {"coarsest divides by a hundredth, cut", 49999999, 1000023000, 20001, Way::ToIndex},
    {"coarsest from 40,000,000", 40000000, 20000000, 500, Way::Both},
    {"coarsest: half a sample rounds up", 40000000, 20020000, 501, Way::ToIndex},
    {"coarsest: just under half rounds down", 40000000, 20019999, 500, Way::ToIndex},
};

TEST(LengthInfo, IndexAndPositionInOneSector)
{
    for (const auto& c : kScale) {
        SCOPED_TRACE(c.rule);
        const auto t = Sectors(0, {{0, c.sampleDistance}});
        CLengthInfo scale;
        scale.Init(0, 2000000000, 60000, t.data());
        if (c.way != Way::ToIndex) {
            EXPECT_EQ(scale.GetPositionFromIndex(c.index), c.position);
        }
        if (c.way != Way::ToPosition) {
            uint16_t n = 9999;
            EXPECT_EQ(scale.GetIndexFromPosition(c.position, n), 1);
            EXPECT_EQ(n, c.index);
        }
    }
}

TEST(LengthInfo, RangeEnds)
{
    const auto t = Sectors(1000, {{0, 2040816}});
    CLengthInfo scale;
    scale.Init(1000, 2041816, 1001, t.data());  // sample 1000 is the stop
    uint16_t n = 7;
    EXPECT_EQ(scale.GetIndexFromPosition(2041816, n), 1);
    EXPECT_EQ(n, 1000);
    n = 7;
    EXPECT_EQ(scale.GetIndexFromPosition(2041817, n), 0);
    EXPECT_EQ(n, 0);
    n = 7;
    EXPECT_EQ(scale.GetIndexFromPosition(999, n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(scale.GetPositionFromIndex(1000), 2041816);
    EXPECT_EQ(scale.GetPositionFromIndex(1001), CLengthInfo::kNoPosition);
    EXPECT_EQ(CLengthInfo::kNoPosition, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(scale.GetDistance(0, 1000), 2040816);

    // A sector without a sample distance fails instead of dividing by it.
    const auto flat = Sectors(0, {{0, 0}});
    scale.Init(0, 5000, 100, flat.data());
    n = 7;
    EXPECT_EQ(scale.GetIndexFromPosition(2000, n), 0);
    EXPECT_EQ(n, 0);
}

TEST(LengthInfo, InitDefaultsAndSectorsInUse)
{
    CLengthInfo empty;
    EXPECT_EQ(empty.GetStartMm(), 0);
    EXPECT_EQ(empty.GetStopMm(), 0);
    EXPECT_EQ(empty.GetPositionFromIndex(0), CLengthInfo::kNoPosition);
    EXPECT_EQ(empty.GetExactSampleDistance(), 1001);
    EXPECT_EQ(empty.GetSector(uint16_t{0}), 0);

    const std::vector<Segment> two = {{0, 2040816}, {5000, 1020408}};
    const auto t = Sectors(0, two);
    CLengthInfo scale;
    scale.Init(0, 0, 16000, t.data());
    EXPECT_EQ(scale.GetStopMm(), 10000000);  // a stop of 0 means 10 km

    // 0 samples: counted from the range as given and sector 0 alone.
    scale.Init(0, 20408160, 0, t.data());
    EXPECT_EQ(scale.GetPositionFromIndex(10000), 20408160);
    EXPECT_EQ(scale.GetPositionFromIndex(10001), CLengthInfo::kNoPosition);
    EXPECT_EQ(scale.GetSector(uint16_t{9000}), 0);
    EXPECT_EQ(scale.GetSector(int32_t{19000000}), 0);
    EXPECT_EQ(scale.GetMinSampleDistance(), 2040);

    // A sector at or beyond the last sample ends the table.
    scale.Init(0, 20408160, 5000, t.data());
    EXPECT_EQ(scale.GetSector(uint16_t{4999}), 0);
    EXPECT_EQ(scale.GetMinSampleDistance(), 2040);
    scale.Init(0, 20408160, 5001, t.data());
    EXPECT_EQ(scale.GetSector(uint16_t{5000}), 1);
    EXPECT_EQ(scale.GetMinSampleDistance(), 1020);

    // Twenty sectors that all start below the number of samples are all used.
    std::vector<Segment> twenty;
    for (uint16_t k = 0; k < kNumSectors; ++k)
        twenty.push_back({static_cast<uint16_t>(k * 100), 1000000u + k * 1000000u});
    const auto full = Sectors(0, twenty);
    scale.Init(0, 300000000, 2000, full.data());
    EXPECT_EQ(scale.GetSector(uint16_t{1999}), 19);
    EXPECT_EQ(scale.GetSector(uint16_t{1905}), 19);
    EXPECT_EQ(scale.GetSector(uint16_t{1899}), 18);
    EXPECT_EQ(scale.GetMaxSampleDistance(), 20000);
    EXPECT_EQ(scale.GetMinSampleDistance(), 1000);
    EXPECT_EQ(scale.GetRefIndex(1999), 146019u);
}

// Four sectors, one in each precision of the index computation.
const std::vector<Segment> kFour = {{0, 2040816}, {3000, 1020408}, {7000, 4081632}, {12000, 40816326}};
constexpr uint16_t kFourSamples = 16000;

TEST(LengthInfo, RoundTripOverSectors)
{
    for (int32_t start : {0, -12345, 250000}) {
        SCOPED_TRACE(start);
        const auto t = Sectors(start, kFour);
        std::size_t lastSector = 0;
        const int32_t stop = ExpectedPosition(t, kFour, kFourSamples - 1, lastSector);
        CLengthInfo scale;
        scale.Init(start, stop, kFourSamples, t.data());

        int wrong = 0;
        int32_t previous = INT32_MIN;
        for (uint16_t i = 0; i < kFourSamples && wrong < 5; ++i) {
            std::size_t sector = 0;
            const int32_t expected = ExpectedPosition(t, kFour, i, sector);
            const int32_t pos = scale.GetPositionFromIndex(i);
            uint16_t back = 0;
            const bool ok = pos == expected && pos > previous && scale.GetIndexFromPosition(pos, back) == 1 &&
                            back == i && scale.GetSector(i) == sector && scale.GetSector(pos) == sector &&
                            scale.GetRefIndex(i) == t[sector].refractiveIndex &&
                            scale.GetScatterCoeff(i) == t[sector].scatterCoefficient;
            if (!ok) {
                ++wrong;
                ADD_FAILURE() << "sample " << i << ": position " << pos << " (expected " << expected << "), back "
                              << back << ", sector " << scale.GetSector(i) << " (expected " << sector << ")";
            }
            previous = pos;
        }
        EXPECT_EQ(scale.GetMaxSampleDistance(), 40816);
        EXPECT_EQ(scale.GetMinSampleDistance(), 1020);
    }
}

TEST(LengthInfo, CursorWalk)
{
    const auto t = Sectors(0, kFour);
    std::size_t sector = 0;
    const int32_t stop = ExpectedPosition(t, kFour, kFourSamples - 1, sector);
    CLengthInfo scale;
    scale.Init(0, stop, kFourSamples, t.data());

    // Forward over the whole trace.
    ASSERT_EQ(scale.SetCursorIndex(0), 1);
    int steps = 0, wrong = 0;
    do {
        const uint16_t i = scale.GetCursorIndex();
        const uint16_t s = scale.GetSector(i);
        if (scale.GetCursorPosition() != scale.GetPositionFromIndex(i) || scale.GetCursorSector() != s ||
            scale.GetExactSampleDistance() != static_cast<int32_t>(t[s].sampleDistance)) {
            if (++wrong < 5)
                ADD_FAILURE() << "forward at sample " << i;
        }
        ++steps;
    } while (scale.Next());
    EXPECT_EQ(steps, kFourSamples);
    EXPECT_EQ(scale.GetCursorIndex(), kFourSamples);  // one past the end

    // And back.
    steps = 0;
    while (scale.GetCursorIndex() > 0) {
        ASSERT_EQ(scale.Previous(), 1);
        const uint16_t i = scale.GetCursorIndex();
        if (scale.GetCursorPosition() != scale.GetPositionFromIndex(i) || scale.GetCursorSector() != scale.GetSector(i)) {
            if (++wrong < 5)
                ADD_FAILURE() << "backward at sample " << i;
        }
        ++steps;
    }
    EXPECT_EQ(steps, kFourSamples);
    EXPECT_EQ(scale.Previous(), 1);
    EXPECT_EQ(scale.GetCursorIndex(), 0);

    ASSERT_EQ(scale.SetCursorIndex(2999), 1);
    EXPECT_EQ(scale.NextPosition(), scale.GetPositionFromIndex(3000));
    EXPECT_EQ(scale.GetCursorSector(), 1);

    // A move across two sector starts lands in the sector that holds it.
    ASSERT_EQ(scale.SetCursorIndex(2900), 1);
    EXPECT_EQ(scale.MoveCursor(4500), 1);
    EXPECT_EQ(scale.GetCursorIndex(), 7400);
    EXPECT_EQ(scale.GetCursorSector(), 2);
    EXPECT_EQ(scale.GetCursorPosition(), scale.GetPositionFromIndex(7400));
    EXPECT_EQ(scale.MoveCursor(-5000), 1);
    EXPECT_EQ(scale.GetCursorIndex(), 2400);
    EXPECT_EQ(scale.GetCursorSector(), 0);
    EXPECT_EQ(scale.GetCursorPosition(), scale.GetPositionFromIndex(2400));
    // Clamped at both ends.
    EXPECT_EQ(scale.MoveCursor(-2401), 0);
    EXPECT_EQ(scale.GetCursorIndex(), 0);
    EXPECT_EQ(scale.GetCursorSector(), 0);
    ASSERT_EQ(scale.SetCursorIndex(15990), 1);
    EXPECT_EQ(scale.MoveCursor(10), 0);
    EXPECT_EQ(scale.GetCursorIndex(), kFourSamples - 1);
    EXPECT_EQ(scale.GetCursorSector(), 3);
    EXPECT_EQ(scale.MoveCursor(32767), 0);
    EXPECT_EQ(scale.GetCursorIndex(), kFourSamples - 1);

    EXPECT_EQ(scale.SetCursorIndex(kFourSamples), 0);
    EXPECT_EQ(scale.GetCursorIndex(), kFourSamples - 1);
}

TEST(LengthInfo, CursorByPosition)
{
    const auto t = Sectors(500, kFour);
    std::size_t sector = 0;
    const int32_t last = ExpectedPosition(t, kFour, kFourSamples - 1, sector);
    CLengthInfo scale;
    scale.Init(500, last, kFourSamples, t.data());

    struct Case {
        const char* rule;
        int32_t position;
        int32_t returned;
        uint16_t cursor;
    };
    const int32_t at5000 = scale.GetPositionFromIndex(5000);
    const Case kCases[] = {
        {"before the start: sample 0, the start", 499, 500, 0},
        {"inside: the nearest sample's position", at5000 + 1, at5000, 5000},
        {"at the stop: the stop and the last sample", last, last, kFourSamples - 1},
        {"past the stop: the same", last + 1000, last, kFourSamples - 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(scale.SetCursorPosition(c.position), c.returned);
        EXPECT_EQ(scale.GetCursorIndex(), c.cursor);
        EXPECT_EQ(scale.GetCursorSector(), scale.GetSector(c.cursor));
    }

    // A stop beyond the last sample: the cursor stays on the trace.
    scale.Init(500, last + 1000000, kFourSamples, t.data());
    EXPECT_EQ(scale.SetCursorPosition(last + 500000), last);
    EXPECT_EQ(scale.GetCursorIndex(), kFourSamples - 1);
}

}  // namespace
