// Files of other writers, built here from the format's field tables: plain
// SR-4731 files of issue 1 load with their samples and events; issue 2 and
// damaged files are refused and leave the trace as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/bellcore.h"
#include "tests/dravisk/tracefile/load/load_fixture.h"
#include "tests/dravisk/tracefile/load/own_trace.h"
#include "tests/support/lock_held_elsewhere.h"

using namespace loadtest;

namespace {

// In metres per second. With times in steps of 100 ps and a group index scaled by 100,000, a
// position in mm is time * c / (100 * groupIndex).
constexpr double c = 299792458.0;

// A stored sample is 65535 minus the level the loaded trace shows: sample 0 is stored as 23535 and
// loads as 42000, sample 1 as 23545 for 41990. From about 4,200 samples on, the stored value
// passes 65535 and the cast wraps it, which does no harm where only the number of samples counts.
ForeignTrace SomeForeignTrace(std::size_t points = 300)
{
    ForeignTrace t;
    for (std::size_t i = 0; i < points; ++i)
        t.samples.push_back(static_cast<uint16_t>(65535 - (42000 - 10 * i)));
    // Twice the samples' span: the range is cut to the samples.
    t.acquisitionRange = static_cast<uint32_t>(2 * points * t.dataSpacing / 10000);
    // The code's first character tells a reflective event (1) from a plain loss (0), and an E in
    // second place marks the end of the fibre; the load test expects its types and flags from
    // these.
    t.events = {{20000, 300, -45000, "1F9999"}, {60000, 120, 0, "0F9999"}, {90000, 0, -14000, "1E9999"}};
    return t;
}

// The order matters to Damages(), which takes out FxdParams by its index 2 and replaces the body
// of DataPts at index 3.
std::vector<Block> PlainBlocks(const ForeignTrace& t, uint16_t revision)
{
    return {GenParams(t, revision), SupParams(t, revision), FxdParams(t, revision), DataPts(t, revision),
            KeyEvents(t, revision)};
}

// The first text of a block in a saved file of layout 1.10.
std::string FirstText(const std::vector<uint8_t>& file, const std::string& id)
{
    // The offset comes from the map and points at the id which layout 1.10 repeats at the head of
    // each block, so the id and its closing zero are skipped to reach the first text.
    const long at = BlockOffset(file, id);
    if (at < 0)
        return "(no block)";
    return std::string(reinterpret_cast<const char*>(&file[static_cast<std::size_t>(at) + id.size() + 1]));
}

// One layout to load: whether the file starts with "Map" and its blocks repeat their ids, and the
// revision written to the map and to all blocks alike.
struct Revision {
    bool ids;
    uint16_t revision;
};

class ForeignFile : public ::testing::TestWithParam<Revision> {};

// Builds the file, loads it, and compares what the model classes then give with values worked out
// again here from the fields of the ForeignTrace, so that scaling errors in the load show up.
TEST_P(ForeignFile, AnotherMakersIssueOneFileLoadsWithItsSamplesAndEvents)
{
    const ForeignTrace t = SomeForeignTrace();
    WriteFile("OTHER.SOR", BuildSor(PlainBlocks(t, GetParam().revision), GetParam().ids, GetParam().revision));
    ASSERT_EQ(CDataObject().Load("OTHER.SOR", 0), 0);

    CTraceHandle trace;
    EXPECT_EQ(trace.GetTraceType(), TRACE_TYPE_PLAIN_SOR);
    ASSERT_EQ(trace.GetNumPoints(-1), t.samples.size());
    // GetTrace is given no length, so the buffer has room for the largest trace and not just for
    // the 300 samples.
    std::vector<uint16_t> samples(kMaxSamples);
    trace.GetTrace(samples.data(), -1);
    for (std::size_t i = 0; i < t.samples.size(); ++i)
        ASSERT_EQ(samples[i], 65535 - t.samples[i]) << i;

    CMeasParameters params;
    const uint32_t distance = params.GetSampleDistance(0, -1);
    // The distance is in micrometres and is cut, not rounded. The spacing counts 100 ps steps over
    // 10,000 samples: spacing 20000 at a group index of 3000000 gives 1998.6, so 1998.
    EXPECT_EQ(distance, static_cast<uint32_t>(c * t.dataSpacing / (t.groupIndex * 1000.0)));
    EXPECT_EQ(params.GetRefrIndex(0), t.groupIndex);
    EXPECT_EQ(params.GetWavelength(-1), 1310);
    EXPECT_EQ(params.GetPulseWidth(-1), 1000);
    // The range ends with the last sample.
    EXPECT_EQ(params.GetStopValue(-1), distance / 1000 * t.samples.size());

    CEventTable table;
    ASSERT_EQ(table.GetNumberOfEvents(-1), 3);
    const EventDesc_st* events = table.GetFirstEvent(-1);
    const event_type types[3] = {EVENT_REFLECTIVE, EVENT_LOSS, EVENT_REFLECTIVE};
    const uint32_t flags[3] = {EVFLAG_DETECTED | EVFLAG_REFLECTIVE, EVFLAG_DETECTED,
                               EVFLAG_DETECTED | EVFLAG_REFLECTIVE | EVFLAG_FIBER_END};
    // The expected index of each event comes from the same start, stop, number of points and
    // refractive indexes that the load has stored, so these must be right before the indexes can
    // be.
    CLengthInfo scale;
    scale.Init(params.GetStartValue(-1), static_cast<int32_t>(params.GetStopValue(-1)), trace.GetNumPoints(-1),
               params.GetRefIndexesPointer(-1));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const EventDesc_st ev = events[i];
        // Rounded to the nearest mm. With a group index of 146800, time 20000 would give 408436.6
        // and so 408437.
        const auto position = static_cast<int32_t>(std::llround(t.events[i].time * c / (100.0 * t.groupIndex)));
        // EXPECT_EQ takes its arguments by reference; the braces hand it a copy of the field
        // instead of the field itself.
        EXPECT_EQ(int32_t{ev.position}, position);
        uint16_t index = 0;
        scale.GetIndexFromPosition(position, index);
        EXPECT_EQ(uint16_t{ev.index}, index);
        EXPECT_EQ(uint32_t{ev.type}, uint32_t{types[i]});
        EXPECT_EQ(uint32_t{ev.flags}, flags[i]);
        // The file holds reflectance as a negative number and the table holds return loss as a
        // positive one: -45000 becomes 45000.
        EXPECT_EQ(int32_t{ev.returnLoss}, std::abs(t.events[i].reflectance));
        EXPECT_EQ(int16_t{ev.spliceLoss}, t.events[i].loss);
    }

    // The instrument is the second text of SupParams, straight after the supplier.
    char text[24] = {};
    CDocumentary().GetInstrument(text);
    EXPECT_STREQ(text, "OTDR-9");
}

// Layouts 1.00 and 1.01 have no block ids, 1.10 has them. The lambda names the cases by revision,
// for example Revision110.
INSTANTIATE_TEST_SUITE_P(Revisions, ForeignFile,
                         ::testing::Values(Revision{false, 100}, Revision{false, 101}, Revision{true, 110}),
                         [](const auto& info) { return "Revision" + std::to_string(info.param.revision); });

// The map, DataPts and KeyEvents carry 200 in every case; the cases differ only in the revisions
// of the three parameter blocks.
TEST(ForeignFileOfIssueTwo, IsRefusedAndTheTraceStaysAsItWas)
{
    // Puts a known trace of this instrument in place first, so that a refused load has something
    // it could spoil.
    PutOwnTrace(ANALYSIS_SPLICE);
    const ForeignTrace t = SomeForeignTrace();
    struct Case {
        const char* what;
        uint16_t gen, sup, fxd;
    };
    for (const Case k : {Case{"all of issue 2", 200, 200, 200}, Case{"supplier block", 110, 200, 110},
                         Case{"general block", 200, 110, 110}, Case{"fixed block", 110, 110, 200},
                         Case{"fixed block 1.11", 110, 110, 111}}) {
        SCOPED_TRACE(k.what);
        WriteFile("ISSUE2.SOR", BuildSor({GenParams(t, k.gen), SupParams(t, k.sup), FxdParams(t, k.fxd),
                                          DataPts(t, 200), KeyEvents(t, 200)},
                                         true, 200));
        // Taken right before the load, so that the comparison covers what this one load did and
        // nothing from the case before.
        const std::vector<uint8_t> before = TraceImage();
        EXPECT_EQ(CDataObject().Load("ISSUE2.SOR", 0), kLoadBadRevision);
        EXPECT_TRUE(TraceImage() == before);
    }
}

// Follows the maker's label through three stages: a foreign trace saved and loaded again stays
// foreign, its second copy too, and only a measurement into the slot turns it into this
// instrument's own.
TEST(ForeignFile, ANewMeasurementAfterItIsSavedAsThisInstruments)
{
    const ForeignTrace t = SomeForeignTrace();
    WriteFile("OTHER.SOR", BuildSor(PlainBlocks(t, 110), true, 110));
    ASSERT_EQ(CDataObject().Load("OTHER.SOR", 0), 0);

    // Saved again as it is, the foreign trace keeps its foreign label, and
    // loaded from that file it is still another maker's.
    ASSERT_EQ(CDataObject().Save("COPY.SOR", 0), 0);
    EXPECT_EQ(FirstText(ReadFile("COPY.SOR"), "SupParams"), "UNKNOWN");
    ASSERT_EQ(CDataObject().Load("COPY.SOR", 0), 0);
    EXPECT_EQ(CTraceHandle().GetTraceType(), TRACE_TYPE_PLAIN_SOR);
    ASSERT_EQ(CDataObject().Save("COPY2.SOR", 0), 0);
    EXPECT_EQ(FirstText(ReadFile("COPY2.SOR"), "SupParams"), "UNKNOWN");

    // A new measurement into the same slot is this instrument's.
    CMeasParameters params;
    // The samples go in between start and stop, as in a real measurement, and into the slot which
    // is current after the start.
    ASSERT_EQ(params.StartMeasurement(), 0);
    std::vector<uint16_t> fresh(500, 30000);
    CTraceHandle().SetTrace(fresh.data(), 500, static_cast<int16_t>(params.GetCurrentTrace()));
    ASSERT_EQ(params.StopMeasurement(), 0);
    ASSERT_EQ(CDataObject().Save("NEW.SOR", 0), 0);
    const std::vector<uint8_t> saved = ReadFile("NEW.SOR");
    EXPECT_EQ(FirstText(saved, "SupParams"), "Quellmark");
    FileInfo_st info{};
    // Besides the label, the file type and the trace type must have changed: the loaded trace was
    // TRACE_TYPE_PLAIN_SOR, this one has to read as measured.
    ASSERT_EQ(CBellcore::GetQMFileInfo("NEW.SOR", &info), FILETYPE_QM_TRAILER);
    EXPECT_EQ(uint16_t{info.traceType}, TRACE_TYPE_MEASURED);
}

// --- Damaged files ---------------------------------------------------------

struct Damage {
    const char* what;
    std::vector<uint8_t> file;
    int16_t result;
};

// The undamaged base of the cases below. It has no block ids, so the offset BlockOffset gives is
// at once the first byte of the block's body.
std::vector<uint8_t> Plain(const ForeignTrace& t)
{
    return BuildSor(PlainBlocks(t, 101), false, 100);
}

// Overwrites one 16-bit word and makes the check sum right again; without that the load would stop
// at the check sum and not reach the damaged field. The file is taken by value, so the caller's
// copy stays good for the next case.
std::vector<uint8_t> WithWord(std::vector<uint8_t> file, std::size_t at, uint16_t v)
{
    std::memcpy(&file[at], &v, 2);
    Reseal(file);
    return file;
}

// Each entry pairs a file with one thing wrong in it with the result the load must give. Apart
// from the first, all have a valid check sum, so each is refused for its own damage.
std::vector<Damage> Damages()
{
    std::vector<Damage> out;
    const ForeignTrace good = SomeForeignTrace();
    std::vector<uint8_t> file = Plain(good);

    std::vector<uint8_t> crc = file;
    // Not resealed on purpose: the wrong check sum is the damage here.
    crc.back() ^= 0x5A;
    out.push_back({"check sum wrong", crc, kLoadBadChecksum});
    // Without ids the map is revision (2 bytes), size (4) and then the number of blocks, hence
    // offset 6.
    out.push_back({"map of 51 blocks", WithWord(file, 6, 51), kLoadReadFailed});
    out.push_back({"map of no blocks", WithWord(file, 6, 0), kLoadReadFailed});
    const long fxd = BlockOffset(file, "FxdParams");
    // The number of pulse widths follows the date (4 bytes), the unit (2), the wavelength (2) and
    // the acquisition offset (4), which makes 12.
    out.push_back({"no pulse widths", WithWord(file, static_cast<std::size_t>(fxd) + 12, 0), kLoadStoreFailed});
    const long key = BlockOffset(file, "KeyEvents");
    // The event count is the first field of the block and is signed: 0x8001 reads as -32767.
    out.push_back({"negative event count", WithWord(file, static_cast<std::size_t>(key), 0x8001), kLoadReadFailed});
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
    // Two bytes are added for Reseal to put the check sum in, so that none of the kept half is
    // overwritten. The map still lists the blocks at their full sizes.
    cut.resize(cut.size() + 2);
    Reseal(cut);
    out.push_back({"cut in half", cut, kLoadReadFailed});

    ForeignTrace t = good;
    t.groupIndex = 0;
    out.push_back({"group index 0", Plain(t), kLoadStoreFailed});
    t = SomeForeignTrace(1);
    t.dataSpacing = 0;
    out.push_back({"no sample distance", Plain(t), kLoadStoreFailed});
    // One sample more than the 16,384 a trace holds.
    t = SomeForeignTrace(kMaxSamples + 1);
    out.push_back({"16,385 samples", Plain(t), kLoadStoreFailed});
    t = SomeForeignTrace();
    std::vector<Block> blocks = PlainBlocks(t, 101);
    // Index 2 is FxdParams. BuildSor makes the map from what is left, so the map itself stays
    // consistent.
    blocks.erase(blocks.begin() + 2);
    out.push_back({"no fixed parameters", BuildSor(blocks, false, 100), kLoadBadRevision});

    // Groups that add up to more samples than a trace holds.
    Bytes groups;
    // The header states 16,000 samples, which would fit, but the two groups bring 9,000 each:
    // 18,000 is more than 16,384. Only adding up the groups shows it.
    groups.U32(16000).I16(2);
    for (int g = 0; g < 2; ++g) {
        groups.U32(9000).U16(1000);
        for (int i = 0; i < 9000; ++i)
            groups.U16(100);
    }
    blocks = PlainBlocks(t, 101);
    // Index 3 is DataPts; BuildSor takes the new size from the body.
    blocks[3].body = groups.v;
    out.push_back({"groups beyond a trace", BuildSor(blocks, false, 100), kLoadStoreFailed});
    return out;
}

TEST(DamagedFile, IsRefusedAndTheTraceStaysAsItWas)
{
    PutOwnTrace(ANALYSIS_SPLICE);
    for (const Damage& d : Damages()) {
        SCOPED_TRACE(d.what);
        WriteFile("DAMAGED.SOR", d.file);
        const std::vector<uint8_t> before = TraceImage();
        EXPECT_EQ(CDataObject().Load("DAMAGED.SOR", 0), d.result);
        EXPECT_TRUE(TraceImage() == before);
    }
}

// The load reads a file whole: one larger than any trace file (here a
// sparse one of 64 MiB and a byte) is refused before it is read, and a
// folder of the name does not open as a file (error 130).
TEST(DamagedFile, WhatIsNoTraceFileIsRefusedUnread)
{
    PutOwnTrace(ANALYSIS_SPLICE);
    const std::vector<uint8_t> before = TraceImage();
    FILE* f = std::fopen("HUGE.SOR", "wb");
    ASSERT_NE(f, nullptr);
    // ftruncate sets the length without writing any data, so the file takes hardly any room on
    // disk where the file system keeps sparse files.
    ASSERT_EQ(ftruncate(fileno(f), (off_t{64} << 20) + 1), 0);
    std::fclose(f);
    EXPECT_EQ(CDataObject().Load("HUGE.SOR", 0), kLoadReadFailed);
    EXPECT_TRUE(TraceImage() == before);
    ASSERT_EQ(mkdir("FOLDER.SOR", 0755), 0);
    // Cleared first, so that the 130 below can only come from this load.
    CDataObject().SetErrorNumber(0);
    EXPECT_EQ(CDataObject().Load("FOLDER.SOR", 0), kLoadCannotOpen);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 130);
    EXPECT_TRUE(TraceImage() == before);
}

// Damages the maker's own blocks in a file this program saved. With Save's second argument at 1
// the blocks start directly with their body, so the offsets from the map are used without skipping
// an id.
TEST(DamagedFile, TheMakersBlocksRefuseWhatTheTraceCannotHold)
{
    PutOwnTrace(ANALYSIS_SPLICE);
    ASSERT_EQ(CDataObject().Save("OWN.SOR", 1), 0);
    const std::vector<uint8_t> own = ReadFile("OWN.SOR");
    const auto ext = static_cast<std::size_t>(BlockOffset(own, "QMExtended"));
    const auto special = static_cast<std::size_t>(BlockOffset(own, "QMSpecialInfo"));
    // Results section: after version, flags and the 82-byte parameters.
    const std::size_t results = ext + 4 + 82;
    // 670 + 12 + 14 puts the distance 696 bytes into QMSpecialInfo; its four bytes are set to 0.
    std::vector<uint8_t> zeroDistance = own;
    // MeasParameters_st at 670, its first sector at 12, the distance 14 into it.
    std::memset(&zeroDistance[special + 670 + 12 + 14], 0, 4);
    Reseal(zeroDistance);
    const Damage damages[] = {
        {"extension of another version", WithWord(own, ext, 99), kLoadReadFailed},
        {"101 return-loss results", WithWord(own, results + 2, 101), kLoadReadFailed},
        {"parameters without a sample distance", zeroDistance, kLoadStoreFailed},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        WriteFile("DAMAGED.SOR", d.file);
        const std::vector<uint8_t> before = TraceImage();
        EXPECT_EQ(CDataObject().Load("DAMAGED.SOR", 0), d.result);
        EXPECT_TRUE(TraceImage() == before);
    }
}

// Makes the load fail after part of the trace has been stored, which the damaged files above need
// not do, and expects all of it to be put back.
TEST(DamagedFile, AStoreThatTimesOutPutsEverythingBack)
{
    PutOwnTrace(ANALYSIS_SPLICE);
    ASSERT_EQ(CDataObject().Save("OWN.SOR", 0), 0);
    // Without this the current trace would equal the saved one, and a load that left its data
    // behind would go unnoticed.
    ScrambleCurrentTrace();
    const std::vector<uint8_t> before = TraceImage();

    // Another thread holds the default thresholds, stored late in the load.
    MutexHandle mutex = Probe::OpenRecordMutex("__ThresholdMutex");
    ASSERT_NE(mutex, nullptr);
    // Declared outside the block, so that the result and the trace are looked at once the other
    // thread has let go of the mutex.
    int16_t result = 0;
    {
        testsupport::LockHeldElsewhere held("__ThresholdMutex");
        result = CDataObject().Load("OWN.SOR", 0);
    }
    EXPECT_EQ(result, kLoadStoreFailed);
    EXPECT_TRUE(TraceImage() == before);
}

// A CRC started at 0 is accepted as well as one started at 0xFFFF. A stored 0 that does not match
// is refused, unless the second argument of Load is 1.
TEST(CheckSum, EitherStartValueIsAcceptedAndAWrongOneOnlyWhenIgnored)
{
    const ForeignTrace t = SomeForeignTrace();
    WriteFile("ZERO.SOR", BuildSor(PlainBlocks(t, 101), false, 100, 0));
    EXPECT_EQ(CDataObject().Load("ZERO.SOR", 0), 0);

    std::vector<uint8_t> none = Plain(t);
    none[none.size() - 2] = none[none.size() - 1] = 0;
    WriteFile("NONE.SOR", none);
    EXPECT_EQ(CDataObject().Load("NONE.SOR", 0), kLoadBadChecksum);
    EXPECT_EQ(CDataObject().Load("NONE.SOR", 1), 0);
}

// Here the stored 0 is the true check sum, unlike in NONE.SOR above, so it must load without the
// check being ignored.
TEST(CheckSum, AFileWhoseCheckSumIsZeroLoads)
{
    // The two bytes before the check sum made the CRC of what precedes them
    // (big-endian): the CRC of everything before the check sum is then 0.
    std::vector<uint8_t> file = Plain(SomeForeignTrace());
    const std::size_t n = file.size();
    // A CRC of this kind becomes 0 once its own value, high byte first, is run through it. The
    // bytes replaced belong to the last field of KeyEvents.
    const uint16_t crc = Crc16(file.data(), n - 4, 0xFFFF);
    file[n - 4] = static_cast<uint8_t>(crc >> 8);
    file[n - 3] = static_cast<uint8_t>(crc);
    ASSERT_EQ(Crc16(file.data(), n - 2, 0xFFFF), 0);
    file[n - 2] = file[n - 1] = 0;
    WriteFile("CRC0.SOR", file);
    EXPECT_EQ(CDataObject().Load("CRC0.SOR", 0), 0);
}

TEST(SampleDistance, FarFromRangeAndPointsIsRepairedAndWithoutARangeLeftAlone)
{
    // Data spacing for 4 m a sample over a range of 2 m a sample.
    ForeignTrace t = SomeForeignTrace();
    // Exactly the span of the samples at the old spacing; doubling the spacing afterwards makes
    // the two disagree by a factor of 2.
    t.acquisitionRange = static_cast<uint32_t>(t.samples.size() * t.dataSpacing / 10000);
    t.dataSpacing *= 2;
    WriteFile("FAR.SOR", Plain(t));
    ASSERT_EQ(CDataObject().Load("FAR.SOR", 0), 0);
    CMeasParameters params;
    const uint32_t stop = params.GetStopValue(-1);
    // Stop is in mm and the distance in micrometres, rounded to nearest: a stop of 600,000 over
    // 300 samples gives 2,000,000.
    const uint32_t expected = static_cast<uint32_t>(stop / 300.0 * 1000.0 + 0.5);
    EXPECT_EQ(params.GetSampleDistance(0, -1), expected);
    MeasParameters_st slot;
    params.GetParameters(&slot, static_cast<int16_t>(params.GetCurrentTrace()));
    EXPECT_EQ(uint32_t{slot.sectors[0].sampleDistance}, expected);

    t.acquisitionRange = 0;
    WriteFile("NORANGE.SOR", Plain(t));
    ASSERT_EQ(CDataObject().Load("NORANGE.SOR", 0), 0);
    EXPECT_EQ(params.GetSampleDistance(0, -1), static_cast<uint32_t>(c * t.dataSpacing / (t.groupIndex * 1000.0)));

    // A range of 5 mm over 16,000 points expects a distance that rounds to
    // 0: no repair to that either. (A group index of 30 makes 100 ps one mm.)
    t = SomeForeignTrace(16000);
    // At about 1 mm per 100 ps the events would lie 20 m out and more, far beyond a range of 5 mm.
    t.events.clear();
    t.groupIndex = 3000000;
    t.dataSpacing = 20000;
    // 5 mm over 16,000 points is 0.3 micrometres a sample, which rounds to 0; the 1998 from the
    // data spacing has to stay.
    t.acquisitionRange = 5;
    WriteFile("TINY.SOR", Plain(t));
    ASSERT_EQ(CDataObject().Load("TINY.SOR", 0), 0);
    EXPECT_EQ(params.GetStopValue(-1), 5u);
    EXPECT_EQ(params.GetSampleDistance(0, -1), static_cast<uint32_t>(c * t.dataSpacing / (t.groupIndex * 1000.0)));
}

TEST(FileName, IsThePartAfterTheLastSeparator)
{
    const ForeignTrace t = SomeForeignTrace();
    WriteFile("N.SOR", Plain(t));
    struct Case {
        const char* path;
        const char* name;
    };
    // Both kinds of separator count, whatever the system uses: the path with a backslash must open
    // the same N.SOR and leave only its name in the documentary.
    for (const Case k : {Case{"N.SOR", "N.SOR"}, Case{".\\N.SOR", "N.SOR"}, Case{"./N.SOR", "N.SOR"}}) {
        SCOPED_TRACE(k.path);
        ASSERT_EQ(CDataObject().Load(k.path, 0), 0);
        char name[50] = {};
        CDocumentary().GetFilename(name, -1);
        EXPECT_STREQ(name, k.name);
    }
}

}  // namespace
