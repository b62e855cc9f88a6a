// The scan of a trace slot: runs the detection engine over it, turns the raw
// result into the slot's event table, and recalculates the losses of a table
// (after a scan, after an edit, or for a table kept locked).
//
// Owns the slot's scan record ScanTrace_st (thresholds, reference power,
// running flag, totals, event-table state). The accessors take no lock and
// signal nothing; the table is published and signalled by
// CEventTable::CopyEventsToSharedMem inside RecalcEventTable.
//
// The working copy of the trace, the raw event list, the parameter record
// and the clip level of the latest ScanTrace are per process: CopyEvents
// must follow ScanTrace in the same process. The scan worker is the only
// process that scans.
//
// Trace index: -1 (any negative) is the current trace, 0..3 a slot; a larger
// one reads slot 3, except for the event-table state, where it means the
// current trace.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CScanTrace : public CDataObject {
public:
    explicit CScanTrace(uint16_t n = 0);

    void SetScanTrace(const ScanTrace_st* in, int16_t trace);
    void GetScanTrace(ScanTrace_st* out, int16_t trace) const;

    void SetReflEventThreshold(int32_t v, int16_t trace) { Rec(trace)->reflThreshold = static_cast<uint32_t>(v); }
    void GetReflEventThreshold(int32_t* v, int16_t trace) const;
    void SetNonReflEventThreshold(int32_t v, int16_t trace) { Rec(trace)->nonReflThreshold = static_cast<uint32_t>(v); }
    void GetNonReflEventThreshold(int32_t* v, int16_t trace) const;
    void SetRefPower(uint16_t v, int16_t trace) { Rec(trace)->refPower = v; }
    // The stored reference power, or one computed from the slot's table.
    uint16_t GetRefPower(int16_t trace);
    void SetRunning(uint16_t on, int16_t trace) { Rec(trace)->running = on; }
    uint16_t GetRunning(int16_t trace) const { return Rec(trace)->running; }
    void SetEndThreshold(int32_t v, int16_t trace) { Rec(trace)->endThreshold = static_cast<uint32_t>(v); }
    int32_t GetEndThreshold(int16_t trace) const { return static_cast<int32_t>(Rec(trace)->endThreshold); }
    void SetTotalInsLoss(int32_t v, int16_t trace) { Rec(trace)->totalInsLoss = static_cast<uint32_t>(v); }
    int32_t GetTotalInsLoss(int16_t trace) const { return static_cast<int32_t>(Rec(trace)->totalInsLoss); }
    void SetTotalReturnLoss(int32_t v, int16_t trace) { Rec(trace)->totalReturnLoss = static_cast<uint32_t>(v); }
    int32_t GetTotalReturnLoss(int16_t trace) const { return static_cast<int32_t>(Rec(trace)->totalReturnLoss); }
    void SetTotalLength(int32_t v, int16_t trace) { Rec(trace)->totalLength = static_cast<uint32_t>(v); }
    int32_t GetTotalLength(int16_t trace) const { return static_cast<int32_t>(Rec(trace)->totalLength); }
    void SetEvTabState(event_tab_state state, int16_t trace);
    event_tab_state GetEvTabState(int16_t trace) const;

    // Of the current trace's reduced hardware record.
    uint16_t GetNoiseFloor() const;  // corrected noise floor + 1800
    uint16_t GetReceiverBandwidth() const;
    uint32_t GetFilter() const;
    int32_t GetFiberAtt() const;
    int32_t GetFiberRipple() const;

    // Detection over a slot: 0 done, 1 refused (trace type other than 0 or
    // 1, file type other than 1, or no samples, noise level, pulse width,
    // bandwidth, fibre attenuation or ripple). A refusal changes nothing in
    // the shared record.
    int16_t ScanTrace(int16_t trace);
    // The raw events of the latest ScanTrace as event records; their count.
    int16_t ConvertEvents(EventDesc_st* buffer, int16_t trace);
    // ConvertEvents into the library's buffer, then RecalcEventTable with the
    // thresholds applied, which publishes the table; 0.
    int16_t CopyEvents(int16_t trace);

    // Loss recalculation. `events` may be the slot's own table in the shared
    // record (it is rewritten in place). Publishes the n events kept; 0 in
    // every case (when the event-table lock was not had, the table stays
    // unpublished).
    int16_t RecalcEventTable(EventDesc_st* events, uint16_t& count, uint16_t useThresholds, int16_t trace);
    // The per-event work: positions, attenuation, cumulative, splice and
    // return losses, type fixes, threshold removals and the fibre end.
    // count may shrink; returns the number of events kept.
    int16_t RecalcLosses(EventDesc_st* events, uint16_t& count, uint16_t useThresholds, int16_t trace);
    // Total length and insertion loss of a slot (0..3) from its fibre end.
    void CalcFiberStats(const EventDesc_st* events, uint16_t n, int16_t trace);
    // Recalculates the current trace's table without thresholds.
    int16_t RecalcEvent(uint16_t unused = 0);
    // The backscatter level extrapolated to sample 0 from a slot's stored
    // table; 0 when none can be had. Not stored.
    uint16_t CalcRefPower(int16_t trace);

private:
    ScanTrace_st* Rec(int16_t trace) const { return m_scan[SlotOf(trace)]; }
    const MiniHw_st* Mini(uint16_t slot) const { return &getBaseOfSharedMemAddr()->miniHw[slot]; }
    uint16_t NoiseFloorOf(uint16_t slot) const;
    // Reference level Ref from the events (RecalcLosses steps on the launch).
    uint32_t ComputeRef(const EventDesc_st* events, uint16_t count, uint16_t slot, int32_t noiseCompare);

    ScanTrace_st* m_scan[kNumTraceSlots];
};
