#include "dravisk/tracefile/blockio.h"

#include <algorithm>

void FileSink::Bytes(const void* data, std::size_t n)
{
    if (m_failed || n == 0)
        return;
    if (std::fwrite(data, 1, n, m_file) != n)
        m_failed = true;
}

BlockSource::BlockSource(FILE* f, uint32_t limit) : m_file(f), m_start(f ? std::ftell(f) : -1), m_limit(0)
{
    if (!f || m_start < 0)
        return;
    // Never beyond what the file holds.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        const long rest = end > m_start ? end - m_start : 0;
        m_limit = static_cast<uint32_t>(std::min<long>(rest, limit));
    }
    std::fseek(f, m_start, SEEK_SET);
}

bool BlockSource::Seek(uint32_t used)
{
    if (m_start < 0 || std::fseek(m_file, m_start + static_cast<long>(used), SEEK_SET) != 0)
        return false;
    m_used = used;
    return true;
}

bool BlockSource::Bytes(void* out, std::size_t n)
{
    const std::size_t allowed = std::min<std::size_t>(n, Remaining());
    const std::size_t got = allowed ? std::fread(out, 1, allowed, m_file) : 0;
    m_used += static_cast<uint32_t>(got);
    return got == n;
}

int16_t BlockSource::Text(char* dest, uint16_t max)
{
    if (max >= 60)
        return 1;
    char buffer[60];
    const uint32_t from = m_used;
    const std::size_t n = std::min<std::size_t>(max, Remaining());
    const std::size_t got = n ? std::fread(buffer, 1, n, m_file) : 0;
    m_used += static_cast<uint32_t>(got);
    if (const void* nul = std::memchr(buffer, '\0', got)) {
        const auto length = static_cast<uint32_t>(static_cast<const char*>(nul) - buffer);
        std::memcpy(dest, buffer, length + 1);
        Seek(from + length + 1);
        return 0;
    }
    // Too long for the slot: skip to its end.
    for (int c; Remaining() > 0 && (c = std::fgetc(m_file)) != EOF;) {
        ++m_used;
        if (c == '\0')
            break;
    }
    return 1;
}

void BlockSource::SkipId(const char* id)
{
    const std::size_t n = std::strlen(id) + 1;
    char buffer[40];
    if (n > sizeof buffer)
        return;
    const uint32_t from = m_used;
    if (!Bytes(buffer, n) || std::memcmp(buffer, id, n) != 0)
        Seek(from);
}

int16_t ReadBlockString(char* dest, FILE* f, unsigned short max)
{
    if (!f || !dest)
        return 1;
    BlockSource in(f);
    return in.Text(dest, max);
}

int16_t WriteBlockString(FILE* f, const char* s)
{
    FileSink out(f);
    out.Text(s);
    return out.Result();
}

void CopyFixedString(char* dest, const char* src, unsigned short n)
{
    std::memset(dest, 0, n);
    if (src)
        std::memcpy(dest, src, strnlen(src, n));
}

void CopyTerminatedString(char* dest, const char* src, unsigned short n)
{
    if (n == 0)
        return;
    std::memset(dest, 0, n);
    if (src)
        std::memcpy(dest, src, strnlen(src, n - 1u));
}

std::string OddLengthText(const char* field, std::size_t width)
{
    return OddLengthText(std::string(field, strnlen(field, width)));
}

std::string OddLengthText(const std::string& text)
{
    std::string s = text;
    if (s.size() % 2 == 0)
        s += ' ';
    return s;
}

int64_t RoundedQuotient(__int128 a, __int128 b)
{
    if (b == 0)
        return 0;
    if (b < 0)
        a = -a, b = -b;
    const __int128 q = (a >= 0 ? a + b / 2 : a - b / 2) / b;
    return q > INT64_MAX ? INT64_MAX : q < INT64_MIN ? INT64_MIN : static_cast<int64_t>(q);
}

// Both directions round to the nearest unit, so that a position saved and
// loaded again comes back as it was, and stays so over further saves.
int64_t PropagationTime(int64_t positionMm, uint32_t r0)
{
    return RoundedQuotient(__int128{positionMm} * 100 * r0, kSpeedOfLight);
}

int64_t PositionFromTime(int64_t time, uint32_t r0)
{
    if (r0 == 0)
        return 0;
    return RoundedQuotient(__int128{time} * kSpeedOfLight, __int128{100} * r0);
}
