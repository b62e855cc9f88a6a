// One list of a trace's events and landmarks in position order, as the user
// interface shows it: plain events, events with their comment (a landmark
// bound to the event's index) and free landmarks. The view lives in this
// process only and is merged anew when a source table, its array or its
// count changed; the edits go to the two tables and keep the landmarks'
// bound event indexes right.
//
// Events and comments are placed by their own position; free landmarks by
// their position plus the horizontal offset h (the outside offset when it is
// not 0, else the trace's own).
//
// The tables' edits act on the current trace; a view is made for the current
// trace and follows it through SetCurrentTrace. No lock of its own: the
// event edits take the event-table lock, landmarks have none. Only the
// user-interface thread uses this class.
#pragma once

#include <cstdint>
#include <vector>

#include "dravisk/model/dataobject.h"

class CEventTable;
class CLandmarkTable;

class CLandmarkEventTable : public CDataObject {
public:
    static constexpr uint16_t kNone = 65535;     // no event / no landmark in an entry
    static constexpr uint16_t kNoObject = 999;   // GetNextObj found nothing
    static constexpr uint32_t kKeepLimit = 0xFFFFFFFF;  // RebuildTable: keep the start limit
    static constexpr int kMaxEntries = kMaxEvents + kMaxLandmarks;

    CLandmarkEventTable(CEventTable* events, CLandmarkTable* landmarks, uint16_t trace);
    ~CLandmarkEventTable();
    CLandmarkEventTable(const CLandmarkEventTable&) = delete;
    CLandmarkEventTable& operator=(const CLandmarkEventTable&) = delete;

    void SetEventTable(CEventTable* events);
    void SetLandmarkTable(CLandmarkTable* landmarks);
    CEventTable* GetEventTable();
    CLandmarkTable* GetLandmarkTable();

    // The trace whose tables are merged (this hides the base's operation
    // that changes the instrument's current trace).
    int16_t SetCurrentTrace(uint16_t trace);
    // 0: the trace's own offset.
    int16_t SetExtHOffset(uint32_t offset);
    // Merges anew, leaving out what lies before 0.999 x start (kKeepLimit
    // keeps the limit of the last call; 0, the first limit, leaves out
    // nothing).
    int16_t RebuildTable(uint32_t start);

    // OUT_EVENT: entries with an event; OUT_LANDMARK: free landmarks; any
    // other kind: all entries.
    uint16_t GetNumberOfObjects(eOutputEventTyp kind);
    // Landmark entries at or after the position count 2, plain events 1
    // (the weights the event list's rows take).
    uint16_t GetNumberOfEntries(uint32_t position);
    // Entry n: OUT_EVENT, OUT_LANDMARK or OUT_EVENT_COMMENT with the records
    // filled; OUT_NONE past the end or when a record cannot be read.
    eOutputEventTyp GetObjectA(uint16_t n, EventDesc_st& event, RefEvent_st& landmark);
    // kNone for an entry past the end.
    uint16_t GetIndexEv(uint16_t n);
    uint16_t GetIndexLm(uint16_t n);
    // Copies all entries into out (room for kMaxEntries; null copies
    // nothing) and returns their number.
    uint16_t GetCombiTableData(CombiTable_st* out);
    // The first entry at or after the position of the kind (OUT_NONE: any);
    // kNoObject when there is none.
    uint16_t GetNextObj(uint32_t position, eOutputEventTyp kind);
    // The object of the kind (OUT_NONE: any) nearest the position within the
    // pulse window (pulse width, at least 1000 ns, x 100 mm): 0 and the
    // records; 1 nothing near; 2 an empty view or none of the kind found.
    int16_t CheckVicinity(uint32_t position, eOutputEventTyp kind, EventDesc_st& event, RefEvent_st& landmark);

    // 1 without an event table; with a landmark table 2 on any failure of
    // the event table, else the event table's result.
    int16_t AddEvent(EventDesc_st* event);
    // Removes the event with the record's sample index and its comment: 1
    // without an event table, 2 event not found, 3 the removal failed.
    int16_t DeleteEvent(EventDesc_st event);
    // Sets the comment of the event with the record's sample index (at most
    // 51 characters): 1 without both tables, 2 event not found, else 0 or
    // the landmark table's refusal.
    int16_t AddEventComment(EventDesc_st* event, const char* text);
    // 1 without both tables, else 0 (also when there was nothing to delete).
    int16_t DeleteEventComment(EventDesc_st event);
    // A free landmark; 1 without a landmark table or when it is full.
    int16_t AddLandmark(RefEvent_st* landmark);
    int16_t DeleteLandmark(RefEvent_st landmark);
    // OUT_LANDMARK: the free landmarks of the view; OUT_EVENT_COMMENT: the
    // comments of the view; OUT_EVENT: every event and every comment. 0.
    int16_t DeleteAllObjects(eOutputEventTyp kind);
    // Moves a free landmark and a comment that show at the same place 1 mm
    // apart, so that a position names one of them. 1 without a landmark table.
    int16_t CheckLmPositions();

private:
    // Merges anew when a source changed since this view was built.
    void Refresh();
    void Merge();
    // The trace argument of the source tables: the slot, or -1 (current).
    int16_t ViewTrace() const { return m_trace <= 3 ? static_cast<int16_t>(m_trace) : int16_t{-1}; }
    // h of the trace now.
    int64_t HOffset() const;
    // OUT_EVENT, OUT_LANDMARK or OUT_EVENT_COMMENT.
    eOutputEventTyp KindOf(const CombiTable_st& entry) const;
    // Position at which an entry shows.
    int64_t PositionOf(const CombiTable_st& entry) const;
    // Fills the records of an entry; OUT_NONE when one cannot be read.
    eOutputEventTyp Fill(const CombiTable_st& entry, EventDesc_st& event, RefEvent_st& landmark) const;
    // After an event was inserted at (shift +1) or removed from (shift -1)
    // index k of the current trace: bound indexes follow their event, and a
    // comment whose event the recalculation dropped becomes a free landmark.
    void Rebind(uint16_t k, int shift);
    // Deletes landmarks of the current trace by index, highest first.
    void DeleteLandmarks(std::vector<uint16_t> indexes);
    void Invalidate() { m_entries = nullptr; }

    CLandmarkTable* m_landmarks;
    CLandmarkTable* m_mergedLandmarks = nullptr;
    const RefEvent_st* m_mergedLandmarkArray = nullptr;
    uint16_t m_mergedLandmarkCount = 0;
    CEventTable* m_events;
    CEventTable* m_mergedEvents = nullptr;
    const EventDesc_st* m_mergedEventArray = nullptr;
    uint16_t m_mergedEventCount = 0;
    uint16_t m_trace;
    uint16_t m_numEntries = 0;
    uint32_t m_extHOffset = 0;
    const CombiTable_st* m_entries = nullptr;  // null: nothing merged yet
    // The process's buffer is shared by all views; the build that filled it
    // last is the only one whose entries it holds.
    uint64_t m_build = 0;
    int64_t m_mergedH = 0;
};
