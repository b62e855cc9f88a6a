/*
 * Moves block fields between memory and a stdio file, and converts positions to propagation times
 * and back in integers. A BlockSource reads from one memory range through the cursor m_used, which
 * never passes m_size; its file form fills that range on construction and repositions the file
 * only on destruction. The FILE must therefore stay open as long as the reader lives, and its
 * position is not meaningful in between.
 */
#include "dravisk/tracefile/blockio.h"

#include <algorithm>

void FileSink::Bytes(const void* data, std::size_t n)
{
    if (m_failed || n == 0)
        return;
    if (std::fwrite(data, 1, n, m_file) != n)
        m_failed = true;
}

BlockSource::BlockSource(const uint8_t* data, std::size_t size, uint32_t limit)
    : m_data(data), m_size(data ? static_cast<uint32_t>(std::min<std::size_t>(size, limit)) : 0)
{
}

BlockSource::BlockSource(FILE* f, uint32_t limit) : m_file(f), m_start(f ? std::ftell(f) : -1)
{
    if (!f || m_start < 0)
        return;
    // Never beyond what the file holds.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        const long rest = end > m_start ? end - m_start : 0;
        const auto n = static_cast<std::size_t>(std::min<long>(rest, limit));
        try {
            m_owned.resize(n);
        } catch (const std::bad_alloc&) {
            // Without memory the source is simply empty, so reads fail as they do at the end of
            // the file.
            m_owned.clear();
        }
    }
    if (std::fseek(f, m_start, SEEK_SET) == 0 && !m_owned.empty())
        m_owned.resize(std::fread(m_owned.data(), 1, m_owned.size(), f));
    else
        m_owned.clear();
    m_data = m_owned.data();
    m_size = static_cast<uint32_t>(m_owned.size());
}

BlockSource::~BlockSource()
{
    // Sets the file after the bytes taken, not those buffered: starting at 40 with 6 used, it ends
    // at 46.
    if (m_file && m_start >= 0)
        std::fseek(m_file, m_start + static_cast<long>(m_used), SEEK_SET);
}

bool BlockSource::Bytes(void* out, std::size_t n)
{
    const std::size_t got = std::min<std::size_t>(n, Remaining());
    if (got)
        std::memcpy(out, m_data + m_used, got);
    // A short read still uses up what was left, so later fields cannot be read from the wrong
    // place.
    m_used += static_cast<uint32_t>(got);
    return got == n;
}

int16_t BlockSource::Text(char* dest, uint16_t max)
{
    if (max >= 60)
        return 1;
    const uint8_t* from = m_data + m_used;
    const std::size_t n = std::min<std::size_t>(max, Remaining());
    if (const void* nul = n ? std::memchr(from, '\0', n) : nullptr) {
        const auto length = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - from);
        std::memcpy(dest, from, length + 1);
        m_used += length + 1;
        return 0;
    }
    // Too long for the slot: skip to its end.
    const void* nul = Remaining() ? std::memchr(from, '\0', Remaining()) : nullptr;
    // With max 4, "ABCDEF" and its NUL move the cursor on by 7.
    m_used = nul ? m_used + static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - from) + 1 : m_size;
    return 1;
}

void BlockSource::SkipId(const char* id)
{
    // Comparing the NUL too keeps a longer text that begins with the id from being taken for it.
    const std::size_t n = std::strlen(id) + 1;
    if (n <= Remaining() && std::memcmp(m_data + m_used, id, n) == 0)
        m_used += static_cast<uint32_t>(n);
}

int16_t ReadBlockString(char* dest, FILE* f, unsigned short max)
{
    if (!f || !dest)
        return 1;
    // The destructor runs after Text and leaves the file where the next call has to start.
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
    // "AB" becomes three characters, four bytes with the NUL; an empty text becomes one blank.
    if (s.size() % 2 == 0)
        s += ' ';
    return s;
}

int64_t RoundedQuotient(__int128 a, __int128 b)
{
    if (b == 0)
        return 0;
    // With b positive, the sign of a alone decides the direction of the half: 7 / -2 becomes (-7 -
    // 1) / 2 = -4.
    if (b < 0)
        a = -a, b = -b;
    const __int128 q = (a >= 0 ? a + b / 2 : a - b / 2) / b;
    return q > INT64_MAX ? INT64_MAX : q < INT64_MIN ? INT64_MIN : static_cast<int64_t>(q);
}

// Both directions round to the nearest unit, so that a position saved and
// loaded again comes back as it was, and stays so over further saves.
int64_t PropagationTime(int64_t positionMm, uint32_t r0)
{
    // The factor 100 is 10^-3 (mm) x 10^-5 (index) x 10^10 (100 ps units): 1,000,000 mm at 146800
    // gives 48967.
    return RoundedQuotient(__int128{positionMm} * 100 * r0, kSpeedOfLight);
}

int64_t PositionFromTime(int64_t time, uint32_t r0)
{
    if (r0 == 0)
        return 0;
    return RoundedQuotient(__int128{time} * kSpeedOfLight, __int128{100} * r0);
}
