// The event tables of the four trace slots.
//
// Each slot holds up to 200 EventDesc_st sorted by position; its trace header
// holds the number of events and the current event. Readers take no lock and
// rely on "_EvTblChangedEv"/"_EvTblNewWv" to read again; every edit and every
// publication runs under "__EventtableMutex".
//
// Trace index of this class: 0..3 name a slot, every other value (negative,
// 4 and above) the current trace. Operations without one work on the current
// trace.
//
// Results: 0 done, 1 bad argument or no such event, 2 the lock was not had
// within 1000 ms (nothing changed). Lookups never fail: they return a record
// of type EVENT_NONE, index kNoCurrentEvent or status EVSTAT_DELETED.
//
// The edits that end in a loss recalculation (adding, removing, modifying an
// event, declaring the fibre end) belong with that recalculation; they lock
// TableMutex and store the new count with PublishCount below.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CEventTable : public CDataObject {
public:
    // Clears the array of every slot that has no events (not while someone
    // holds the lock: a publication may be filling one), and opens
    // "__EventtableMutex" once per process.
    CEventTable();

    // At most kMaxEvents, also when the stored count is larger.
    uint16_t GetNumberOfEvents(int16_t trace = -1) const;
    // Takes no lock; sends "_EvTblNewWv" to the others and "_EvTblChangedEv"
    // to this process. A count above kMaxEvents is refused (1).
    int16_t SetNumberOfEvents(uint16_t n, int16_t trace = -1);
    int16_t SetNumEvents(uint16_t n, int16_t trace = -1) { return SetNumberOfEvents(n, trace); }
    // The slot's array of kMaxEvents records.
    EventDesc_st* GetFirstEvent(int16_t trace = -1) const;

    // kNoCurrentEvent clears the current event; an index not below the number
    // of events is refused.
    int16_t SetCurrentEvent(uint16_t index, int16_t trace = -1);
    int16_t SetCurrentEvent(int index, int16_t trace = -1) { return SetCurrentEvent(static_cast<uint16_t>(index), trace); }
    // Makes the first event with the record's sample index current.
    int16_t SetCurrentEvent(const EventDesc_st* record, int16_t trace = -1);
    uint16_t GetCurrentEventIndex(int16_t trace = -1) const;
    EventDesc_st GetCurrentEvent(int16_t trace = -1) const;

    // Neighbours of the current event of a trace. Pass a short: an int
    // argument selects the position forms below.
    EventDesc_st GetPrevEvent(int16_t trace) const;
    EventDesc_st GetNextEvent(int16_t trace) const;
    // Current trace: the nearest event at or before / at or after a position
    // (mm); a table of one event gives that event for any position.
    EventDesc_st GetPrevEvent(int32_t position) const;
    EventDesc_st GetNextEvent(int32_t position) const;
    // Index of the event nearest a position; ties keep the earlier one.
    uint16_t GetClosestEvent(int32_t position) const;
    // The event nearest a position within the pulse window (pulse width x 100
    // mm, at least 100 m); farther away the copy comes back as EVENT_NONE.
    EventDesc_st CheckVicinity(int32_t position) const;

    event_status GetEventStatus(uint16_t n, int16_t trace = -1) const;
    uint16_t GetNumberOfUndeletedEvents(int16_t trace = -1) const;

    // Current trace. Without removal the current event is marked deleted and
    // kept in its place; nothing is signalled. With removal it leaves the
    // table (RemoveCurrentEvent below).
    int16_t DeleteCurrentEvent(bool remove);
    // Current trace: sets (on != 0) or clears the masked flag of event n.
    int16_t MaskEvent(uint16_t n, uint16_t on);
    // Moves n records from events to destination (null: the slot's array; the
    // two may overlap), makes n the slot's number of events and signals the
    // new table. n above kMaxEvents is refused (1).
    int16_t CopyEventsToSharedMem(const EventDesc_st* events, uint16_t n, void* destination = nullptr,
                                  int16_t trace = -1);
    // Current trace: clears the table (a time-out does nothing); the current
    // event index stays.
    void RemoveOldEventTable();

    // --- Edits that end in a loss recalculation --------------------------
    // Current trace, under the lock; each recalculates and republishes the
    // table (thresholds not applied) and sends "_EvTblNewWv" to the others
    // and "_EvTblChangedEv" to this process and to every process it holds.

    // Inserts a copy of the record by position (before an event at the same
    // position) and makes it current, marked added. A fibre end before it
    // becomes a reflective event (with a peak) or a loss. 1 for a full table.
    int16_t AddEvent(const EventDesc_st* record);
    // Copies the record over event n, marked modified, and sorts the table
    // by position; the current event stays the same event.
    int16_t ModifyEvent(uint16_t n, const EventDesc_st* record);
    int16_t ModifyEvent(int n, const EventDesc_st* record) { return ModifyEvent(static_cast<uint16_t>(n), record); }
    // The event with old's sample index is modified; the current event stays.
    int16_t ModifyEvent(const EventDesc_st* old, const EventDesc_st* record);
    // Event n becomes the fibre end (splice loss 30 dB, attenuation 0) and
    // the events after it are dropped; only the fibre totals are
    // recalculated. 1 when n is already the fibre end.
    int16_t DeclareEnd(uint16_t n);

protected:
    // Slot number of a trace index of this class.
    uint16_t SlotNumber(int16_t trace) const;
    uint16_t CountOf(uint16_t slot) const;
    void StoreCount(uint16_t slot, uint16_t n);
    uint16_t StoredCurrent(uint16_t slot) const;
    void StoreCurrent(uint16_t slot, uint16_t index);

    MutexHandle TableMutex() const { return m_mutex; }
    // Stores a count (at most kMaxEvents) with its signals.
    void PublishCount(uint16_t slot, uint16_t n);

    // Current trace, null when not found (class-internal).
    EventDesc_st* LookForEvent(int32_t position, direction dir) const;
    EventDesc_st* GetLastEvent() const;

    // The removal of DeleteCurrentEvent(true).
    int16_t RemoveCurrentEvent();
    // ModifyEvent(n, record) with `follow`, an index into the table, moved
    // along with its event when the table is sorted.
    int16_t ModifyEventAt(uint16_t n, const EventDesc_st* record, uint16_t& follow);
    // Recalculates the current trace's table in place and republishes it,
    // then sends the edit's signals. Called with the lock held.
    void RecalcAfterEdit(uint16_t slot);

private:
    MutexHandle m_mutex;
};

// The event table the library's own analysis code uses (made on first use).
CEventTable& LibraryEventTable();
