// A small frame for the trace pane: a 640 x 480 main window with the real
// overview, labels and trace pane, the knob driver bound to the main window,
// a root UI context of the base handlers, and a main loop's knob handling.
// It stands in for the application object: it hands out the pane, resets
// (and counts) the wait handles of the pane's own changes, listens to the
// beeps and owns the merged event table.
//
// Traces come from the simulated fibre link the acquisition board measures.
#pragma once

#include "dravisk/model/displaydata.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/sardan/data_dir.h"
#include "platform/sardan/link.h"
#include "platform/sardan/synth.h"
#include "platform/torvik/torvik.h"
#include "talvern/display/markerlabels.h"
#include "talvern/display/overview.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/shellapp.h"

#include <QCoreApplication>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace traceviewtest {

// n samples of the default link at 1550 nm with the noise of one averaged
// update (seeded: the same trace every run).
inline std::vector<uint16_t> LinkSamples(uint16_t n, double sampleMm, uint64_t seed = 1)
{
    sardan::Link link;
    std::string error;
    if (!sardan::LoadLinkFile(sardan::LinkPath(""), &link, &error))
        throw std::runtime_error(error);
    sardan::Acquisition a;
    a.command = sardan::kCmdRunMode;
    a.mode = 16;
    a.tauNs = 1000;
    a.index = 1.4711;
    a.sampleMm = sampleMm;
    a.periodMm = 4 * sampleMm;
    a.words = n;
    a.channel = 1;
    a.wavelengthNm = 1550;
    a.bandwidthCode = 1;
    a.bandwidthKHz = 2700;
    a.shotsPerUpdate = 2000;
    const sardan::TraceSynth synth(sardan::Resolve(link, a.wavelengthNm), a);
    sardan::NoiseSource noise(seed);
    std::vector<double> sums(n, 0.0);
    noise.Accumulate(sums.data(), sums.size());
    std::vector<uint16_t> out(n);
    synth.Render(sums.data(), 1, 2000, out.data());
    return out;
}

// A measured trace of the link in `slot`, which becomes the current trace:
// one sector of samples `sampleDistance` (1/1000 mm) apart from 0; the stop
// lies one sample past the last.
inline void PlaceLinkTrace(uint16_t slot, uint16_t n = 16000, uint32_t sampleDistance = 1000000,
                           uint16_t pulseWidth = 1000)
{
    const std::vector<uint16_t> samples = LinkSamples(n, sampleDistance / 1000.0, slot + 1);
    CDataObject().SetCurrentTrace(slot);
    MeasParameters_st p{};
    p.startValue = 0;
    p.stopValue = static_cast<uint32_t>(static_cast<uint64_t>(n) * sampleDistance / 1000);
    p.pulseWidth = pulseWidth;
    p.wavelength = 1550;
    for (auto& s : p.sectors)
        s.startIndex = kSectorEndMark;
    p.sectors[0] = RefIndex_st{0, 0, 147110, 48400, sampleDistance};
    CMeasParameters params;
    params.SetParameters(&p, static_cast<int16_t>(slot));
    params.SetParameters(&p);
    CTraceHandle().SetTrace(samples.data(), n, static_cast<int16_t>(slot));
}

// Every slot without samples and without a horizontal offset.
inline void EmptySlots()
{
    CTraceHandle traces;
    for (int16_t slot = 0; slot < 4; ++slot) {
        traces.SetNumPoints(0, slot);
        traces.SetHorizontalOffset(0, slot);
    }
}

// What the read-out panes were told last.
class RecordingReadOuts : public CReadOutLink {
public:
    void SetPositionA(int32_t mm, uint16_t level) override
    {
        CReadOutLink::SetPositionA(mm, level);
        levelA = level;
    }
    void SetPositionB(int32_t mm, uint16_t level) override
    {
        CReadOutLink::SetPositionB(mm, level);
        levelB = level;
    }
    void SetPositions(int32_t a, int32_t b, uint16_t la, uint16_t lb) override
    {
        CReadOutLink::SetPositions(a, b, la, lb);
        levelA = la;
        levelB = lb;
    }
    void UpdateLossReadOut(int32_t mm, uint16_t cumulative, int16_t eventLoss, uint32_t reflectance) override
    {
        CReadOutLink::UpdateLossReadOut(mm, cumulative, eventLoss, reflectance);
        ++lossUpdates;
        lossCumulative = cumulative;
    }
    void UpdateReturnLoss(int32_t mm, uint16_t unused, uint16_t reflectance) override
    {
        CReadOutLink::UpdateReturnLoss(mm, unused, reflectance);
        ++returnLossUpdates;
    }
    void HighlightABMarker(int32_t m) override { highlights.push_back(m); }
    void HighlightLossMarker(int32_t m) override { highlights.push_back(m); }
    void ClearABHighlight(int32_t) override { ++clears; }
    void ClearLossHighlight(int32_t) override { ++clears; }

    uint16_t levelA = 0, levelB = 0;
    uint16_t lossCumulative = 0;
    int lossUpdates = 0, returnLossUpdates = 0, clears = 0;
    std::vector<int32_t> highlights;
};

class TestFrame : public CShellApp {
public:
    static constexpr int kWaitHandles = 37;

    TestFrame()
    {
        main = std::make_unique<QWidget>();
        main->resize(640, 480);
        m_pMainWnd = main.get();
        overview = new COverviewDia(main.get());
        view = new CTraceViewDia(main.get(), labels, *overview);
        view->SetReadOutLink(&readOuts);
        m_DialogStack.Push(main.get(), &softKeys, &hardKeys, &knob);
        main->installEventFilter(&loop);
        main->show();
        torvik::SetRPG_KEYB();
        torvik::SetRPGIRQ(main.get(), torvik::kWmUser + 20);
        Settle();
    }
    ~TestFrame() override
    {
        torvik::CleanUpRPG();
        // The pane goes before the overview it is wired to, as in the frame.
        delete view;
        view = nullptr;
        main.reset();
    }

    CTraceViewOps* GetTraceView() override { return view; }
    void ResetWaitEvent(int32_t index) override
    {
        if (index < 0 || index >= kWaitHandles)
            return;
        ++resets[index];
        if (EventHandle e = Handle(index))
            e->Reset();
    }
    void Beep(uint32_t, uint32_t) override { ++beeps; }
    void SetOffsetItemText(char letter) override { offsetLetter = letter; }
    CLandmarkEventTable* GetLandmarkEventTable() override { return table.get(); }
    CLandmarkEventTable* RenewLandmarkEventTable() override
    {
        table.reset();
        table = std::make_unique<CLandmarkEventTable>(&events, &landmarks, CDataObject().GetCurrentTrace());
        return table.get();
    }
    int32_t NearestEventOrLandmark(uint32_t, EventDesc_st* event, RefEvent_st*) override
    {
        if (!nearest)
            return -1;
        *event = *nearest;
        return 0;
    }

    // The handles of the events the pane's own changes send.
    static EventHandle Handle(int32_t index)
    {
        switch (index) {
        case CTraceViewDia::kWaitZoomMode:     return CDisplayData().getZoomModeEventHandle();
        case CTraceViewDia::kWaitZoom:         return CDisplayData().getZoomEventHandle();
        case CTraceViewDia::kWaitActiveMarker: return CMarkerData().getActiveMarkerHandle();
        case CTraceViewDia::kWaitMarkerData:   return CMarkerData().getMarkerPosHandle();
        default:                               return nullptr;
        }
    }
    // None of the pane's own change events is left for the main loop.
    static bool NoOwnChangePending()
    {
        for (int32_t i : {8, 9, 17, 18})
            if (Handle(i)->IsSet())
                return false;
        return true;
    }

    // Posted messages and paints are handled.
    static void Settle()
    {
        for (int k = 0; k < 3; ++k)
            QCoreApplication::processEvents();
    }
    // The knob turned by `detents`; the message is handled as the main loop
    // does and the repaint follows.
    void TurnKnob(int detents)
    {
        torvik::Turn(detents);
        Settle();
    }

    std::unique_ptr<QWidget> main;
    CTraceLabels labels;
    COverviewDia* overview = nullptr;
    CTraceViewDia* view = nullptr;
    RecordingReadOuts readOuts;
    CSKeyHandler softKeys;
    CHKeyHandler hardKeys;
    CRPGHandler knob;
    int resets[kWaitHandles] = {};
    int beeps = 0;
    char offsetLetter = 0;
    std::optional<EventDesc_st> nearest;
    CEventTable events;
    CLandmarkTable landmarks;
    std::unique_ptr<CLandmarkEventTable> table;

private:
    // The main loop's part: the step count squared, the handler marked as
    // owed a knob acknowledgement, the turn, and the mark cleared unless a
    // repaint is to acknowledge it.
    class KnobLoop : public QObject {
    public:
        explicit KnobLoop(TestFrame& frame) : m_frame(frame) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != torvik::MessageEventType(torvik::kWmUser + 20))
                return false;
            const int16_t s = static_cast<torvik::KnobMessage*>(event)->Steps();
            const auto steps = static_cast<int16_t>(s * (s < 0 ? -s : s));
            CRPGHandler* knob = m_frame.m_pCurrentRPGHandler;
            knob->SetPending();
            knob->Turn(steps);
            if (!m_frame.m_KnobMoveAwaitsRepaint && m_frame.m_pCurrentRPGHandler)
                m_frame.m_pCurrentRPGHandler->ClearPending();
            return true;
        }

    private:
        TestFrame& m_frame;
    };
    KnobLoop loop{*this};
};

}  // namespace traceviewtest
