#include "dravisk/tracefile/dataptsblock.h"

#include <algorithm>
#include <memory>
#include <new>

#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/tracefilestate.h"

int16_t CDataPtsBlock::Fill()
{
    CTraceHandle trace;
    uint32_t n = trace.GetNumPoints(-1);
    if (n == 0)
        return 1;
    n = std::min<uint32_t>(n, kMaxSamples);
    Group group;
    try {
        group.samples.resize(n);   // not cleared: every one is written next
    } catch (const std::bad_alloc&) {
        return 99;
    }
    // The samples as the file keeps them, taken in one pass (the count may
    // have grown since it was read: n of them).
    uint16_t* to = group.samples.data();
    if (trace.ReadTrace(-1, [&](const uint16_t* from, uint16_t count) {
            const uint32_t take = std::min<uint32_t>(count, n);
            for (uint32_t i = 0; i < take; ++i)
                to[i] = static_cast<uint16_t>(65535 - from[i]);
            std::fill(to + take, to + n, uint16_t{65535});
        }) != 0)
        return 104;
    group.count = n;
    group.scaleFactor = 1000;
    m_numPoints = n;
    m_groups.clear();
    m_groups.push_back(std::move(group));
    return 0;
}

uint32_t CDataPtsBlock::GetSize()
{
    uint32_t size = 6;
    for (const Group& g : m_groups)
        size += 6 + 2 * static_cast<uint32_t>(g.samples.size());
    return size;
}

void CDataPtsBlock::Emit(BlockSink& out, int /*oldLayout*/)
{
    out.U32(m_numPoints);
    out.U16(static_cast<uint16_t>(m_groups.size()));
    for (const Group& g : m_groups) {
        out.U32(static_cast<uint32_t>(g.samples.size()));
        out.U16(g.scaleFactor);
        out.Bytes(g.samples.data(), g.samples.size() * sizeof(uint16_t));
    }
}

int16_t CDataPtsBlock::Read(FILE* f, unsigned short revision, uint32_t limit)
{
    BlockSource in(f, limit);
    return Read(in, revision);
}

int16_t CDataPtsBlock::Read(BlockSource& in, unsigned short /*revision*/)
{
    in.SkipId(Id());
    m_groups.clear();
    in.U32(m_numPoints);
    int16_t groups = 0;
    in.I16(groups);
    if (groups <= 0) {
        m_numPoints = 0;
        return 0;
    }
    if (uint64_t{static_cast<uint16_t>(groups)} * 6 > in.Remaining())
        return 99;
    try {
        m_groups.resize(static_cast<std::size_t>(groups));
        for (Group& g : m_groups) {
            in.U32(g.count);
            in.U16(g.scaleFactor);
            if (uint64_t{g.count} * 2 > in.Remaining())
                return 99;
            g.samples.resize(g.count);   // not cleared: every one is read next
            in.Bytes(g.samples.data(), g.samples.size() * sizeof(uint16_t));
        }
    } catch (const std::bad_alloc&) {
        return 99;
    }
    return 0;
}

int16_t CDataPtsBlock::Store(int invert)
{
    if (m_numPoints > kMaxSamples)
        return 102;
    CTraceHandle trace;
    const auto n = static_cast<uint16_t>(m_numPoints);
    if (trace.SetNumPoints(n, -1) != 0)
        return 1;
    if (n == 0)
        return 0;
    if (m_groups.size() == 1 && m_groups[0].scaleFactor == 1000 && m_groups[0].count <= kMaxSamples) {
        // What this program writes: one group of the file's samples as they
        // stand, taken into the trace in one pass.
        const Group& g = m_groups[0];
        const std::size_t take = std::min<std::size_t>(g.samples.size(), n);
        const uint16_t* from = g.samples.data();
        if (trace.FillTrace(n, -1, [&](uint16_t* to) {
                if (invert) {
                    for (std::size_t i = 0; i < take; ++i)
                        to[i] = static_cast<uint16_t>(65535 - from[i]);
                } else {
                    std::copy(from, from + take, to);
                }
                // A group that holds fewer samples than the block says leaves zeros.
                std::fill(to + take, to + n, uint16_t{0});
            }) != 0)
            return 1;
        ShortenPlainRange(n);
        return 0;
    }
    // Filled group by group, the rest cleared below. One buffer of a whole
    // trace for the thread, kept warm for the next load.
    thread_local std::unique_ptr<uint16_t[]> work;
    if (!work)
        work.reset(new (std::nothrow) uint16_t[kMaxSamples]);
    uint16_t* const buffer = work.get();
    if (!buffer)
        return 99;
    // Where each group's samples start in the buffer, and how many it holds.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    uint32_t total = 0;
    std::size_t filled = 0;
    int64_t maxScaled = 0;
    for (const Group& g : m_groups) {
        total += g.count;
        if (total > kMaxSamples)
            return 102;
        const std::size_t take = std::min<std::size_t>(g.samples.size(), n - filled);
        const uint16_t* from = g.samples.data();
        uint16_t* to = buffer + filled;
        uint16_t groupMax = 0;
        // Two plain loops, so that the compiler does a whole trace in a few
        // vector steps.
        if (invert) {
            for (std::size_t i = 0; i < take; ++i) {
                const auto v = static_cast<uint16_t>(65535 - from[i]);
                to[i] = v;
                groupMax = std::max(groupMax, v);
            }
        } else {
            for (std::size_t i = 0; i < take; ++i) {
                to[i] = from[i];
                groupMax = std::max(groupMax, from[i]);
            }
        }
        if (take > 0)
            maxScaled = std::max<int64_t>(maxScaled, int64_t{groupMax} * static_cast<int16_t>(g.scaleFactor));
        spans.emplace_back(filled, take);
        filled += take;
    }
    // Groups that hold fewer samples than the block says leave zeros.
    std::fill(buffer + filled, buffer + n, uint16_t{0});

    if (!(m_groups.size() == 1 && m_groups[0].scaleFactor == 1000)) {
        // Each group's factor applies to its own samples; the shift keeps
        // the largest within the sample range.
        const int64_t top = maxScaled / 1000;
        const int64_t shift = top > 65535 ? top - 65534 : 0;
        for (std::size_t gi = 0; gi < m_groups.size(); ++gi) {
            const int64_t factor = static_cast<int16_t>(m_groups[gi].scaleFactor);
            for (std::size_t i = spans[gi].first; i < spans[gi].first + spans[gi].second; ++i) {
                const int64_t v = int64_t{buffer[i]} * factor / 1000 - shift;
                buffer[i] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
            }
        }
    }
    if (trace.SetTrace(buffer, n, -1) != 0)
        return 1;
    ShortenPlainRange(n);
    return 0;
}

void CDataPtsBlock::ShortenPlainRange(uint16_t n)
{
    if (FileTraceType != 0 && FileTraceType != 1) {
        // A plain file's range ends with its last sample.
        CMeasParameters params;
        const int64_t start = params.GetStartValue(-1);
        const int64_t end = start + int64_t{params.GetSampleDistance(0, -1) / 1000} * n;
        if (int64_t{params.GetStopValue(-1)} > end)
            params.SetStopValue(static_cast<uint32_t>(end), -1);
    }
}
