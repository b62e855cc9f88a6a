// The event list model: a private working copy of the current trace's events
// along the fibre, with the sections of the trace (the runs of fibre that
// share one refractive index and one scatter coefficient, at most 20 per
// trace) merged in as nodes of their own where no event stands.
//
// It lets the user change the refractive index or the scatter coefficient of
// a run of rows and see event positions and reflectances follow before
// anything is stored; it formats one text line per row for the section
// editor, the scatter dialog and the refractive-index knob; and it writes the
// result back: the sections into the working measurement parameters, the
// moved events into the trace's event table.
//
// Create it, BuildEventList, edit, then ApplyRefIndexes, or delete it to
// discard the edits. User-interface thread only.
#pragma once

#include "dravisk/model/structs.h"
#include "talvern/shell/eventrows.h"

#include <QString>

#include <cstdint>

struct EventListNode {
    uint16_t index = 0xFFFF;                  // sample index
    int32_t position = -1;                    // mm from the instrument
    uint32_t refractiveIndex = 0xFFFFFFFF;    // group index x 100,000
    uint32_t scatterCoefficient = 0xFFFFFFFF; // x 1,000
    uint32_t eventFlag = 0;                   // the node is an event
    uint32_t landmarkFlag = 0;                // the event carries a comment
    EventDesc_st* event = nullptr;            // in the model's event copies
    RefEvent_st* landmark = nullptr;          // in the model's landmark copies
    EventListNode* next = nullptr;
};

class CEventListModel {
public:
    static constexpr uint16_t kLastRow = 0xFFFF;
    static constexpr uint16_t kNoEndEvent = 0xFFFF;
    static constexpr double kLightSpeed = 299792458.0;   // m/s

    CEventListModel();
    ~CEventListModel();
    CEventListModel(const CEventListModel&) = delete;
    CEventListModel& operator=(const CEventListModel&) = delete;

    // 1 built; 0 failed (memory, hardware data); -2 no head node.
    int BuildEventList();
    // The one-way time of one sample interval (1e-14 s) from the hardware
    // record, or from sector 0 when the stored one is implausible; 0 when
    // the hardware data cannot be read.
    int UpdateSampleTime();
    // Rows first..last (kLastRow: to the end) get the first row's index plus
    // delta (x 100,000, held within 1.00000..2.00000); positions follow.
    int ChangeRefIndex(uint16_t first, uint16_t last, int16_t delta);
    // The same for the scatter coefficient, delta in steps of 0.1 dB;
    // reflectances follow.
    int ChangeScatter(uint16_t first, uint16_t last, int16_t delta);
    // Sections from the rows into the working measurement parameters; 0 on
    // failure (error 128, or error 342 for more than 19 sections).
    int StoreRefIndexes();
    // The moved events back into the trace's event table.
    int UpdateEventPositions();
    // StoreRefIndexes, and only when it succeeded UpdateEventPositions.
    int ApplyRefIndexes();

    int First();
    // 1 while on a node, 0 past the end.
    int Next();
    // The cursor's row as table text, its refractive index ("%7.5f") and
    // scatter coefficient ("%8.1f"); any buffer may be null. 0 without a
    // current node.
    int FormatEventLine(char* line, char* refractiveIndex, char* scatter);
    // 1 for an event row: its sample index, position and the number of
    // event rows before it; 0 (and all 0 when the row does not exist) else.
    int GetNodeInfo(uint16_t row, uint16_t& index, uint16_t& eventsBefore, int32_t& position);
    // 1 when the row exists: its event type (0 for a section row) and
    // position; 0 with 0 and 0 otherwise.
    int GetNodeType(uint16_t row, uint32_t& type, int32_t& position);
    int32_t GetPositionShift() const { return m_positionShift; }

    // Rows after the build (the real nodes).
    uint16_t GetRowCount() const;
    const EventListNode* GetRow(uint16_t row) const;
    uint32_t GetSampleTime() const { return m_sampleTime; }
    int32_t GetOffsetPosition() const { return m_offsetPosition; }

private:
    EventListNode* Row(uint16_t row) const;
    // Row `first` of the run first..last, with last = kLastRow resolved to
    // the last row; null without rows.
    EventListNode* Run(uint16_t& first, uint16_t& last) const;
    void FreeNodes();
    // mm covered by `samples` sample intervals at refractive index n.
    int32_t Span(int32_t samples, uint32_t n) const;
    // The position of the current trace's last sample on the trace view's
    // scale (a scale of the trace's own without the pane).
    static int32_t LastSamplePosition(uint16_t samples);

    EventListNode* m_head = nullptr;
    uint16_t m_endIndex = kNoEndEvent;
    EventDesc_st m_endEvent{};
    EventListNode* m_cursor = nullptr;
    uint16_t m_cursorIndex = 0;
    EventDesc_st* m_events = nullptr;
    RefEvent_st* m_landmarks = nullptr;
    uint16_t m_eventCount = 0;
    uint16_t m_landmarkCount = 0;
    uint16_t m_trace = 0;
    uint32_t m_sampleTime = 0;      // 1e-14 s
    int32_t m_positionShift = 0;    // mm
    int32_t m_offsetPosition = 0;   // mm
    uint16_t m_offsetIndex = 0;
    int32_t m_startPosition = 0;   // mm of sample 0 at the build
};

