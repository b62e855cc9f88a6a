/*
 * Saves the 16-bit samples of one trace slot to a small binary file and reads them back. Write
 * puts a packed 16-byte header before the samples and moves the finished file into place; Read
 * gives samples back only when the header, the length and the checksum all agree. Both build the
 * name with FileName, a relative path, so they find the same file only while the working folder
 * stays the same. Samples and header go out as they lie in memory, in the machine's own byte
 * order.
 */
#include "talvern/shell/app/tracebackup.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tracebackup {

namespace {

constexpr char kMagic[8] = {'O', 'T', 'D', 'R', 'C', 'H', 'R', '1'};
constexpr size_t kMaxSamples = 16384;

#pragma pack(push, 1)
struct Header {
    char magic[8];
    uint16_t slot;
    uint16_t count;
    uint32_t checksum;   // FNV-1a over the samples' bytes
};
#pragma pack(pop)
static_assert(sizeof(Header) == 16);

uint32_t Checksum(const std::vector<uint16_t>& samples)
{
    uint32_t h = 2166136261u;
    const auto* p = reinterpret_cast<const unsigned char*>(samples.data());
    for (size_t k = 0; k < samples.size() * sizeof(uint16_t); ++k) {
        h ^= p[k];
        h *= 16777619u;
    }
    return h;
}

}  // namespace

std::string FileName(uint16_t slot)
{
    return "otdrfile.bin.chart" + std::to_string(slot);
}

bool Write(uint16_t slot, const std::vector<uint16_t>& samples)
{
    // The limit also keeps the count within its 16-bit header field, and Read refuses a larger
    // one.
    if (slot > 3 || samples.size() > kMaxSamples)
        return false;
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.slot = slot;
    h.count = static_cast<uint16_t>(samples.size());
    h.checksum = Checksum(samples);
    const std::string name = FileName(slot);
    const std::string fresh = name + ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&h), sizeof h);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(uint16_t)));
        // Flushing before the test brings a full disk to light here, while the old file is still
        // untouched; the end of the block then closes the stream before the rename.
        out.flush();
        if (!out)
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(fresh, name, ec);
    if (ec) {
        std::filesystem::remove(fresh, ec);
        return false;
    }
    return true;
}

std::optional<std::vector<uint16_t>> Read(uint16_t slot)
{
    std::ifstream in(FileName(slot), std::ios::binary);
    if (!in)
        return std::nullopt;
    Header h{};
    if (!in.read(reinterpret_cast<char*>(&h), sizeof h) || std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 ||
        h.slot != slot || h.count > kMaxSamples)
        return std::nullopt;
    // A count of 0 is valid: no bytes are read, and the end of the file must follow the header at
    // once.
    std::vector<uint16_t> samples(h.count);
    if (!in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(h.count * sizeof(uint16_t))))
        return std::nullopt;
    // Nothing may follow: a longer file is not the one we wrote.
    if (in.peek() != std::ifstream::traits_type::eof() || Checksum(samples) != h.checksum)
        return std::nullopt;
    return samples;
}

void Remove(uint16_t slot)
{
    std::error_code ec;
    std::filesystem::remove(FileName(slot), ec);
}

}  // namespace tracebackup
