// The blocks one by one: their sizes, their check sums, and their way back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dravisk/tracefile/blockio.h"
#include "dravisk/tracefile/cksumblock.h"
#include "dravisk/tracefile/dataptsblock.h"
#include "dravisk/tracefile/fxdparamsblock.h"
#include "dravisk/tracefile/genparamsblock.h"
#include "dravisk/tracefile/keyeventsblock.h"
#include "dravisk/tracefile/lnkparamsblock.h"
#include "dravisk/analysis/orl.h"
#include "dravisk/tracefile/mapblock.h"
#include "dravisk/tracefile/qmeventblock.h"
#include "dravisk/tracefile/qmextendedblock.h"
#include "dravisk/tracefile/qmspecialinfoblock.h"
#include "dravisk/tracefile/supparamsblock.h"
#include "dravisk/tracefile/thresholdblock.h"
#include "trace_fixture.h"

using namespace savetest;

namespace {

// Owns its stream and closes it at the end of its scope, which also removes the temporary file. It
// must not be copied, since both copies would close the same stream.
struct TempFile {
    FILE* f = std::tmpfile();
    ~TempFile()
    {
        if (f)
            std::fclose(f);
    }
    std::vector<uint8_t> Bytes()
    {
        std::fflush(f);
        // The current position is taken as the length, so the stream has to stand at the end of
        // the data, as it does right after a write. The rewind is needed both to read from the
        // start and to switch the stream from writing to reading.
        const long n = std::ftell(f);
        std::vector<uint8_t> out(static_cast<std::size_t>(n));
        std::rewind(f);
        EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
        return out;
    }
};

// Each call uses a new file, so the result holds the bytes of this one block and nothing before
// it. oldLayout 1 writes the block without its id, 0 puts the id and its NUL in front.
std::vector<uint8_t> Written(CFileBlock& block, int oldLayout)
{
    TempFile t;
    EXPECT_EQ(block.Write(t.f, oldLayout), 0);
    return t.Bytes();
}

// A file holding `bytes`, positioned at its start.
struct InputFile {
    explicit InputFile(const std::vector<uint8_t>& bytes)
    {
        // An empty vector may have a null data pointer, so nothing is written for it; the reader
        // then meets the end of the file at once.
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), t.f);
        std::rewind(t.f);
    }
    TempFile t;
    FILE* f() const { return t.f; }
};

// The length is given explicitly because the ranges compared here contain NUL bytes, at which a
// plain C string would stop.
std::string Str(const std::vector<uint8_t>& b, std::size_t at, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
}

// Holds a way to make the block rather than the block itself: Fill takes its content from the
// current trace, so MakeTrace must have run before make is called.
struct FilledBlock {
    const char* what;
    std::function<std::unique_ptr<CFileBlock>()> make;  // filled from the fixture
    uint32_t size;                                      // GetSize, without the id
};

// The expected sizes are added up by hand from the fixture's texts, so a change to the fixture has
// to be repeated here. A text takes its length, a space if that length is even, and a NUL: "FIB4"
// becomes 5 characters and 6 bytes. The sums are 62 for GenParams, 56 for SupParams, 96 for
// KeyEvents and 82 for LnkParams.
std::vector<FilledBlock> Blocks()
{
    // Texts of the fixture as written: odd lengths, their NULs, and constants.
    const uint32_t gen = 10 + 8 /*CABLE-7*/ + 6 /*FIB4_*/ + 8 /*Hall 2_*/ + 6 /*Tower*/ + 2 /*" "*/ + 8 /*J. Doe_*/ +
                         14 /*QM K2650 OTDR*/;
    const uint32_t sup = 10 /*Quellmark*/ + 6 /*K2650*/ + 8 /*SN1234_*/ + 6 /*K2657*/ + 4 /*M77*/ + 6 /*2.01_*/ +
                         16 /*3.1\n2001-05-04_*/;
    // The count, three records of 22 bytes, three comments of a space and a NUL, and a summary of
    // 22 bytes: 2 + 66 + 6 + 22 = 96.
    const uint32_t keys = 2 + 3 * 22 + 2 + 2 + 2 + 22;   // three comments " "
    const uint32_t links = 2 + 2 * 32 + 10 + 6;          // "MANHOLE 3", "ROAD_"
    return {
        {"GenParams", [] { auto b = std::make_unique<CGenParamsBlock>(); EXPECT_EQ(b->Fill(), 0); return b; }, gen},
        {"SupParams", [] { auto b = std::make_unique<CSupParamsBlock>(); EXPECT_EQ(b->Fill(), 0); return b; }, sup},
        {"FxdParams", [] { auto b = std::make_unique<CFxdParamsBlock>(); EXPECT_EQ(b->Fill(), 0); return b; }, 54},
        {"DataPts", [] { auto b = std::make_unique<CDataPtsBlock>(); EXPECT_EQ(b->Fill(), 0); return b; },
         6 + 2 * 200 + 6},
        {"KeyEvents",
         [] {
             auto b = std::make_unique<CKeyEventsBlock>();
             CEventTable table;
             EXPECT_EQ(b->Fill(&table, 0), 0);
             return b;
         },
         keys},
        {"LnkParams",
         [] {
             auto b = std::make_unique<CLnkParamsBlock>();
             CLandmarkTable landmarks;
             CEventTable table;
             EXPECT_EQ(b->Fill(&landmarks, &table), 0);
             return b;
         },
         links},
    };
}

// Compares three answers that must agree for a block: the size it announces, the bytes it writes
// and the check sum it computes without writing. GenParams, for example, announces 62 bytes and
// takes 62 in the old layout and 72 in the new one, where its id and NUL add 10.
TEST(Blocks, SizesAndCheckSumsAreThoseOfTheWrittenBytes)
{
    MakeTrace();
    for (const auto& c : Blocks()) {
        SCOPED_TRACE(c.what);
        auto block = c.make();
        EXPECT_STREQ(block->Id(), c.what);
        EXPECT_EQ(block->GetSize(), c.size);
        for (int oldLayout : {1, 0}) {
            SCOPED_TRACE(oldLayout);
            const auto bytes = Written(*block, oldLayout);
            // GetSize leaves the id out in both layouts, while SizeOnFile counts it where it is
            // written.
            const std::size_t id = oldLayout ? 0 : std::strlen(c.what) + 1;
            ASSERT_EQ(bytes.size(), c.size + id);
            EXPECT_EQ(block->SizeOnFile(oldLayout), bytes.size());
            if (!oldLayout) {
                EXPECT_EQ(Str(bytes, 0, id), std::string(c.what) + '\0');
            }
            for (uint16_t start : {uint16_t{0xFFFF}, uint16_t{0x1D0F}})
                EXPECT_EQ(block->UpdateCrc(start, oldLayout), AddCrc16(bytes.data(), bytes.size(), start));
        }
    }
}

// A stitched trace has two pulse widths, which adds a width of 2 bytes, a data spacing of 4 and a
// point count of 4 to the usual 54 and gives 64. The samples still form one group: 6 + 6 + 2 *
// 16000 = 32012. On file the ids add 10 and 8 bytes.
TEST(Blocks, FixedParametersOfAStitchedTrace)
{
    // 16000 samples stitched at 4000, pulse width 1000 ns.
    MakeTrace({.samples = 16000, .stitchIndex = 4000, .dataSpacing = 0});
    CMeasParameters params;
    ASSERT_EQ(params.SetPulseWidth(1000, kSlot), 0);
    CFxdParamsBlock fxd;
    ASSERT_EQ(fxd.Fill(), 0);
    EXPECT_EQ(fxd.GetSize(), 64u);
    EXPECT_EQ(Written(fxd, 0).size(), 74u);
    EXPECT_EQ(fxd.GetPulseWidths(), (std::vector<uint16_t>{100, 1000}));
    EXPECT_EQ(fxd.GetNumDataPoints(), (std::vector<uint32_t>{4000, 12000}));
    ASSERT_EQ(fxd.GetDataSpacing().size(), 2u);
    EXPECT_EQ(fxd.GetDataSpacing()[0], fxd.GetDataSpacing()[1]);

    CDataPtsBlock pts;
    ASSERT_EQ(pts.Fill(), 0);
    EXPECT_EQ(pts.GetSize(), 32012u);
    EXPECT_EQ(Written(pts, 0).size(), 32020u);
}

// Fill answers 1 when there is nothing to save, and a null table counts as an empty one. Such a
// block must leave no trace in the file: not even its id is written, its size is 0 and the running
// check sum passes through unchanged.
TEST(Blocks, BlocksWithoutContentWriteNothing)
{
    MakeTrace({.samples = 200, .events = false, .landmarks = false});
    CEventTable table;
    CLandmarkTable landmarks;
    CKeyEventsBlock keys;
    CLnkParamsBlock links;
    EXPECT_EQ(keys.Fill(&table, 0), 1);
    EXPECT_EQ(keys.Fill(nullptr, 0), 1);
    EXPECT_EQ(links.Fill(&landmarks, &table), 1);
    EXPECT_EQ(links.Fill(nullptr, &table), 1);
    CDataPtsBlock pts;
    // Takes the samples away after MakeTrace, so that the data block too has nothing to fill
    // itself with.
    CTraceHandle().SetNumPoints(0, -1);
    EXPECT_EQ(pts.Fill(), 1);
    for (CFileBlock* b : std::initializer_list<CFileBlock*>{&keys, &links, &pts}) {
        SCOPED_TRACE(b->Id());
        EXPECT_TRUE(Written(*b, 0).empty());
        EXPECT_EQ(b->UpdateCrc(0x4321, 0), 0x4321);
        EXPECT_EQ(b->SizeOnFile(0), 0u);
    }
}

// The id is copied without a length check, so it has to fit the entry's field together with its
// NUL.
MapEntry Entry(const char* id, uint16_t revision, uint32_t size)
{
    MapEntry e{};
    std::strcpy(e.id, id);
    e.revision = revision;
    e.size = size;
    return e;
}

// A map takes 8 bytes for revision, size and count, and for each entry the id, its NUL and 6
// bytes. The eleven ids with their NULs come to 107, so the old layout needs 8 + 107 + 66 = 181
// bytes, and the new one 4 more for the map's own id.
TEST(Blocks, MapSizesOfBothLayouts)
{
    const std::vector<MapEntry> all = {
        Entry("GenParams", 101, 1), Entry("SupParams", 101, 1),   Entry("FxdParams", 101, 1),
        Entry("DataPts", 101, 1),   Entry("KeyEvents", 101, 1),   Entry("LnkParams", 101, 1),
        Entry("QMEvent", 221, 1),   Entry("Threshold", 100, 1),   Entry("QMExtended", 100, 1),
        Entry("QMSpecialInfo", 222, 1), Entry("Cksum", 100, 2),
    };
    std::vector<MapEntry> fewer;
    // strcmp is nonzero for different texts, so this keeps the entries that are none of the four
    // named ones and leaves seven.
    for (const auto& e : all)
        if (std::strcmp(e.id, "DataPts") && std::strcmp(e.id, "KeyEvents") && std::strcmp(e.id, "LnkParams") &&
            std::strcmp(e.id, "QMEvent"))
            fewer.push_back(e);
    struct Case {
        const std::vector<MapEntry>* list;
        uint32_t old, now;
    };
    for (const auto& c : {Case{&all, 181, 185}, Case{&fewer, 121, 125}}) {
        SCOPED_TRACE(c.list->size());
        CMapBlock map;
        ASSERT_EQ(map.Build(c.list->data(), static_cast<unsigned short>(c.list->size())), 0);
        // The map counts itself as a block, hence one more than the entries given to Build.
        EXPECT_EQ(map.GetBlockCount(), c.list->size() + 1);
        EXPECT_EQ(map.GetSize(), c.old);
        for (int oldLayout : {1, 0}) {
            const auto bytes = Written(map, oldLayout);
            const uint32_t expected = oldLayout ? c.old : c.now;
            ASSERT_EQ(bytes.size(), expected);
            EXPECT_EQ(map.UpdateCrc(0xFFFF, oldLayout), AddCrc16(bytes.data(), bytes.size(), 0xFFFF));
            // The head gives the revision and the size the map has on file.
            const std::size_t head = oldLayout ? 0 : 4;
            uint16_t revision;
            uint32_t size;
            std::memcpy(&revision, bytes.data() + head, 2);
            std::memcpy(&size, bytes.data() + head + 2, 4);
            EXPECT_EQ(revision, oldLayout ? 100 : 110);
            EXPECT_EQ(size, expected);

            // And it reads back, with or without its id.
            InputFile in(bytes);
            CMapBlock back;
            ASSERT_EQ(back.Read(in.f()), 0);
            EXPECT_EQ(back.GetBlockCount(), c.list->size() + 1);
            // Offsets are summed up from the sizes, beginning behind the map. The blocks before
            // Cksum have size 1 each, so with eleven entries in the new layout GenParams is at 185
            // and Cksum at 185 + 10 = 195.
            EXPECT_EQ(back.GetBlockOffset("GenParams", 9), static_cast<long>(expected));
            EXPECT_EQ(back.GetBlockOffset("Cksum", 5), static_cast<long>(expected + c.list->size() - 1));
            // The lookup compares just the given number of characters: the first 9 of
            // "QMSpecialInfo" are enough to find it. An unknown id gives the offset -1 and the
            // revision 0.
            EXPECT_EQ(back.GetBlockRevision("QMSpecial", 9), 222);
            EXPECT_EQ(back.GetBlockOffset("Nothing", 7), -1);
            EXPECT_EQ(back.GetBlockRevision("Nothing", 7), 0);
        }
    }
}

// The count comes from the file and decides how many entries are read, so it must be checked
// first. Zero cannot be right because the map counts itself, and 0x8000 would be negative as a
// signed 16-bit number.
TEST(Blocks, MapReadRefusesImpossibleCounts)
{
    for (uint16_t count : {uint16_t{0}, uint16_t{51}, uint16_t{0x8000}}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> bytes = {100, 0, 8, 0, 0, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
        InputFile in(bytes);
        CMapBlock map;
        EXPECT_EQ(map.Read(in.f()), 1);
    }
    // An id longer than an entry holds.
    std::vector<uint8_t> bytes = {100, 0, 60, 0, 0, 0, 2, 0};
    const std::string id(32, 'X');
    bytes.insert(bytes.end(), id.begin(), id.end());
    // The rest of the entry is in order: the NUL, revision 101 and size 1. The length of the id is
    // therefore the reason for the refusal.
    bytes.insert(bytes.end(), {0, 101, 0, 1, 0, 0, 0});
    InputFile in(bytes);
    CMapBlock map;
    EXPECT_EQ(map.Read(in.f()), 1);
}

// In the new layout the block's own id precedes the value on file, so Write carries the sum on
// over the 6 bytes of "Cksum" and its NUL. The old layout has no id, and the value goes out as it
// was set. Read returns the stored number in both cases.
TEST(Blocks, CheckSumBlockCoversItsOwnId)
{
    for (int oldLayout : {1, 0}) {
        TempFile t;
        CCksumBlock cksum;
        cksum.SetValue(0x1D0F);
        ASSERT_EQ(cksum.Write(t.f, oldLayout), 0);
        const auto bytes = t.Bytes();
        ASSERT_EQ(bytes.size(), CCksumBlock::SizeOnFile(oldLayout));
        const uint16_t expected = oldLayout ? 0x1D0F : AddCrc16("Cksum", 6, 0x1D0F);
        // The value is the last two bytes, low byte first; the shift binds tighter than the OR, so
        // no parentheses are needed.
        EXPECT_EQ(bytes[bytes.size() - 2] | bytes[bytes.size() - 1] << 8, expected);
        InputFile in(bytes);
        CCksumBlock back;
        EXPECT_EQ(back.Read(in.f()), 0);
        EXPECT_EQ(back.GetValue(), expected);
    }
}

// The limit includes the NUL: with 50, a text of 49 characters is taken and one of 50 is not. A
// refused text leaves dest untouched, yet the stream moves past its NUL so that the next field is
// read from the right place. A limit of 60 is refused without reading, which the position 0 shows.
TEST(BlockStrings, TextsAndTheirLimits)
{
    struct Case {
        std::string bytes;  // at the file's position
        unsigned short max;
        int16_t result;
        const char* dest;    // what dest holds afterwards ("-" = untouched)
        long position;       // where the next read starts
    };
    const Case cases[] = {
        {std::string("ABC\0Z", 5), 50, 0, "ABC", 4},
        {std::string("\0Z", 2), 50, 0, "", 1},
        {std::string(49, 'a') + '\0' + "Z", 50, 0, nullptr, 50},
        // Too long for the slot: not taken, reading goes on after its NUL.
        {std::string(50, 'a') + '\0' + "Z", 50, 1, "-", 51},
        {std::string(70, 'a') + '\0' + "Z", 50, 1, "-", 71},
        {std::string("ABC", 3), 50, 1, "-", 3},  // the file ends first
        {std::string("ABC\0", 4), 60, 1, "-", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        InputFile in(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        char dest[64];
        // A known content, so that a refused read can be told from one that stored an empty text.
        std::strcpy(dest, "-");
        EXPECT_EQ(ReadBlockString(dest, in.f(), c.max), c.result);
        // A null dest in the table stands for the 49 letters, the longest text that fits.
        if (c.dest)
            EXPECT_STREQ(dest, c.dest);
        else
            EXPECT_EQ(std::string(dest), std::string(49, 'a'));
        EXPECT_EQ(std::ftell(in.f()), c.position);
    }

    char field[6];
    // The fixed copy fills the whole field, pads short texts with NULs and leaves no terminator
    // when the text is full, so its result is compared by length. The terminated copy gives up the
    // last place for the NUL and keeps 5 of 6 characters.
    CopyFixedString(field, "ABCDEFGH", 6);
    EXPECT_EQ(std::string(field, 6), "ABCDEF");  // full: no NUL
    CopyFixedString(field, "AB", 6);
    EXPECT_EQ(std::string(field, 6), std::string("AB\0\0\0\0", 6));
    CopyTerminatedString(field, "ABCDEFGH", 6);
    EXPECT_STREQ(field, "ABCDE");

    // An odd number of characters and the NUL make an even number of bytes. An empty text becomes
    // a single space for the same reason.
    EXPECT_EQ(OddLengthText("ABCD"), "ABCD ");
    EXPECT_EQ(OddLengthText("ABCDE"), "ABCDE");
    EXPECT_EQ(OddLengthText(""), " ");
}

// --- back from the file ------------------------------------------------------

template <typename Block>
std::vector<uint8_t> WrittenOf(Block& b, int oldLayout)
{
    return Written(static_cast<CFileBlock&>(b), oldLayout);
}

// Takes the three parameter blocks through the full way: Fill from the trace, write, Read into a
// new object, Store into cleared records, and compare the model. Read is not told the layout, so
// it has to cope with a block with or without its id.
TEST(BlocksBack, ParametersReadAndStoreWhatWasWritten)
{
    MakeTrace();
    for (int oldLayout : {1, 0}) {
        SCOPED_TRACE(oldLayout);
        CGenParamsBlock gen;
        CSupParamsBlock sup;
        CFxdParamsBlock fxd;
        ASSERT_EQ(gen.Fill(), 0);
        ASSERT_EQ(sup.Fill(), 0);
        ASSERT_EQ(fxd.Fill(), 0);

        CGenParamsBlock gen2;
        InputFile g(WrittenOf(gen, oldLayout));
        EXPECT_EQ(gen2.Read(g.f(), 101), 0);
        // The texts come back with the space that made their length odd: "FIB4" is read as "FIB4
        // ", while "CABLE-7" had 7 characters already.
        EXPECT_STREQ(gen2.GetCableId(), "CABLE-7");
        EXPECT_STREQ(gen2.GetFiberId(), "FIB4 ");
        EXPECT_STREQ(gen2.GetOperator(), "J. Doe ");
        EXPECT_STREQ(gen2.GetComment(), "QM K2650 OTDR");
        EXPECT_EQ(gen2.GetNominalWavelength(), kWavelength);
        EXPECT_EQ(std::string(gen2.GetLanguageCode(), 2), "EN");

        CSupParamsBlock sup2;
        InputFile s(WrittenOf(sup, oldLayout));
        EXPECT_EQ(sup2.Read(s.f(), 101), 0);
        EXPECT_STREQ(sup2.GetSupplier(), "Quellmark");
        EXPECT_STREQ(sup2.GetSoftwareRevision(), "2.01 ");
        EXPECT_STREQ(sup2.GetOther(), "3.1\n2001-05-04 ");

        CFxdParamsBlock fxd2;
        InputFile x(WrittenOf(fxd, oldLayout));
        EXPECT_EQ(fxd2.Read(x.f(), 101), 0);
        // The file keeps the wavelength in 0.1 nm, ten times the number of the model.
        EXPECT_EQ(fxd2.GetWavelength(), kWavelength * 10);
        EXPECT_EQ(fxd2.GetPulseWidths(), std::vector<uint16_t>{kPulseWidth});
        EXPECT_EQ(fxd2.GetNumDataPoints(), std::vector<uint32_t>{200});
        EXPECT_EQ(fxd2.GetGroupIndex(), kRefrIndex);
        // A scatter coefficient of 50000 is written as 500 + 300 = 800, and the check after Store
        // expects 50000 again. The noise floor is written as its distance from 65535, so 1200
        // becomes 64335.
        EXPECT_EQ(fxd2.GetBackscatter(), 50000 / 100 + 300);
        EXPECT_EQ(fxd2.GetNoiseFloor(), 65535 - 1200);
        EXPECT_EQ(fxd2.GetReflThreshold(), 60000);
        EXPECT_EQ(std::string(fxd2.GetDistanceUnit(), 2), "mt");

        // Into a trace whose records were cleared.
        CDocumentary documentary;
        // Without this the documentation would still hold the fixture's texts, and the comparison
        // would pass even if Store did nothing.
        Document_st empty{};
        ASSERT_EQ(documentary.SetDocumentation(&empty, -1), 0);
        ASSERT_EQ(gen2.Store(), 0);
        ASSERT_EQ(sup2.Store(), 0);
        // These two variables live outside the blocks and keep their values from one test to the
        // next, so they are set before a Store whose result is compared.
        FileTraceType = 1;
        WriterSoftwareRevision = 2.01;
        ASSERT_EQ(fxd2.Store(), 0);

        Document_st doc{};
        ASSERT_EQ(documentary.GetDocumentation(&doc, -1), 0);
        EXPECT_STREQ(doc.comments[0], "CABLE-7");
        EXPECT_STREQ(doc.comments[3], "Tower");
        EXPECT_STREQ(doc.labels[2], "Orig. Location");
        EXPECT_STREQ(doc.instrument, "K2650");
        // The supplier's last text holds two values separated by a line break: "3.1" goes to the
        // software revision, and the rest to the calibration date, which keeps its padding space.
        EXPECT_STREQ(doc.dspSwRev, "3.1");
        EXPECT_STREQ(doc.calibrationDate, "2001-05-04 ");
        EXPECT_EQ(WriterSoftwareRevision, 2.01);
        // The braces copy the field into a temporary of the named type, so the test macro refers
        // to that copy and not to the field inside the record.
        EXPECT_EQ(uint32_t{doc.timeDate}, 1000000000u);

        CMeasParameters params;
        MeasParameters_st p{};
        ASSERT_EQ(params.GetParameters(&p, kSlot), 0);
        EXPECT_EQ(uint16_t{p.pulseWidth}, kPulseWidth);
        EXPECT_EQ(uint16_t{p.wavelength}, kWavelength);
        EXPECT_EQ(uint32_t{p.sectors[0].refractiveIndex}, kRefrIndex);
        EXPECT_EQ(uint32_t{p.sectors[0].scatterCoefficient}, 50000u);
        EXPECT_EQ(uint16_t{p.sectors[1].startIndex}, kSectorEndMark);
        // Propagation times are whole 100 ps, about 2 cm of fibre.
        EXPECT_NEAR(static_cast<double>(p.sectors[0].sampleDistance), kSampleDistance, 5000);
        EXPECT_NEAR(static_cast<double>(p.stopValue), kStop, 25);
        HwData_st hw{};
        ASSERT_EQ(CHwData().GetHwData(&hw, -1), 0);
        EXPECT_EQ(uint16_t{hw.laserWavelength}, kWavelength);
        EXPECT_EQ(uint16_t{hw.noiseFloor}, 1200);
        EXPECT_EQ(uint16_t{hw.averageCount}, 4096);
        const ScanTrace_st scan = TraceScanRecord().Get();
        EXPECT_EQ(uint32_t{scan.reflThreshold}, 60000u);
        EXPECT_EQ(uint32_t{scan.endThreshold}, 5000u);
        // Store has replaced the parameters, so the fixture is set up again before the next layout
        // fills its blocks.
        MakeTrace();
    }
}

// Builds the block by hand as another program might have written it, with three pulse widths, a
// wavelength in one of two units and no first data spacing. The two cases carry the same
// reflection threshold of 60000, but for writer 1.5 it must be stored as 0.
TEST(BlocksBack, FixedParametersFromOtherWriters)
{
    MakeTrace();
    struct Case {
        const char* what;
        uint16_t wavelength;        // on file
        uint16_t backscatter;
        uint16_t reflThreshold;
        double writer;
        uint16_t hwWavelength;
        uint32_t scatter;
        uint32_t reflStored;
    };
    const Case cases[] = {
        {"nanometres", 1550, 450, 60000, 1.5, 1550, 75000, 0},
        {"0.1 nm", 13100, 800, 60000, 1.6, 1310, 50000, 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Revision 100: a 10-byte head, no acquisition offset.
        std::vector<uint8_t> b;
        // Appends the n lowest bytes of v, low byte first: le(1000, 2) gives 0xE8, 0x03.
        auto le = [&](uint64_t v, int n) {
            for (int i = 0; i < n; ++i)
                b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        le(0, 4);
        b.insert(b.end(), {'m', 't'});
        le(c.wavelength, 2);
        le(3, 2);                                      // pulse widths 100, 1000, 1000
        le(100, 2), le(1000, 2), le(1000, 2);
        le(111, 4), le(222, 4), le(333, 4);            // data spacing: the first is dropped
        le(1000, 4), le(0, 4), le(0, 4);               // points
        le(146800, 4), le(c.backscatter, 2), le(64, 4), le(100000, 4), le(0, 4);
        le(40000, 2), le(1000, 2), le(0, 2), le(10, 2), le(c.reflThreshold, 2), le(3000, 2);
        InputFile in(b);
        CFxdParamsBlock fxd;
        ASSERT_EQ(fxd.Read(in.f(), 100), 0);
        EXPECT_EQ(fxd.GetAcquisitionOffset(), 0);
        // The first of the three spacings, 111, reads as 0, which makes Store work out the sample
        // distance from the range.
        EXPECT_EQ(fxd.GetDataSpacing()[0], 0u);
        FileTraceType = 1;
        WriterSoftwareRevision = c.writer;
        ASSERT_EQ(fxd.Store(), 0);
        MeasParameters_st p{};
        ASSERT_EQ(CMeasParameters().GetParameters(&p, kSlot), 0);
        EXPECT_EQ(uint16_t{p.pulseWidth}, 1000);
        EXPECT_EQ(uint32_t{p.sectors[0].scatterCoefficient}, c.scatter);
        // Without a first data spacing the range and the points give it.
        const uint32_t stop = p.stopValue;
        // 1000 points have 999 gaps, so a stop value of 999000 would give 1000000. The product is
        // formed in 64 bits because a stop value above about 4.29 million times 1000 no longer
        // fits 32.
        EXPECT_EQ(uint32_t{p.sectors[0].sampleDistance}, uint64_t{stop} * 1000 / 999);
        HwData_st hw{};
        ASSERT_EQ(CHwData().GetHwData(&hw, -1), 0);
        EXPECT_EQ(uint16_t{hw.laserWavelength}, c.hwWavelength);
        EXPECT_EQ(uint32_t{hw.dataSpacing}, 222u);  // of the widest pulse, the first of equals
        EXPECT_EQ(uint16_t{hw.noiseFloor}, 65535 - 40000);
        EXPECT_EQ(uint32_t{TraceScanRecord().Get().reflThreshold}, c.reflStored);
    }
}

TEST(BlocksBack, SamplesComeBackAsSaved)
{
    MakeTrace();
    CDataPtsBlock pts;
    ASSERT_EQ(pts.Fill(), 0);
    ASSERT_EQ(pts.GetGroups().size(), 1u);
    EXPECT_EQ(pts.GetGroups()[0].scaleFactor, 1000);
    // The file holds each sample as its distance from 65535; the factor 1000 stands for 1.
    // Store(1) below turns the samples round again, which is why they equal the original ones at
    // the end.
    EXPECT_EQ(pts.GetGroups()[0].samples[0], 65535 - Samples(200)[0]);
    InputFile in(WrittenOf(pts, 0));
    CDataPtsBlock back;
    ASSERT_EQ(back.Read(in.f(), 101), 0);
    CTraceHandle trace;
    // The length is set to 0 first, so the 200 samples found later must have been put there by
    // Store.
    ASSERT_EQ(trace.SetNumPoints(0, -1), 0);
    ASSERT_EQ(back.Store(1), 0);
    // GetTrace is given no length, so the buffer has room for the largest trace and is cut to the
    // real length afterwards.
    std::vector<uint16_t> samples(kMaxSamples);
    ASSERT_EQ(trace.GetTrace(samples.data(), -1), 0);
    samples.resize(trace.GetNumPoints(-1));
    EXPECT_EQ(samples, Samples(200));
}

// A stored sample is the one on file times its group's factor divided by 1000. Results above the
// 16-bit range move the whole trace down: 40000 and 20000 with factor 2000 give 80000 and 40000,
// and taking 14466 from both leaves 65534 and 25534, so their difference is kept.
TEST(BlocksBack, ScaleFactorsAndLimits)
{
    MakeTrace();
    // Lays out a data block: the total count in 4 bytes, the number of groups in 2, then for each
    // group its count in 4, its factor in 2 and its samples. The total is passed separately so
    // that it can disagree with the groups.
    auto block = [](uint32_t n, std::vector<std::pair<uint16_t, std::vector<uint16_t>>> groups) {
        std::vector<uint8_t> b;
        auto le = [&](uint64_t v, int k) {
            for (int i = 0; i < k; ++i)
                b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        le(n, 4);
        le(groups.size(), 2);
        for (const auto& [factor, samples] : groups) {
            le(samples.size(), 4);
            le(factor, 2);
            for (uint16_t s : samples)
                le(s, 2);
        }
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int16_t read, store;
        std::vector<uint16_t> samples;  // stored, without inversion
    };
    const Case cases[] = {
        {"factor 2000 doubles", block(3, {{2000, {30000, 100, 0}}}), 0, 0, {60000, 200, 0}},
        {"shifted to stay in range", block(2, {{2000, {40000, 20000}}}), 0, 0, {65534, 25534}},
        {"each group its own factor", block(3, {{1000, {500}}, {3000, {100, 200}}}), 0, 0, {500, 300, 600}},
        {"no groups: no samples", block(5, {}), 0, 0, {}},
        {"a group short of the count leaves zeros", block(5, {{1000, {1, 2, 3}}}), 0, 0, {1, 2, 3, 0, 0}},
        {"a group beyond the count is cut", block(2, {{1000, {1, 2, 3}}}), 0, 0, {1, 2}},
        {"a whole trace", block(kMaxSamples, {{1000, std::vector<uint16_t>(kMaxSamples, 7)}}), 0, 0,
         std::vector<uint16_t>(kMaxSamples, 7)},
        {"one sample too many", block(kMaxSamples + 1, {{1000, std::vector<uint16_t>(kMaxSamples + 1, 7)}}), 0, 102,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputFile in(c.bytes);
        CDataPtsBlock pts;
        ASSERT_EQ(pts.Read(in.f(), 101), c.read);
        FileTraceType = 1;
        ASSERT_EQ(pts.Store(0), c.store);
        // A refused Store has no samples to compare. Read accepts one sample too many; it is Store
        // that answers with 102.
        if (c.store != 0)
            continue;
        CTraceHandle trace;
        std::vector<uint16_t> samples(kMaxSamples);
        ASSERT_EQ(trace.GetTrace(samples.data(), -1), 0);
        samples.resize(trace.GetNumPoints(-1));
        EXPECT_EQ(samples, c.samples);
    }

    // A group larger than the block holds is refused before anything is allocated.
    auto bytes = block(3, {{1000, {1, 2, 3}}});
    // Bytes 6 to 9 are the sample count of the first group, behind the total and the number of
    // groups. They now say 0x7FFFFFFF, although three samples follow.
    bytes[6] = 0xFF, bytes[7] = 0xFF, bytes[8] = 0xFF, bytes[9] = 0x7F;
    InputFile in(bytes);
    CDataPtsBlock pts;
    EXPECT_EQ(pts.Read(in.f(), 101), 99);
}

// Checks the events first as file entries and then in the table after their return. The last four
// characters of a code are the 1-based number of the bound landmark, or 9999 without one.
TEST(BlocksBack, EventsComeBackWithTheirKinds)
{
    MakeTrace();
    CEventTable table;
    CKeyEventsBlock keys;
    ASSERT_EQ(keys.Fill(&table, 0), 0);
    ASSERT_EQ(keys.GetCount(), 3);
    const auto& e = keys.GetEntries();
    EXPECT_EQ(std::string(e[0].record.code, 6), "1F0001");  // bound to landmark 1
    EXPECT_EQ(std::string(e[1].record.code, 6), "0A9999");
    EXPECT_EQ(std::string(e[2].record.code, 6), "1E9999");
    EXPECT_EQ(int16_t{e[0].record.attenuation}, 0);
    EXPECT_EQ(int16_t{e[1].record.attenuation}, 190);  // of the fibre leading into it
    // The sign differs between the two sides: a return loss of 45000 in the model is a reflectance
    // of -45000 on file.
    EXPECT_EQ(int32_t{e[0].record.reflectance}, -45000);
    EXPECT_EQ(int32_t{keys.GetSummary().totalLoss}, 1234);
    EXPECT_EQ(uint16_t{keys.GetSummary().returnLoss}, 35000);
    EXPECT_EQ(uint32_t{keys.GetSummary().lossEnd}, uint32_t{e[2].record.time});

    InputFile in(WrittenOf(keys, 1));
    CKeyEventsBlock back;
    ASSERT_EQ(back.Read(in.f(), 101), 0);
    unsigned short count = 0;
    WriterSoftwareRevision = 1.5;  // attenuation moves to the event before
    // Store writes straight into the event table through the pointer and reports the number
    // through count; the table is passed as well, and its own count is checked next.
    ASSERT_EQ(back.Store(table.GetFirstEvent(-1), &count, &table), 0);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(table.GetNumberOfEvents(-1), 3);
    const auto original = FixtureEvents();
    for (uint16_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EventDesc_st ev;
        std::memcpy(&ev, &table.GetFirstEvent(-1)[i], sizeof ev);
        // Positions travel as times in steps of 100 ps, about 20 mm of fibre, so they return close
        // to the original and not exactly. Losses are whole numbers on both sides and must match.
        EXPECT_NEAR(ev.position, original[i].position, 25);
        EXPECT_EQ(int16_t{ev.attenuation}, int16_t{original[i].attenuation});
        EXPECT_EQ(int16_t{ev.spliceLoss}, int16_t{original[i].spliceLoss});
        EXPECT_EQ(int32_t{ev.returnLoss}, int32_t{original[i].returnLoss});
        // A sample covers 10000 units of position here, so an event at 500000 belongs near index
        // 50; rounding may move it by one.
        EXPECT_NEAR(ev.index, original[i].position / 10000, 1);
    }
    EventDesc_st first;
    std::memcpy(&first, &table.GetFirstEvent(-1)[0], sizeof first);
    EXPECT_EQ(uint32_t{first.type}, EVENT_REFLECTIVE);
    EXPECT_EQ(uint32_t{first.flags}, EVFLAG_DETECTED | EVFLAG_REFLECTIVE);
    const ScanTrace_st scan = TraceScanRecord().Get();
    EXPECT_NEAR(static_cast<double>(scan.totalLength), 1800000, 25);
    EXPECT_EQ(uint16_t{scan.evTabState}, EVTAB_OUTDATED);
}

// The working parameters are the next measurement's: a save times the
// events and landmarks with the current trace's own refractive index.
TEST(Blocks, TimesAreTheCurrentTracesWhateverTheWorkingCopyHolds)
{
    MakeTrace();
    CMeasParameters params;
    // Both values are set wrong for the current trace. If Fill took its times from them, the
    // comparisons with kRefrIndex and with a loss start of 0 would fail.
    ASSERT_EQ(params.SetRefrIndex(147500, 0), 0);
    ASSERT_EQ(params.SetStartValue(300000, -1), 0);
    CEventTable table;
    CKeyEventsBlock keys;
    ASSERT_EQ(keys.Fill(&table, 0), 0);
    const auto events = FixtureEvents();
    ASSERT_EQ(keys.GetEntries().size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(uint32_t{keys.GetEntries()[i].record.time}, PropagationTime(events[i].position, kRefrIndex)) << i;
    EXPECT_EQ(int32_t{keys.GetSummary().lossStart}, 0) << "timed from the trace's start";

    CLandmarkTable landmarks;
    CLnkParamsBlock links;
    ASSERT_EQ(links.Fill(&landmarks, &table), 0);
    ASSERT_EQ(links.GetEntries().size(), 2u);
    EXPECT_EQ(uint32_t{links.GetEntries()[1].record.location}, PropagationTime(900000, kRefrIndex));
}

// Reads codes as other programs write them and checks the type and flags they turn into. The
// comment can matter as much as the code: "0F9999" with "Out Of Range " becomes an out-of-range
// event without flags.
TEST(BlocksBack, EventCodesFromOtherWriters)
{
    MakeTrace();
    struct Case {
        const char* code;
        const char* comment;
        uint32_t type;
        uint32_t flags;
    };
    // In file order: the 'E' after an 'O' also carries flag 16.
    const Case cases[] = {
        {"1O9999", " ", EVENT_REFLECTIVE, EVFLAG_DETECTED | EVFLAG_REFLECTIVE | EVFLAG_OUT_OF_RANGE},
        {"0E9999", " ", EVENT_LOSS, EVFLAG_DETECTED | EVFLAG_FIBER_END | EVFLAG_OUT_OF_RANGE},
        {"0D9999", " ", EVENT_LOSS, EVFLAG_DETECTED | EVFLAG_MODIFIED | EVFLAG_FIBER_END},
        {"0F9999", "Out Of Range ", EVENT_OUT_OF_RANGE, 0},
        {"2m9999", " ", EVENT_REFLECTIVE, EVFLAG_DETECTED | EVFLAG_REFLECTIVE | EVFLAG_SATURATED | EVFLAG_MODIFIED},
        {"3F9999", " ", EVENT_NONE, 0},
    };
    std::vector<uint8_t> b;
    auto le = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le(std::size(cases), 2);
    uint16_t number = 1;
    for (const auto& c : cases) {
        // The number is written before the next line raises it, so the first entry has number 1
        // and time 10000, the second 2 and 20000. With losses, code and the two letters a record
        // has 22 bytes, followed by its comment and NUL.
        le(number, 2);
        le(uint64_t{number++} * 10000, 4);
        le(0, 2), le(0, 2), le(0, 4);
        b.insert(b.end(), c.code, c.code + 6);
        b.insert(b.end(), {'L', 'S'});
        b.insert(b.end(), c.comment, c.comment + std::strlen(c.comment) + 1);
    }
    b.insert(b.end(), 22, 0);  // summary
    InputFile in(b);
    CKeyEventsBlock keys;
    ASSERT_EQ(keys.Read(in.f(), 101), 0);
    CEventTable table;
    unsigned short count = 0;
    ASSERT_EQ(keys.Store(table.GetFirstEvent(-1), &count, &table), 0);
    ASSERT_EQ(count, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].code);
        EventDesc_st ev;
        std::memcpy(&ev, &table.GetFirstEvent(-1)[i], sizeof ev);
        EXPECT_EQ(uint32_t{ev.type}, cases[i].type);
        EXPECT_EQ(uint32_t{ev.flags}, cases[i].flags);
    }

    // Counts a block cannot hold are refused before anything is allocated.
    for (int16_t bad : {int16_t{-1}, int16_t{30000}}) {
        // A count of 30000 would call for 660000 bytes of event records, but just three bytes
        // follow; -1 is 0xFFFF on file.
        std::vector<uint8_t> head = {static_cast<uint8_t>(bad), static_cast<uint8_t>(bad >> 8), 1, 2, 3};
        InputFile h(head);
        CKeyEventsBlock k;
        EXPECT_EQ(k.Read(h.f(), 101), 1);
        CLnkParamsBlock l;
        // The key events have already read from this stream, so the landmark block needs it back
        // at the count.
        std::rewind(h.f());
        EXPECT_EQ(l.Read(h.f(), 101), 1);
    }
}

// On file a landmark names its event by a 1-based number. A free landmark also carries 1, so that
// field alone does not show whether it is bound; after Store the first must have event index 0 and
// the second -1.
TEST(BlocksBack, LandmarksComeBackBoundToTheirEvents)
{
    MakeTrace();
    CEventTable table;
    CLandmarkTable landmarks;
    CLnkParamsBlock links;
    ASSERT_EQ(links.Fill(&landmarks, &table), 0);
    const auto& e = links.GetEntries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(uint16_t{e[0].record.relatedEvent}, 1);
    EXPECT_EQ(uint16_t{e[1].record.relatedEvent}, 1);  // free
    EXPECT_EQ(int32_t{e[0].record.latitude}, 470000000);
    EXPECT_EQ(uint16_t{e[0].record.modeFieldDiameter}, 90);
    EXPECT_EQ(uint16_t{e[1].record.modeFieldDiameter}, 999);
    EXPECT_STREQ(e[1].comment, "ROAD ");
    // The model keeps no out-of-range GPS value.
    int32_t latitude;
    // Bytes 60 to 63 of the first record hold the latitude, the place where SetGps in
    // own_trace.cpp writes it.
    std::memcpy(&latitude, reinterpret_cast<const char*>(landmarks.GetMemoryPointer(-1)) + 60, 4);
    EXPECT_EQ(latitude, 0);

    InputFile in(WrittenOf(links, 0));
    CLnkParamsBlock back;
    ASSERT_EQ(back.Read(in.f(), 101), 0);
    FileTraceType = 1;
    WriterSoftwareRevision = 2.0;
    ASSERT_EQ(back.Store(&landmarks, &table), 0);
    ASSERT_EQ(landmarks.GetNumberOfLandmarks(-1), 2);
    const RefEvent_st first = landmarks.GetLandmark(0, -1);
    // The position is compared exactly, unlike that of the free landmark: it is taken from the
    // event and not from the rounded time.
    EXPECT_EQ(int32_t{first.position}, 500000);  // moved onto its event
    EXPECT_EQ(int16_t{first.eventIndex}, 0);
    EXPECT_STREQ(first.text, "MANHOLE 3");
    EXPECT_EQ(std::string(first.code, 2), "MH");
    const RefEvent_st second = landmarks.GetLandmark(1, -1);
    EXPECT_NEAR(second.position, 900000, 25);
    EXPECT_EQ(int16_t{second.eventIndex}, -1);
}

// Reads two bytes as a number, low byte first; at() throws if the block is shorter than expected,
// where an index would read beyond it.
uint16_t WordAt(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

TEST(Blocks, MakersBlocksSizesAndCheckSums)
{
    MakeTrace();
    CEventTable table;
    EventDesc_st* events = table.GetFirstEvent(-1);
    // The first and the last event carry thresholds of their own.
    for (int i : {0, 2})
        events[i].flags = uint32_t{events[i].flags} | EVFLAG_OWN_THRESHOLDS;
    COrl orl;
    const uint16_t slot = orl.GetCurrentTrace();
    uint8_t parameters[80] = {1, 2, 3};
    orl.SetOrlParameters(parameters, slot, 0);
    OrlResult_st results[3];
    std::memset(results, 9, sizeof results);
    orl.SetOrlResults(results, 3, slot);

    CQMEventBlock qmEvent;
    ASSERT_EQ(qmEvent.Fill(&table, 0), 0);
    CThresholdBlock threshold;
    ASSERT_EQ(threshold.Fill(&table, 0), 0);
    CQMExtendedBlock extended;
    ASSERT_EQ(extended.Fill(), 0);
    CQMSpecialInfoBlock special;
    ASSERT_EQ(special.Fill(), 0);
    struct Case {
        CFileBlock* block;
        uint32_t size;
    };
    // The thresholds take 40 bytes of defaults, a count of 2 and 26 for each of the two events
    // with their own: 94. The extension has a head of 4, a parameter section of 2 + 80, a result
    // section of 4 + 84 and another 50 bytes: 224.
    const Case cases[] = {
        {&qmEvent, 2 + 3 * 24},
        {&threshold, 42 + 2 * 26},
        {&extended, 4 + 82 + (4 + 3 * 28) + 50},
        {&special, 1506},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block->Id());
        EXPECT_EQ(c.block->GetSize(), c.size);
        for (int oldLayout : {1, 0}) {
            SCOPED_TRACE(oldLayout);
            const auto bytes = Written(*c.block, oldLayout);
            ASSERT_EQ(bytes.size(), c.size + (oldLayout ? 0 : std::strlen(c.block->Id()) + 1));
            EXPECT_EQ(c.block->SizeOnFile(oldLayout), bytes.size());
            for (uint16_t start : {uint16_t{0xFFFF}, uint16_t{0x1D0F}})
                EXPECT_EQ(c.block->UpdateCrc(start, oldLayout), AddCrc16(bytes.data(), bytes.size(), start));
        }
    }

    // After the five default entries: the count and the 1-based event numbers.
    const auto t = Written(threshold, 1);
    // The old layout is used here because it has no id, so the offsets count from the start of the
    // content. The second entry begins at 42 + 26 = 68 and names event 3, since the event between
    // has no thresholds of its own.
    EXPECT_EQ(WordAt(t, 40), 2);
    EXPECT_EQ(WordAt(t, 42), 1);
    EXPECT_EQ(WordAt(t, 42 + 26), 3);
    // The trailer's marker and trace type, then the reference power.
    const auto s = Written(special, 1);
    uint32_t marker = 0;
    std::memcpy(&marker, &s[1498], 4);
    EXPECT_EQ(marker, kFileInfoMarker);
    EXPECT_EQ(WordAt(s, 1502), CTraceHandle().GetTraceType());

    // Without events or results: the extension keeps its parameters only,
    // the thresholds their defaults, and there is no event block.
    MakeTrace({.samples = 200, .events = false, .landmarks = false});
    // The results stored above are removed explicitly, so the bare extension comes down to 4 + 82
    // = 86 bytes whatever MakeTrace does with them.
    orl.SetOrlResults(results, 0, slot);
    CQMExtendedBlock bare;
    ASSERT_EQ(bare.Fill(), 0);
    EXPECT_EQ(bare.GetSize(), 4u + 82);
    CThresholdBlock defaults;
    ASSERT_EQ(defaults.Fill(&table, 0), 0);
    EXPECT_EQ(defaults.GetSize(), 42u);
    CQMEventBlock none;
    EXPECT_EQ(none.Fill(&table, 0), 1);
    EXPECT_EQ(none.SizeOnFile(0), 0u);
}

// Each section begins with its size, which includes the size field. A reader must go by that size
// and not by the length it knows, or a longer parameter section would make it take 0x33 bytes for
// the head of the results.
TEST(BlocksBack, ExtensionSectionsAreTakenByTheirSize)
{
    MakeTrace();
    COrl orl;
    const uint16_t slot = orl.GetCurrentTrace();
    uint8_t kept[80];
    std::memset(kept, 0x11, sizeof kept);
    orl.SetOrlParameters(kept, slot, 0);

    // Results only, three of them; and a parameter section grown by 8
    // bytes that the reader skips to reach the results after it.
    auto block = [](uint16_t flags, uint16_t parameterSection) {
        std::vector<uint8_t> b = {100, 0, static_cast<uint8_t>(flags), 0};
        if (flags & CQMExtendedBlock::kParameters) {
            b.push_back(static_cast<uint8_t>(parameterSection));
            b.push_back(static_cast<uint8_t>(parameterSection >> 8));
            // The two bytes of the size are already written: a section of 90 gets 88 more, the 80
            // known parameters and 8 extra ones.
            b.insert(b.end(), parameterSection - 2u, 0x33);
        }
        b.insert(b.end(), {4 + 3 * 28, 0, 3, 0});
        b.insert(b.end(), 3 * 28, 0x22);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::size_t size;
        uint8_t parameter;
    };
    const Case cases[] = {
        {"results only", block(CQMExtendedBlock::kResults, 0), 92, 0x11},
        {"grown parameters", block(CQMExtendedBlock::kParameters | CQMExtendedBlock::kResults, 90), 4 + 90 + 88, 0x33},
    };
    // The order of the cases matters: the first expects the parameters set above, 0x11, to survive
    // a block without them, and the second replaces them with 0x33.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.bytes.size(), c.size);
        InputFile in(c.bytes);
        CQMExtendedBlock ext;
        ASSERT_EQ(ext.Read(in.f()), 0);
        ASSERT_EQ(ext.Store(), 0);
        ASSERT_EQ(orl.GetNumOrlResults(slot), 3);
        const OrlResult_st* results = orl.GetOrlResults(slot);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(results[i].data[27], 0x22) << i;
        uint8_t parameters[80];
        orl.GetOrlParameters(parameters, slot);
        // The first and the last byte together show that the full 80 were stored, not just the
        // beginning.
        EXPECT_EQ(parameters[0], c.parameter);
        EXPECT_EQ(parameters[79], c.parameter);
    }
}

}  // namespace
