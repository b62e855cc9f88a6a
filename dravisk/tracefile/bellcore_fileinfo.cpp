// The file browser's summary of a trace file: from the maker's 72-byte
// trailer, else from the parameter blocks of a plain SR-4731 file, else
// from fixed places of the older binary format. Nothing is loaded.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "dravisk/tracefile/bellcore.h"
#include "dravisk/tracefile/fxdparamsblock.h"
#include "dravisk/tracefile/genparamsblock.h"
#include "dravisk/tracefile/mapblock.h"
#include "platform/os/paths.h"
#include "platform/os/plainfile.h"

namespace {

class FileCloser {
public:
    explicit FileCloser(FILE* f) : m_file(f) {}
    ~FileCloser()
    {
        if (m_file)
            std::fclose(m_file);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    FILE* Get() const { return m_file; }

private:
    FILE* m_file;
};

// Where the trailer lies: layout 1.10 ("Cksum" + 77 bytes before the end),
// layout 1.01, and an older special block without its final word.
constexpr long kTrailer110 = 5 + 77;
constexpr long kTrailer101 = 76;
constexpr long kTrailerOld = 74;

bool ReadAt(FILE* f, long offset, int whence, void* out, std::size_t n)
{
    return std::fseek(f, offset, whence) == 0 && std::fread(out, 1, n, f) == n;
}

bool HasMarker(const FileInfo_st* info)
{
    uint32_t marker;
    std::memcpy(&marker, reinterpret_cast<const char*>(info) + offsetof(FileInfo_st, marker), sizeof marker);
    return marker == kFileInfoMarker;
}

// "MM?DD?YY?hh?mm?ss" as local time, the fields as they stand.
uint32_t LegacyDate(FILE* f)
{
    char d[17] = {};
    ReadAt(f, 9979, SEEK_SET, d, sizeof d);
    auto pair = [&](int at) { return (d[at] - '0') * 10 + (d[at + 1] - '0'); };
    std::tm t{};
    t.tm_mon = pair(0);
    t.tm_mday = pair(3);
    t.tm_year = pair(6);
    t.tm_hour = pair(9);
    t.tm_min = pair(12);
    t.tm_sec = pair(15);
    t.tm_isdst = -1;
    return static_cast<uint32_t>(std::mktime(&t));
}

}  // namespace

int CBellcore::GetQMFileInfo(const char* path, FileInfo_st* info)
{
    if (!info)
        return FILETYPE_UNREADABLE;
    const auto local = path ? os::MapPath(path) : std::nullopt;
    FileCloser file(local ? os::OpenPlainStream(*local, "rb") : nullptr);
    FILE* f = file.Get();
    if (!f)
        return FILETYPE_UNREADABLE;

    // The maker's trailer, as it stands.
    if (!ReadAt(f, -kTrailer110, SEEK_END, info, sizeof *info))
        return FILETYPE_UNREADABLE;
    if (HasMarker(info))
        return FILETYPE_QM_TRAILER;
    if (!ReadAt(f, -kTrailer101, SEEK_END, info, sizeof *info))
        return FILETYPE_UNREADABLE;
    if (HasMarker(info))
        return FILETYPE_QM_TRAILER;
    if (!ReadAt(f, -kTrailerOld, SEEK_END, info, sizeof *info))
        return FILETYPE_UNREADABLE;
    if (HasMarker(info)) {
        info->traceType = TRACE_TYPE_MEASURED;
        return FILETYPE_QM_TRAILER;
    }

    CMapBlock map;
    if (std::fseek(f, 0, SEEK_SET) == 0 && map.Read(f) == 0) {
        auto entrySize = [&](const char* id) {
            for (const MapEntry& e : map.Entries())
                if (std::strncmp(e.id, id, std::strlen(id)) == 0)
                    return e.size;
            return uint32_t{0};
        };
        CGenParamsBlock gen;
        const long genAt = map.GetBlockOffset("GenParams", 9);
        if (genAt < 0 || std::fseek(f, genAt, SEEK_SET) != 0 || gen.Read(f, 101, entrySize("GenParams")) != 0)
            return FILETYPE_UNREADABLE;
        // At most 42 characters; a shorter comment brings its NUL.
        const char* comment = gen.GetComment();
        std::memcpy(info->comment, comment, std::min(std::strlen(comment) + 1, sizeof info->comment));

        CFxdParamsBlock fxd;
        const long fxdAt = map.GetBlockOffset("FxdParams", 9);
        if (fxdAt < 0 || std::fseek(f, fxdAt, SEEK_SET) != 0 || fxd.Read(f, 101, entrySize("FxdParams")) != 0)
            return FILETYPE_UNREADABLE;
        info->dateTime = fxd.GetDateTime();
        info->wavelength = static_cast<uint16_t>(fxd.GetWavelength() / 10);
        info->pulseWidth = fxd.GetFirstPulseWidth();
        info->startKm = fxd.GetStartKm();
        info->endKm = fxd.GetEndKm();
        info->marker = 0;  // also ends a comment of 42 characters
        // Not the bytes the trailer probe left there.
        info->traceType = TRACE_TYPE_PLAIN_SOR;
        if (info->pulseWidth != 0 && info->startKm >= 0.0 && info->endKm >= 0.0)
            return FILETYPE_PLAIN_SOR;
        info->pulseWidth = 10;
        info->startKm = 0.0;
        info->endKm = 1.0;
        return FILETYPE_UNREADABLE;
    }

    // The older binary format: big-endian numbers at fixed places.
    char tag[4] = {};
    if (ReadLegacyWord(f, 0) != 0x0DFC || !ReadAt(f, 9997, SEEK_SET, tag, 4) || std::memcmp(tag, "6190", 4) != 0)
        return FILETYPE_UNREADABLE;
    info->wavelength = ReadLegacyWord(f, 9740);
    info->pulseWidth = ReadLegacyWord(f, 9738);
    // Whole km, the remainder dropped, as the earlier instrument showed them.
    const uint32_t startKm = ReadLegacyLong(f, 9730) / 1000000;
    info->startKm = startKm;
    info->endKm = startKm + ReadLegacyLong(f, 9734) / 1000000;
    if (!ReadAt(f, 10075, SEEK_SET, info->comment, 34))
        return FILETYPE_UNREADABLE;
    info->comment[34] = '\0';
    info->dateTime = LegacyDate(f);
    info->marker = 0;
    info->traceType = TRACE_TYPE_OLD_BINARY;
    return FILETYPE_OLD_BINARY;
}
