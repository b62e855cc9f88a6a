// The frame of panes_frame.h with the event table window and the event info
// box: the table on the trace view's rectangle, the info box beside the
// small trace view, both shown as the table view shows them. The frame
// fills the table when asked, sets the frame's horizontal offset and records
// the event-table option's check mark.
//
// Events are made from their fields on the link trace of the frame (1 m per
// sample unless a test says otherwise).
#pragma once

#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "talvern/display/eventinfodia.h"
#include "talvern/display/eventtabledia.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/display/panes_frame.h"

#include <QListWidget>

#include <cstring>
#include <string>
#include <vector>

namespace eventtabletest {

// A field of a packed record, by value (EXPECT_EQ binds references).
template <typename T>
T V(T v)
{
    return v;
}

// The sample time of 1 m at the index 1.47110 (1e-14 s).
inline constexpr uint32_t kSampleTime = 490709;

// Slot 0 the current trace: 16,000 samples of the link 1 m apart, one
// section, no events or landmarks, its hardware record with that sample
// time; kilometres; the display mode given, the whole trace, no analysis.
inline void PrepareLinkTrace(display_mode mode)
{
    SetLengthUnitName(0);
    traceviewtest::EmptySlots();
    traceviewtest::PlaceLinkTrace(0, 16000);
    CEventTable().RemoveOldEventTable();
    CLandmarkTable().SetNumberOfLandmarks(0, 0);
    HwData_st hw{};
    CHwData().GetHwData(&hw, 0);
    hw.dataSpacing = kSampleTime;
    CHwData().SetHwData(&hw, 0);
    CDisplayData display;
    display.SetDisplayMode(mode);
    display.SetxScaleMode(XSCALE_FULL);
    display.SetAnalysisMode(ANALYSIS_NONE);
}

struct EventSpec {
    uint16_t index;
    event_type type;
    int32_t returnLoss = 0;     // 0.001 dB
    int16_t spliceLoss = 0;     // 0.001 dB
    uint32_t flags = 0;
    int32_t cumulativeLoss = 0;
    int16_t attenuation = 0;
};

// Events at their sample indexes on a scale of `mmPerSample`.
inline void PlaceEvents(const std::vector<EventSpec>& specs, int32_t mmPerSample = 1000)
{
    std::vector<EventDesc_st> events(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        EventDesc_st& e = events[i];
        e.index = specs[i].index;
        e.position = specs[i].index * mmPerSample;
        e.type = specs[i].type;
        e.returnLoss = specs[i].returnLoss;
        e.spliceLoss = specs[i].spliceLoss;
        e.flags = specs[i].flags;
        e.cumulativeLoss = specs[i].cumulativeLoss;
        e.attenuation = specs[i].attenuation;
        e.splice = SpliceMarker_st{static_cast<uint16_t>(e.index > 20 ? e.index - 20 : 0),
                                   static_cast<uint16_t>(e.index > 1 ? e.index - 1 : 0),
                                   static_cast<uint16_t>(e.index + 5), static_cast<uint16_t>(e.index + 25)};
        e.reflex = ReflexMarker_st{static_cast<uint16_t>(e.index > 10 ? e.index - 10 : 0), e.index,
                                   static_cast<uint16_t>(e.index + 10)};
    }
    CEventTable().CopyEventsToSharedMem(events.data(), static_cast<uint16_t>(events.size()));
}

// A landmark at a position (relative to the horizontal offset); bound to
// event `eventIndex` (its place in the table) when that is not -1.
inline void PlaceLandmark(int32_t position, const char* text, int16_t eventIndex = -1)
{
    RefEvent_st l{};
    l.position = position;
    std::strncpy(l.text, text, sizeof l.text - 1);
    l.code[0] = 'O';
    l.code[1] = 'T';
    l.eventIndex = eventIndex;
    CLandmarkTable().AddLandmark(l);
}

// Sections of the current trace and the working parameters: (start index,
// refractive index, scatter) on the frame's 1 m scale.
inline void SetSections(const std::vector<RefIndex_st>& sections)
{
    RefIndex_st table[kNumSectors];
    for (auto& s : table)
        s = RefIndex_st{kSectorEndMark, 0, 0, 0, 0};
    for (size_t i = 0; i < sections.size() && i < kNumSectors; ++i)
        table[i] = sections[i];
    CMeasParameters params;
    params.SetRefIndexes(table, -1);
    params.SetRefIndexes(table, static_cast<int16_t>(params.GetCurrentTrace()));
}

class RecordingMenus : public CPopupMenuOps {
public:
    void CheckEventTableOption(int32_t on) override { eventTableOption = on; }
    int32_t eventTableOption = -1;
};

class EventTableFrame : public panestest::PanesFrame {
public:
    EventTableFrame()
    {
        table = new CEventTableDia(main.get());
        info = new CEventInfoDia(main.get());
        table->SetTraceView(view);
        table->SetHorizontalOffset(offset.get());
        table->SetEventInfo(info);
        Settle();
    }
    ~EventTableFrame() override
    {
        m_DialogStack.PopToRoot();
        delete table;
        table = nullptr;
    }

    // The table view as the frame will arrange it: the table on the trace
    // view's place, the small trace view and the info box below.
    void ShowTableView()
    {
        ab->hide();
        loss->hide();
        view->SetSmallLayout(1);
        table->show();
        table->raise();
        info->show();
        view->raise();
        Settle();
    }

    void FillEventTable() override { table->FillEventTable(); }
    void SetHorizontalOffset(int32_t position) override { offset->SetOffset(position); }
    void SetEventTableEditMode(int32_t mode) override { table->SetEditMode(static_cast<uint32_t>(mode)); }
    CPopupMenuOps& GetPopupMenus() override { return menus; }
    // The shell's own search, not the trace frame's stand-in.
    int32_t NearestEventOrLandmark(uint32_t position, EventDesc_st* event, RefEvent_st* landmark) override
    {
        return CShellApp::NearestEventOrLandmark(position, event, landmark);
    }

    QListWidget* List(uint16_t id) const { return table->List(id); }
    std::vector<std::string> Rows(uint16_t id = CEventTableDia::kTableList) const
    {
        std::vector<std::string> rows;
        QListWidget* list = List(id);
        for (int i = 0; i < list->count(); ++i)
            rows.push_back(list->item(i)->text().toStdString());
        return rows;
    }

    CEventTableDia* table = nullptr;
    CEventInfoDia* info = nullptr;
    RecordingMenus menus;
};

}  // namespace eventtabletest
