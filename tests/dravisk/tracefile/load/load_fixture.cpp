/*
 * Makes trace files in memory for the load tests and takes files and the loaded trace apart again
 * for comparison. The block functions turn a ForeignTrace into the bodies of single blocks, and
 * BuildSor puts a map in front of them and a check sum behind. LegacyFile fills a buffer of fixed
 * size by offset and adds its check value when its bytes are asked for. A test that changes a
 * finished SOR file has to call Reseal afterwards, or the load will see a wrong check sum.
 * TraceImage copies the stored state of the current trace into one run of bytes, so that a test
 * can tell whether a load changed it.
 */
#include "tests/dravisk/tracefile/load/load_fixture.h"

#include <stdexcept>

#include "tests/dravisk/tracefile/bitwise_crc.h"

namespace loadtest {

// Covers the current slot, its entries in the two mini tables, and the shared records for second
// samples, validity, working parameters and saved sectors. Other slots are not in it, so a change
// there goes unseen by tests that compare two images.
std::vector<uint8_t> TraceImage()
{
    Probe p;
    SharedMemory_st* base = p.Base();
    const uint16_t slot = p.GetCurrentTrace();
    Bytes b;
    b.Raw(p.GetSlotTable()[slot], sizeof(TraceSlot_st));
    b.Raw(base->secondSamples, sizeof base->secondSamples);
    b.Raw(&base->traceValid, sizeof base->traceValid);
    b.Raw(&base->workParams, sizeof base->workParams);
    b.Raw(base->savedSectors, sizeof base->savedSectors);
    b.Raw(&base->miniHw[slot], sizeof(MiniHw_st));
    b.Raw(&base->miniParams[slot], sizeof(MiniParameters_st));
    return b.v;
}

// The last argument is the running value, so a CRC can be carried on over a second stretch of
// bytes by passing in the result of the first.
uint16_t Crc16(const uint8_t* data, std::size_t n, uint16_t crc)
{
    return BitwiseCrc16(data, n, crc);
}

// Lays out map, block bodies and check sum. Sizes are worked out from the bodies, so a test may
// hand over any body and the map still fits it.
std::vector<uint8_t> BuildSor(const std::vector<Block>& blocks, bool withIds, uint16_t mapRevision, uint16_t crcInit)
{
    const uint32_t idBytes = withIds ? 1 : 0;
    // Revision (2 bytes), size (4) and number of blocks (2), plus "Map" with its zero. Five blocks
    // as in a plain file make a map of 98 bytes without ids: 8 + 78 for the entries + 12 for
    // "Cksum".
    uint32_t mapSize = 8 + (withIds ? 4 : 0);
    for (const Block& b : blocks)
        mapSize += static_cast<uint32_t>(b.id.size() + 1 + 6);
    mapSize += 6 + 6;  // "Cksum"
    Bytes out;
    if (withIds)
        out.Text("Map");
    // The number of blocks counts the map itself and the check sum: five blocks give 7.
    out.U16(mapRevision).U32(mapSize).U16(static_cast<uint16_t>(blocks.size() + 2));
    for (const Block& b : blocks)
        out.Text(b.id).U16(b.revision).U32(static_cast<uint32_t>(b.body.size() + idBytes * (b.id.size() + 1)));
    // The check sum block is 2 bytes, or 8 with its id of 6 in front.
    out.Text("Cksum").U16(mapRevision).U32(withIds ? 8 : 2);
    for (const Block& b : blocks) {
        if (withIds)
            out.Text(b.id);
        out.Raw(b.body.data(), b.body.size());
    }
    if (withIds)
        out.Text("Cksum");
    // The CRC is worked out before its two bytes are added, so it covers everything in front of
    // them, the last id included.
    out.U16(Crc16(out.v.data(), out.v.size(), crcInit));
    return out.v;
}

// The last two bytes are taken to be the check sum and are not part of it, so the file must have
// at least those two.
void Reseal(std::vector<uint8_t>& bytes, uint16_t crcInit)
{
    const uint16_t crc = Crc16(bytes.data(), bytes.size() - 2, crcInit);
    std::memcpy(&bytes[bytes.size() - 2], &crc, 2);
}

// Adds up the sizes from the map until the id is found. The result is where the block starts,
// which in a file with ids is the id and not the body. Returns -1 for an id not in the map and
// leaves *size alone then. The file must hold a whole map.
long BlockOffset(const std::vector<uint8_t>& file, const std::string& id, uint32_t* size)
{
    std::size_t at = 0;
    if (file.size() > 4 && std::memcmp(file.data(), "Map", 4) == 0)
        at = 4;
    uint32_t mapSize;
    uint16_t count;
    std::memcpy(&mapSize, &file[at + 2], 4);
    std::memcpy(&count, &file[at + 6], 2);
    at += 8;
    // The first block follows the map directly, so the map's own size is its offset.
    long offset = mapSize;
    // Starts at 1 because the count includes the map, which has no entry of its own.
    for (int i = 1; i < count; ++i) {
        const std::string name(reinterpret_cast<const char*>(&file[at]));
        at += name.size() + 1;
        uint32_t s;
        std::memcpy(&s, &file[at + 2], 4);
        at += 6;
        if (name == id) {
            if (size)
                *size = s;
            return offset;
        }
        offset += s;
    }
    return -1;
}

// The caller has to say whether the file has ids; with the wrong answer the body would start too
// early or too late. A block that is not there gives an empty body.
std::vector<uint8_t> BlockBody(const std::vector<uint8_t>& file, const std::string& id, bool withIds)
{
    uint32_t size = 0;
    const long at = BlockOffset(file, id, &size);
    if (at < 0)
        return {};
    const std::size_t skip = withIds ? id.size() + 1 : 0;
    return {file.begin() + at + static_cast<long>(skip), file.begin() + at + static_cast<long>(size)};
}

// Walks through GenParams in the order in which the function of that name writes it, because the
// texts before the offset differ in length.
int32_t UserOffsetIn(const std::vector<uint8_t>& file, bool withIds)
{
    const std::vector<uint8_t> gen = BlockBody(file, "GenParams", withIds);
    // Past the two letters of the language code, which have no closing zero.
    std::size_t at = 2;
    auto skipText = [&] { at += std::strlen(reinterpret_cast<const char*>(&gen[at])) + 1; };
    skipText();  // cable id
    skipText();  // fibre id
    at += 2;     // nominal wavelength
    skipText();  // originating location
    skipText();  // terminating location
    skipText();  // cable code
    at += 2;     // build condition
    int32_t offset;
    std::memcpy(&offset, &gen[at], 4);
    return offset;
}

// Replaces a file of the same name. A file that cannot be opened throws, so a test does not go on
// with one left from before.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f.good())
        throw std::runtime_error("cannot write " + name);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

Block GenParams(const ForeignTrace& t, uint16_t revision)
{
    Bytes b;
    // This block carries a tenth of the number in FxdParams: 13100 there is 1310 here.
    b.Chars("EN", 2).Text("Cable 4").Text("Fibre 12").U16(static_cast<uint16_t>(t.wavelength / 10));
    b.Text("Exchange North").Text("Cabinet 9").Text("CC-1").Chars("BC", 2).I32(t.userOffset);
    b.Text("J. Doe").Text(t.comment);
    return {"GenParams", revision, b.v};
}

Block SupParams(const ForeignTrace& t, uint16_t revision)
{
    Bytes b;
    b.Text(t.supplier).Text("OTDR-9").Text("SN 4711").Text("M-13").Text("MS 815").Text(t.software).Text("calibrated");
    return {"SupParams", revision, b.v};
}

Block FxdParams(const ForeignTrace& t, uint16_t revision)
{
    // With declaredPoints at 0 the block states the true number of samples; any other value lets a
    // test make it disagree with DataPts.
    const uint32_t points = t.declaredPoints ? t.declaredPoints : static_cast<uint32_t>(t.samples.size());
    const auto n = static_cast<uint16_t>(t.pulseWidths.size());
    Bytes b;
    b.U32(1700000000).Chars("mt", 2).U16(t.wavelength).I32(t.acquisitionOffset).U16(n);
    for (uint16_t w : t.pulseWidths)
        b.U16(w);
    // The format wants all spacings first and then all numbers of points, one of each per pulse
    // width, hence two loops.
    for (uint16_t i = 0; i < n; ++i)
        b.U32(t.dataSpacing);
    for (uint16_t i = 0; i < n; ++i)
        b.U32(points);
    b.U32(t.groupIndex).U16(t.backscatter).U32(4096);
    b.U32(t.acquisitionRange).I32(0).U16(40000).U16(1000).U16(0).U16(200).U16(55000).U16(3000);
    return {"FxdParams", revision, b.v};
}

Block DataPts(const ForeignTrace& t, uint16_t revision)
{
    Bytes b;
    // A single group, so its own count equals the total. The 1000 after it is the group's scale
    // factor.
    b.U32(static_cast<uint32_t>(t.samples.size())).I16(1);
    b.U32(static_cast<uint32_t>(t.samples.size())).U16(1000);
    for (uint16_t s : t.samples)
        b.U16(s);
    return {"DataPts", revision, b.v};
}

Block KeyEvents(const ForeignTrace& t, uint16_t revision)
{
    Bytes b;
    b.I16(static_cast<int16_t>(t.events.size()));
    uint16_t number = 1;
    uint32_t lastTime = 0;
    for (const ForeignTrace::Event& e : t.events) {
        b.U16(number++).U32(e.time).I16(e.attenuation).I16(e.loss).I32(e.reflectance).Chars(e.code, 6).Chars("LS", 2);
        b.Text(" ");
        // Kept for the summary after the events, which ends at the last event's time, or at 0 when
        // there are none.
        lastTime = e.time;
    }
    b.I32(t.totalLoss).I32(0).U32(lastTime).U16(t.returnLoss).I32(0).U32(lastTime);
    return {"KeyEvents", revision, b.v};
}

Block LnkParams(const ForeignTrace& t, uint16_t revision)
{
    Bytes b;
    b.I16(static_cast<int16_t>(t.landmarks.size()));
    uint16_t number = 1;
    for (const ForeignTrace::Landmark& l : t.landmarks) {
        // Compared before the number goes up: landmarks count from 1, so the last one's number
        // equals the size. It gets 999 where the others get 90.
        const bool last = number == t.landmarks.size();
        b.U16(number++).Chars(l.code, 2).U32(l.location).U16(l.relatedEvent).I32(123456789).I32(45678901);
        b.U16(0).I32(0).I32(0).Chars("mt", 2).U16(last ? 999 : 90).Text(l.comment);
    }
    return {"LnkParams", revision, b.v};
}

// The whole file is zero at first, so a field a test does not set reads as 0 or as an empty text.
LegacyFile::LegacyFile() : m_bytes(10240, 0)
{
    Word(0, 0x0DFC);
    Text(9997, "6190 OTDR");
}

// High byte first, unlike the words memcpy puts into SOR files on a little-endian machine. at()
// throws for an offset beyond the file.
void LegacyFile::Word(std::size_t at, uint16_t v)
{
    m_bytes.at(at) = static_cast<uint8_t>(v >> 8);
    m_bytes.at(at + 1) = static_cast<uint8_t>(v);
}

void LegacyFile::Long(std::size_t at, uint32_t v)
{
    Word(at, static_cast<uint16_t>(v >> 16));
    Word(at + 2, static_cast<uint16_t>(v));
}

// Writes no closing zero and relies on the zeros already there; a shorter text put over a longer
// one would keep the longer one's end.
void LegacyFile::Text(std::size_t at, const std::string& s)
{
    std::memcpy(&m_bytes.at(at), s.data(), s.size());
}

// Packs a 12-byte record. Kind 4 with I = 102 (0x066) gives 0x40 0x66; A = 80 (0x050) and B = 99
// (0x063) give 0x05 0x03 0x06, the middle byte holding the low four bits of both. C and D share
// theirs too, but with C's high part in front of the shared byte. I, A, B, C and D must stay below
// 4096.
void LegacyFile::Event(int i, int kind, int I, int A, int B, int C, int D, int E, int F)
{
    const std::size_t at = 8434 + 12 * static_cast<std::size_t>(i);
    m_bytes.at(at) = static_cast<uint8_t>(kind << 4 | (I >> 8 & 0x0F));
    m_bytes.at(at + 1) = static_cast<uint8_t>(I);
    m_bytes.at(at + 2) = static_cast<uint8_t>(A >> 4);
    m_bytes.at(at + 3) = static_cast<uint8_t>((A & 0x0F) << 4 | (B & 0x0F));
    m_bytes.at(at + 4) = static_cast<uint8_t>(B >> 4);
    m_bytes.at(at + 5) = static_cast<uint8_t>(C >> 4);
    m_bytes.at(at + 6) = static_cast<uint8_t>((C & 0x0F) << 4 | (D & 0x0F));
    m_bytes.at(at + 7) = static_cast<uint8_t>(D >> 4);
    Word(at + 8, static_cast<uint16_t>(E));
    Word(at + 10, static_cast<uint16_t>(F));
}

// Works on a copy, so fields can still be changed and the bytes asked for again. The CRC starts at
// 0 with byte 2, runs up to the check value, and takes in bytes 0 and 1 last; it is stored high
// byte first.
std::vector<uint8_t> LegacyFile::Bytes() const
{
    std::vector<uint8_t> out = m_bytes;
    const std::size_t n = out.size();
    uint16_t crc = Crc16(out.data() + 2, n - 4, 0);
    crc = Crc16(out.data(), 2, crc);
    out[n - 2] = static_cast<uint8_t>(crc >> 8);
    out[n - 1] = static_cast<uint8_t>(crc);
    return out;
}

}  // namespace loadtest
