// The program's application over a measured link trace in slot 0, the
// data-model events handled by the test as the loop would, and a few steps
// a user takes: the active marker put on a sample, a menu command, the OK of
// the question or prompt on top.
#pragma once

#include "app_fixture.h"
#include "traceview_frame.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/markerdata.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "tests/support/fresh_record.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace analysistest {

using namespace apptest;

class AnalysisTest : public testsupport::FreshRecord {
public:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        traceviewtest::EmptySlots();
        CEventTable().SetNumberOfEvents(0, 0);
        CLandmarkTable().SetNumberOfLandmarks(0, 0);
        traceviewtest::PlaceLinkTrace(0, 4000);
        app = std::make_unique<TestApp>();
        app->SetClock(&clock);
        ASSERT_EQ(app->InitInstance(), 1);
        Settle();
        ASSERT_FALSE(app->m_KeysLocked);
        // The power-on setting gave the slot its own range: the link's again
        // (4 km, a sample a metre).
        traceviewtest::PlaceLinkTrace(0, 4000);
        Settle();
        View().ZoomFullTrace();
        ClearError();
    }
    void TearDown() override
    {
        if (app) {
            app->m_DialogStack.PopToRoot();
            ForgetPendingEvents(*app);
            app.reset();
        }
    }

    // Every signalled event handled, lowest index first, as the loop does.
    void Settle()
    {
        for (int n = 0; n < 400; ++n) {
            const int i = app->LowestSignalled();
            if (i < 0)
                return;
            app->OnDataEvent(static_cast<uint16_t>(i));
        }
        FAIL() << "the events do not settle";
    }
    void Command(uint32_t id)
    {
        ASSERT_TRUE(Frame().OnCommand(id)) << id;
        Settle();
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    CTraceViewDia& View() { return *Frame().GetTraceView(); }
    CTraceWnd& Wnd() { return *Frame().GetTraceWnd(); }

    static int16_t LastError() { return CDataObject().GetErrorNumber(); }
    // The errors so far shown and gone (the number's own change event too).
    void ClearError()
    {
        Settle();
        CDataObject().SetErrorNumber(0);
        Settle();
        app->CloseErrorPopup();
    }

    // Marker A on sample `index`, and A active.
    void ActiveAt(uint16_t index)
    {
        View().SetActiveMarker(0);
        View().SetCursorIndex(index);
        Settle();
    }
    int32_t PositionOf(uint16_t index) { return View().GetLengthInfo().GetPositionFromIndex(index); }

    // Events of the current trace at samples, with losses as the table would
    // hold them; the merged table follows.
    void PlaceEvents(const std::vector<std::pair<event_type, uint16_t>>& events, uint32_t flags = 0)
    {
        CEventTable table;
        EventDesc_st* e = table.GetFirstEvent(-1);
        for (std::size_t k = 0; k < events.size(); ++k) {
            e[k] = EventDesc_st{};
            e[k].type = events[k].first;
            e[k].index = events[k].second;
            e[k].position = PositionOf(events[k].second);
            e[k].spliceLoss = 300;
            e[k].attenuation = 200;
            if (events[k].first == EVENT_REFLECTIVE || events[k].first == EVENT_FIBER_END)
                e[k].returnLoss = 45000;
            e[k].flags = flags;
            e[k].splice = {static_cast<uint16_t>(events[k].second - 40), static_cast<uint16_t>(events[k].second - 5),
                           static_cast<uint16_t>(events[k].second + 5), static_cast<uint16_t>(events[k].second + 40)};
        }
        table.SetNumberOfEvents(static_cast<uint16_t>(events.size()), -1);
        Settle();
    }
    static std::vector<EventDesc_st> Events(int16_t slot = -1)
    {
        CEventTable table;
        const EventDesc_st* e = table.GetFirstEvent(slot);
        return {e, e + table.GetNumberOfEvents(slot)};
    }

    template <typename T>
    T* Top() const
    {
        return dynamic_cast<T*>(app->m_pCurrentDialog);
    }
    // OK (or the "no" side) of the question or prompt on top, then the events.
    void Ok()
    {
        auto* dialog = dynamic_cast<CTempDia*>(app->m_pCurrentDialog);
        ASSERT_NE(dialog, nullptr);
        dialog->OnOK();
        Settle();
    }

    static void Shot(QWidget& w, const char* name)
    {
        if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
            w.grab().save(QString::fromLocal8Bit(dir) + "/" + name);
    }

    CManualUiClock clock;
    std::unique_ptr<TestApp> app;
};

}  // namespace analysistest
