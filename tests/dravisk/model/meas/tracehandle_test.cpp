/*
 * Checks the trace samples of the shared record through CTraceHandle, then looks at the raw
 * buffers through Probe. The current trace has two buffers: a valid word of 1 means that its
 * samples are in the second buffer, 0 that they are in its own slot, and each SetTrace fills the
 * one not in use and flips the word. Other slots have a single buffer and are written in place.
 * The expected numbers count on a record that starts zeroed, with trace 0 as the current one.
 * EventWatch tells which events a call set, so it is built or reset before the call under test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "dravisk/model/tracehandle.h"
#include "tests/dravisk/model/meas/probe.h"
#include "tests/support/fresh_record.h"
#include "tests/support/lock_held_elsewhere.h"

using meastest::EventWatch;
using meastest::Probe;
using testsupport::LockHeldElsewhere;

namespace {

using TraceHandle = testsupport::FreshRecord;

// Sample i holds first + i, so a sample copied from the wrong place or the wrong buffer has a
// different value and shows in a comparison.
std::vector<uint16_t> Ramp(int n, uint16_t first)
{
    std::vector<uint16_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<uint16_t>(first + i);
    return v;
}

// The range is half open: p[to] is not read, so kMaxSamples can be passed as the end.
bool AllZero(const uint16_t* p, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

TEST_F(TraceHandle, CurrentTraceIsDoubleBuffered)
{
    CTraceHandle traces;
    Probe probe;
    EventWatch watch;
    // The values run from 10000 to 10999 and from 20000 to 20799: the two traces share none, so
    // neither can pass for the other.
    const auto first = Ramp(1000, 10000), second = Ramp(800, 20000);
    // Leftovers in both buffers must not survive behind the new samples.
    const auto junk = Ramp(kMaxSamples, 1);
    std::memcpy(probe.GetSamplesAddr(0), junk.data(), junk.size() * 2);
    std::memcpy(probe.GetSecondBufferAddr(), junk.data(), junk.size() * 2);

    // The valid word starts at 0, so this first write goes to the second buffer and turns the word
    // to 1. The 1000 samples are 2000 bytes.
    ASSERT_EQ(traces.SetTrace(first.data(), 1000, -1), 0);
    EXPECT_EQ(watch.Set(), std::set<int>{EV_TRACE_DATA});
    EXPECT_EQ(traces.GetTraceValid(), 1);
    EXPECT_EQ(traces.GetTracePointer(-1), probe.GetSecondBufferAddr());
    EXPECT_EQ(std::memcmp(probe.GetSecondBufferAddr(), first.data(), 2000), 0);
    EXPECT_TRUE(AllZero(probe.GetSecondBufferAddr(), 1000, kMaxSamples));
    EXPECT_EQ(traces.GetNumPoints(0), 1000);
    EXPECT_EQ(traces.GetTracePoint(999, 0), 10999);

    // Taken before the next write, this pointer stays on the second buffer while the current trace
    // moves back to its slot.
    const uint16_t* reading = traces.GetTracePointer(-1);
    ASSERT_EQ(traces.SetTrace(second.data(), 800, 0), 0);  // index 0 is the current trace too
    EXPECT_EQ(traces.GetTraceValid(), 0);
    EXPECT_EQ(traces.GetNumPoints(-1), 800);
    EXPECT_EQ(traces.GetTracePointer(-1), probe.GetSamplesAddr(0));
    EXPECT_EQ(std::memcmp(probe.GetSamplesAddr(0), second.data(), 1600), 0);
    EXPECT_TRUE(AllZero(probe.GetSamplesAddr(0), 800, kMaxSamples));
    // A reader of the previous trace still has it whole.
    EXPECT_EQ(std::memcmp(reading, first.data(), 2000), 0);

    // The 7 marks elements that GetTrace has not touched; a zero could also have come from the
    // cleared tail of the buffer.
    std::vector<uint16_t> out(kMaxSamples, 7);
    ASSERT_EQ(traces.GetTrace(out.data(), -1), 0);
    EXPECT_EQ(std::memcmp(out.data(), second.data(), 1600), 0);
    EXPECT_EQ(out[800], 7);  // only the number of points is copied
}

TEST_F(TraceHandle, AnotherSlotIsWrittenInPlace)
{
    CTraceHandle traces;
    Probe probe;
    const auto samples = Ramp(kMaxSamples, 3);
    // The full 16384 points are accepted, so the limit itself is a legal count. The valid word
    // stays 0 because slot 2 has no second buffer.
    ASSERT_EQ(traces.SetTrace(samples.data(), kMaxSamples, 2), 0);
    EXPECT_EQ(traces.GetTraceValid(), 0);
    EXPECT_EQ(traces.GetNumPoints(2), kMaxSamples);
    EXPECT_EQ(std::memcmp(probe.GetSamplesAddr(2), samples.data(), samples.size() * 2), 0);
    EXPECT_EQ(traces.GetTracePointer(2), probe.GetSamplesAddr(2));
    // Outside the area there is no sample.
    EXPECT_EQ(traces.GetTracePoint(-1, 2), kNoValue);
    EXPECT_EQ(traces.GetTracePoint(kMaxSamples, 2), kNoValue);
}

struct RefusalCase {
    const char* what;
    std::function<int16_t(CTraceHandle&, uint16_t*)> call;
};
// Each case is one step past a limit: 16385 points where 16384 are allowed, or slot 4 where the
// last one is 3.
const RefusalCase kRefusals[] = {
    {"16,385 points", [](CTraceHandle& t, uint16_t* s) { return t.SetTrace(s, kMaxSamples + 1, -1); }},
    {"set index 4", [](CTraceHandle& t, uint16_t* s) { return t.SetTrace(s, 10, 4); }},
    {"get index 4", [](CTraceHandle& t, uint16_t* s) { return t.GetTrace(s, 4); }},
    {"number of points", [](CTraceHandle& t, uint16_t*) { return t.SetNumPoints(kMaxSamples + 1, 0); }},
    {"copy of slot 4", [](CTraceHandle& t, uint16_t*) { return t.Copy(4); }},
    {"samples of slot 4", [](CTraceHandle& t, uint16_t*) { return t.CopyTrace(4); }},
};

// Refused before the lock: another thread holds it, and the answer is at once.
TEST_F(TraceHandle, BadCountsAndIndexesAreRefusedBeforeLocking)
{
    CTraceHandle traces;
    EventWatch watch;
    {
        LockHeldElsewhere held("__TraceDataMutex");
        // One element longer than a trace, so that even a call that wrongly took 16385 points
        // would read inside the buffer.
        std::vector<uint16_t> buffer(kMaxSamples + 1, 5);
        for (const RefusalCase& c : kRefusals) {
            SCOPED_TRACE(c.what);
            const auto before = std::chrono::steady_clock::now();
            EXPECT_EQ(c.call(traces, buffer.data()), 1);
            // A call that waited for the lock could not be back before its time-out.
            EXPECT_LT(std::chrono::steady_clock::now() - before, kRecordLockTimeout);
        }
        EXPECT_EQ(watch.Set(), std::set<int>{});
        // Shows that the lock really is held: if it were free, the quick answers above would prove
        // nothing about the order of check and lock.
        EXPECT_EQ(traces.SetVerticalOffset(3, 0), 1);  // a locked one waits and gives up
    }
    EXPECT_EQ(traces.GetNumPoints(0), 0);
}

TEST_F(TraceHandle, CloseClearsTheSecondBufferOnlyForTheCurrentTrace)
{
    CTraceHandle traces;
    Probe probe;
    const auto samples = Ramp(100, 1);
    // With the valid word at 0 this lands in the second buffer, which closing slot 1 must leave
    // alone.
    traces.SetTrace(samples.data(), 100, -1);  // second buffer
    traces.SetTrace(samples.data(), 100, 1);
    traces.SetHorizontalOffset(-500, 1);
    ASSERT_EQ(traces.CloseTrace(1), 0);
    EXPECT_EQ(traces.GetNumPoints(1), 0);
    EXPECT_EQ(traces.GetHorizontalOffset(1), 0);
    EXPECT_TRUE(AllZero(probe.GetSamplesAddr(1), 0, kMaxSamples));
    // Sample 99 of a ramp from 1 is 100: the current trace outlived the closing of slot 1.
    EXPECT_EQ(probe.GetSecondBufferAddr()[99], 100);
    ASSERT_EQ(traces.CloseTrace(-1), 0);
    EXPECT_TRUE(AllZero(probe.GetSecondBufferAddr(), 0, kMaxSamples));

    // Two writes fill both buffers, whichever comes first, so slot 0 surely holds samples for Init
    // to clear.
    traces.SetTrace(samples.data(), 100, -1);
    traces.SetTrace(samples.data(), 100, -1);
    ASSERT_EQ(traces.Init(), 0);
    EXPECT_EQ(traces.GetTraceValid(), 0);
    EXPECT_EQ(traces.GetNumPoints(-1), 0);
    EXPECT_TRUE(AllZero(probe.GetSamplesAddr(0), 0, kMaxSamples));
}

struct SignalCase {
    const char* what;
    std::function<int16_t(CTraceHandle&)> call;
    bool signals;
};
// The cases run in this order on one record, and the checks after the loop read what they left.
// The vertical offset of slot 1 is set before Init and still reads 200 afterwards, so Init does
// not clear that slot's header.
const SignalCase kSignals[] = {
    {"horizontal offset", [](CTraceHandle& t) { return t.SetHorizontalOffset(1500, 0); }, true},
    {"vertical offset", [](CTraceHandle& t) { return t.SetVerticalOffset(200, 1); }, false},
    {"number of points", [](CTraceHandle& t) { return t.SetNumPoints(kMaxSamples, 0); }, true},
    {"copy", [](CTraceHandle& t) { return t.Copy(2); }, true},
    {"copy of samples", [](CTraceHandle& t) { return t.CopyTrace(3); }, true},
    {"close", [](CTraceHandle& t) { return t.CloseTrace(3); }, true},
    {"init", [](CTraceHandle& t) { return t.Init(); }, true},
    {"saved flag", [](CTraceHandle& t) { return t.SetTraceSaved(1); }, false},
    {"trace type", [](CTraceHandle& t) { return t.SetTraceType(TRACE_TYPE_MEASURED); }, false},
    {"valid word", [](CTraceHandle& t) { return t.SetTraceValid(0x100); }, false},
};

TEST_F(TraceHandle, WhatSignalsTheTraceData)
{
    CTraceHandle traces;
    EventWatch watch;
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.what);
        // An event still set from the case before would otherwise be counted for this one.
        watch.Reset();
        EXPECT_EQ(c.call(traces), 0);
        EXPECT_EQ(watch.Set(), c.signals ? std::set<int>{EV_TRACE_DATA} : std::set<int>{});
    }
    EXPECT_EQ(traces.GetTraceValid(), 0);  // the low byte of 0x100
    EXPECT_EQ(traces.GetVerticalOffset(1), 200);
    EXPECT_EQ(traces.GetTraceSaved(-1), 1);
}

TEST_F(TraceHandle, CopyBringsSlotOverTheCurrentTrace)
{
    CTraceHandle traces;
    Probe probe;
    const auto samples = Ramp(50, 900);
    traces.SetTrace(samples.data(), 50, 3);
    traces.SetHorizontalOffset(77, 3);
    // CopyTrace moves samples alone: sample 49 becomes 900 + 49 = 949 while the number of points
    // stays 0. Copy, further down, brings the header too.
    ASSERT_EQ(traces.CopyTrace(3), 0);
    EXPECT_EQ(traces.GetNumPoints(0), 0);  // the header stays
    EXPECT_EQ(probe.GetSamplesAddr(0)[49], 949);
    ASSERT_EQ(traces.Copy(3), 0);
    EXPECT_EQ(traces.GetNumPoints(0), 50);
    EXPECT_EQ(traces.GetHorizontalOffset(0), 77);
}

// A damaged record may name a fifth trace: it is made trace 0.
TEST_F(TraceHandle, ACurrentTraceAbove3IsReset)
{
    Probe probe;
    for (uint16_t word : {4, 5, 65535}) {
        SCOPED_TRACE(word);
        probe.getBaseOfSharedMemAddr()->currentTrace = word;
        // Built after the word is damaged, and anew for each word, so that the handle meets the
        // bad value from its construction on.
        CTraceHandle traces;
        EXPECT_EQ(traces.GetCurrentTrace(), 0);
    }
}

// Read through a plain data object, a word above 3 answers trace 0 (also as
// the slot of the current trace) and is left in the record as it was.
TEST_F(TraceHandle, ACurrentTraceAbove3ReadsAsTrace0)
{
    Probe probe;
    // Slots 0 and 3 get different marks: limiting the word to 3, or masking it (7 & 3 = 3), would
    // read 3333 and not 1111.
    probe.GetSamplesAddr(0)[0] = 1111;
    probe.GetSamplesAddr(3)[0] = 3333;
    for (uint16_t word : {4, 7, 65535}) {
        SCOPED_TRACE(word);
        probe.getBaseOfSharedMemAddr()->currentTrace = word;
        EXPECT_EQ(probe.GetCurrentTrace(), 0);
        EXPECT_EQ(probe.SlotOf(-1), 0);
        EXPECT_EQ(probe.GetSamplesAddr(-1)[0], 1111);
        EXPECT_EQ(probe.getBaseOfSharedMemAddr()->currentTrace, word);
    }
}

}  // namespace
