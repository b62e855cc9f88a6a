// The read-out panes under the traces, in the frame of the real panes: the
// A-B distance and values in every unit and mode, the loss-at-C and
// return-loss texts with their dash texts, the loss counted from the
// horizontal offset, and the read-outs following a marker the knob moves.
#include "dravisk/analysis/orl.h"
#include "dravisk/model/eventtable.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/display/display_fixture.h"
#include "tests/talvern/display/panes_frame.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using panestest::PanesFrame;

constexpr uint16_t kSamples = 16000;        // 1 m apart: 0..16 km
constexpr uint32_t kSampleDistance = 1000000;   // 1/1000 mm

// 30 dB at the start, falling 2 dB per km.
std::vector<uint16_t> FallingTrace()
{
    std::vector<uint16_t> s(kSamples);
    for (uint16_t i = 0; i < kSamples; ++i)
        s[i] = static_cast<uint16_t>(30000 - 2 * i);
    return s;
}

std::string Bytes(const QString& s)
{
    const QByteArray b = s.toLatin1();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// The return loss of a stretch of L km without events, from the model of
// the fibre: only backscatter, -10 log10((1 - e^(-aL)) 5 10^(-S/10) / a).
double BackscatterOnlyDb(double km, double dbPerKm, double scatterDb)
{
    const double a = std::log(10.0) / 5.0 * dbPerKm;
    return -10.0 * std::log10((1.0 - std::exp(-a * km)) * 5.0 * std::pow(10.0, -scatterDb / 10.0) / a);
}

class ReadOutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        SetLengthUnitName(0);
        traceviewtest::EmptySlots();
        displaytest::PlaceTrace(0, FallingTrace(), kSampleDistance);
        CEventTable().RemoveOldEventTable();
        COrl().InvalidateData();
        CMeasParameters().StopMeasurement();
        CMeasParameters().SetMeasurementState(MEAS_STATE_AVERAGING, -1);
        displaytest::SetModes(DISPLAY_TRACE, XSCALE_FULL);
        CDisplayData().SetAuxiliaryWindows(1);
        frame = std::make_unique<PanesFrame>();
        frame->links->SetPositions(2000000, 8000000, 0, 0);
        frame->links->SetLossPosition(5000000);
        frame->view->SelectZoomWindow(0);
        frame->view->ZoomFullTrace();
        frame->view->SetActiveMarker(CTraceViewDia::kMarkerA);
        frame->Settle();
    }
    void TearDown() override
    {
        frame.reset();
        SetLengthUnitName(0);
        FreePhrases();
    }

    std::string AB(uint16_t item) const { return Bytes(frame->ab->Item(item)->GetWindowText()); }
    std::string Loss(uint16_t item) const { return Bytes(frame->loss->Item(item)->GetWindowText()); }
    std::string RL(uint16_t item) const { return Bytes(frame->returnLoss->Item(item)->GetWindowText()); }

    // A fibre stretch from 0 to the end at 15 km with 0.34 dB/km.
    static void PlaceEvents()
    {
        EventDesc_st e[2]{};
        e[0].position = 0;
        e[0].index = 0;
        e[0].attenuation = 340;
        e[0].type = EVENT_LOSS;
        e[1].position = 15000000;
        e[1].index = 15000;
        e[1].cumulativeLoss = 5100;
        e[1].returnLoss = 14000;
        e[1].type = EVENT_FIBER_END;
        CEventTable().CopyEventsToSharedMem(e, 2);
        COrl orl;
        orl.InvalidateData();
        orl.PrecalcORL();   // as the shell does on the event-table events
    }

    std::unique_ptr<PanesFrame> frame;
};

TEST_F(ReadOutsTest, DistanceBetweenAAndBInEveryUnit)
{
    struct Case {
        unsigned unit;
        int32_t a, b;
        const char* text;
    };
    const Case cases[] = {
        {0, 1000000, 1950000, "   950.0 m "},
        {0, 2000000, 1000000, "  1.0000 km"},
        {0, 0, 15999000, " 15.9990 km"},
        {1, 0, 300000, "     984 ft "},
        {1, 0, 304800, "  1.0000 kft"},
        {2, 0, 950000, "  0.5903 mi"},
        {2, 1609340, 0, "  1.0000 mi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetLengthUnitName(c.unit);
        frame->ab->SetPositions(c.a, c.b, 0, 0);
        EXPECT_EQ(AB(CABReadOutDia::kItemDistance), c.text);
        // Changing the unit formats it anew.
        SetLengthUnitName(0);
        frame->ab->OnLengthUnitChanged();
        SetLengthUnitName(c.unit);
        frame->ab->OnLengthUnitChanged();
        EXPECT_EQ(AB(CABReadOutDia::kItemDistance), c.text);
    }
    // The one-marker setters show the distance too.
    SetLengthUnitName(0);
    frame->ab->SetPositionA(3000000, 0);
    frame->ab->SetPositionB(5000000, 0);
    EXPECT_EQ(AB(CABReadOutDia::kItemDistance), "  2.0000 km");
}

TEST_F(ReadOutsTest, ValuesBetweenAAndBByModeAndUnit)
{
    struct Case {
        unsigned unit;
        int32_t mode;
        int32_t a, b;
        const char* text;
    };
    const Case cases[] = {
        {0, READOUT_LOSS, 2000000, 8000000, "12.000 dB"},
        {0, READOUT_LOSS, 8000000, 2000000, "12.000 dB"},   // the smaller index first
        {0, READOUT_LOSS, 4000000, 4000000, "0.000 dB"},
        {0, READOUT_ATTENUATION, 2000000, 8000000, "2.000 dB/km"},
        {0, READOUT_ATTENUATION, 4000000, 4000000, "-.--- dB/km"},
        {1, READOUT_ATTENUATION, 2000000, 8000000, "0.610 dB/kft"},
        {2, READOUT_ATTENUATION, 2000000, 8000000, "3.219 dB/mi"},
        // The least-squares slope of a falling trace is negative: shown reversed.
        {0, READOUT_LSA, 2000000, 8000000, "2.000 dB/km"},
        {2, READOUT_LSA, 2000000, 8000000, "3.219 dB/mi"},
        {0, READOUT_LSA, 4000000, 4000000, "-.--- dB/km"},
        // A position past the stop counts as the first sample.
        {0, READOUT_LOSS, 2000000, 20000000, "4.000 dB"},
        // Nothing prepared for the return loss.
        {0, READOUT_ORL, 2000000, 8000000, "-.--- dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetLengthUnitName(c.unit);
        frame->ab->SetReadOutMode(c.mode);
        frame->ab->SetPositions(c.a, c.b, 0, 0);
        EXPECT_EQ(AB(CABReadOutDia::kItemValue), c.text);
        EXPECT_EQ(AB(CABReadOutDia::kItemModeLabel), Bytes(GetPhrase(c.mode == 1 ? 65 : c.mode == 2 ? 66 : c.mode == 3 ? 67 : 594)));
    }
}

TEST_F(ReadOutsTest, PositionsOnOneSampleHaveNoAttenuation)
{
    // The attenuation between a sample and itself is 0 (a result, not a
    // failure), and the pane shows it so.
    frame->ab->SetReadOutMode(READOUT_ATTENUATION);
    frame->ab->SetPositions(2000000, 2000300, 0, 0);
    EXPECT_EQ(AB(CABReadOutDia::kItemValue), "0.000 dB/km");
    frame->ab->SetReadOutMode(READOUT_LSA);
    EXPECT_EQ(AB(CABReadOutDia::kItemValue), "0.000 dB/km");

    // A damaged sector without a sample distance places no position on a
    // sample (no division by 0): both markers count as the first sample.
    MeasParameters_st p{};
    CMeasParameters params;
    params.GetParameters(&p, 0);
    p.sectors[0].sampleDistance = 0;
    params.SetParameters(&p, 0);
    struct Case {
        int32_t mode;
        const char* text;
    };
    for (const Case c : {Case{READOUT_LOSS, "0.000 dB"}, Case{READOUT_ATTENUATION, "0.000 dB/km"}}) {
        frame->ab->SetReadOutMode(c.mode);
        frame->ab->SetPositions(2000000, 8000000, 0, 0);
        EXPECT_EQ(AB(CABReadOutDia::kItemValue), c.text) << c.mode;
    }
}

TEST_F(ReadOutsTest, ReturnLossBetweenAAndBAndToC)
{
    PlaceEvents();
    const std::string expected = [] {
        char text[20];
        std::snprintf(text, sizeof text, "%.2lf dB", BackscatterOnlyDb(6.0, 0.34, 80.0));
        return std::string(text);
    }();
    frame->ab->SetReadOutMode(READOUT_ORL);
    frame->ab->SetPositions(9000000, 3000000, 0, 0);
    EXPECT_EQ(AB(CABReadOutDia::kItemValue), expected);

    // From the trace start to C, prepared by the pane itself.
    COrl().InvalidateData();
    frame->returnLoss->Update(6000000, 0, 4512);
    char shown[20];
    std::snprintf(shown, sizeof shown, "%7.2f dB", BackscatterOnlyDb(6.0, 0.34, 80.0));
    EXPECT_EQ(RL(CReturnLossDia::kItemReturnLoss), shown);
    EXPECT_EQ(RL(CReturnLossDia::kItemReflectance), " -45.12 dB");
    EXPECT_EQ(frame->returnLoss->GetReadOutPosition(), 6000000);

    struct Refl {
        uint16_t value;
        const char* text;
    };
    for (const Refl& r : {Refl{0, "   -.--- dB"}, Refl{10000, "   -.--- dB"}, Refl{9999, " -99.99 dB"}, Refl{1, "  -0.01 dB"}}) {
        SCOPED_TRACE(r.text);
        frame->returnLoss->Update(6000000, 0, r.value);
        EXPECT_EQ(RL(CReturnLossDia::kItemReflectance), r.text);
    }

    // Without backscatter strength the power returned exceeds the launch:
    // a return loss of 0 or less shows the dash text.
    MeasParameters_st p{};
    CMeasParameters params;
    params.GetParameters(&p, 0);
    p.sectors[0].scatterCoefficient = 0;
    params.SetParameters(&p, 0);
    COrl().InvalidateData();
    frame->returnLoss->Update(6000000, 0, 4512);
    EXPECT_EQ(RL(CReturnLossDia::kItemReturnLoss), "-.--- dB");
}

TEST_F(ReadOutsTest, WithoutSamplesEveryFieldShowsItsDashText)
{
    CTraceHandle().SetNumPoints(0, 0);
    const struct {
        int32_t mode;
        const char* text;
    } modes[] = {{1, "-.--- dB"}, {2, "-.--- dB/km"}, {3, "-.--- dB/km"}, {4, "-.--- dB"}};
    for (const auto& m : modes) {
        frame->ab->SetReadOutMode(m.mode);
        EXPECT_EQ(AB(CABReadOutDia::kItemValue), m.text) << m.mode;
    }
    frame->loss->UpdateLossReadOut(5000000, 12000, 250, 4512);
    EXPECT_EQ(Loss(CLossReadOutDia::kItemLossTo), "-.--- dB");
    EXPECT_EQ(Loss(CLossReadOutDia::kItemLossAt), "   -.--- dB");
    EXPECT_EQ(Loss(CLossReadOutDia::kItemReflectance), "   -.-- dB");
    frame->returnLoss->Update(5000000, 0, 4512);
    EXPECT_EQ(RL(CReturnLossDia::kItemReturnLoss), "-.--- dB");
    EXPECT_EQ(RL(CReturnLossDia::kItemReflectance), "   -.--- dB");
}

TEST_F(ReadOutsTest, AnUnknownReadOutModeFallsBackToTheLoss)
{
    CDisplayData().SetABReadOut(READOUT_LSA);
    frame->ab->SetReadOutMode(7);
    EXPECT_EQ(AB(CABReadOutDia::kItemModeLabel), Bytes(GetPhrase(65)));
    EXPECT_EQ(AB(CABReadOutDia::kItemValue), "-.--- dB");
    EXPECT_EQ(CDisplayData().GetABReadOut(), READOUT_LOSS);
}

TEST_F(ReadOutsTest, LossAtCTexts)
{
    struct Case {
        uint16_t cumulative;
        int16_t eventLoss;
        uint32_t reflectance;
        bool refreshing;
        const char *lossTo, *lossAt, *refl;
    };
    const Case cases[] = {
        {12000, -250, 4512, false, " 12.000 dB", "-  0.250 dB", "-  45.12 dB"},
        {12000, 250, 4512, true, " 12.000 dB", "  0.250 dB", "(-45.12) dB"},
        {1, -32768, 0, false, "  0.001 dB", "   -.--- dB", "   -.-- dB"},
        {32767, 0, 10000, false, " 32.767 dB", "  0.000 dB", "   -.-- dB"},
        {32768, 32767, 9999, false, "-.--- dB", " 32.767 dB", "-  99.99 dB"},
        {0, -32767, 1, false, "-.--- dB", "- 32.767 dB", "-   0.01 dB"},
    };
    CMeasParameters params;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lossAt);
        if (c.refreshing) {
            params.SetMeasurementState(MEAS_STATE_REFRESH, -1);
            ASSERT_EQ(params.StartMeasurement(), 0);   // nobody measures: the flag alone
        }
        frame->loss->UpdateLossReadOut(5000000, c.cumulative, c.eventLoss, c.reflectance);
        params.StopMeasurement();
        params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
        EXPECT_EQ(Loss(CLossReadOutDia::kItemLossTo), c.lossTo);
        EXPECT_EQ(Loss(CLossReadOutDia::kItemLossAt), c.lossAt);
        EXPECT_EQ(Loss(CLossReadOutDia::kItemReflectance), c.refl);
        EXPECT_EQ(frame->loss->GetReadOutPosition(), 5000000);
    }
    // While the refractive-index editor is open the losses are not shown.
    frame->m_ParameterSelection = 6;
    frame->loss->UpdateLossReadOut(5000000, 12000, 250, 4512);
    EXPECT_EQ(Loss(CLossReadOutDia::kItemLossTo), "-.--- dB");
    EXPECT_EQ(Loss(CLossReadOutDia::kItemLossAt), "   -.--- dB");
    EXPECT_EQ(Loss(CLossReadOutDia::kItemReflectance), "   -.-- dB");
    frame->m_ParameterSelection = 0;
    EXPECT_TRUE(frame->loss->Item(CLossReadOutDia::kItemHidden)->isHidden());
}

TEST_F(ReadOutsTest, TheLossToCCountsFromTheHorizontalOffset)
{
    // An event at 4 km whose cumulative loss is 2 dB.
    EventDesc_st e{};
    e.position = 4000000;
    e.index = 4000;
    e.cumulativeLoss = 2000;
    e.type = EVENT_LOSS;
    CEventTable().CopyEventsToSharedMem(&e, 1);
    frame->RenewLandmarkEventTable();
    frame->offset->SetOffset(4000000);
    ASSERT_EQ(frame->offset->GetCumLossAtOffset(1), 2000);
    frame->loss->UpdateLossReadOut(9000000, 12000, -32768, 0);
    EXPECT_EQ(Loss(CLossReadOutDia::kItemLossTo), " 10.000 dB");
    frame->loss->UpdateLossReadOut(9000000, 1500, -32768, 0);
    EXPECT_EQ(Loss(CLossReadOutDia::kItemLossTo), "-.--- dB");
    // 15 dB at the offset, more than the 12 dB to C: the dash text.
    e.cumulativeLoss = 15000;
    CEventTable().CopyEventsToSharedMem(&e, 1);
    frame->RenewLandmarkEventTable();
    frame->loss->UpdateLossReadOut(9000000, 12000, -32768, 0);
    EXPECT_EQ(frame->offset->GetCumLossAtOffset(0), 15000);
    EXPECT_EQ(Loss(CLossReadOutDia::kItemLossTo), "-.--- dB");

    // Without events there the trace's own cumulative loss is taken.
    frame->offset->SetOffset(0);
    CEventTable().RemoveOldEventTable();
    frame->RenewLandmarkEventTable();
    frame->offset->SetOffset(3000000);
    const int32_t own = CLoss().CalcCumLoss(3000, 0, 0);
    EXPECT_EQ(frame->offset->GetCumLossAtOffset(1), own);
    EXPECT_EQ(frame->offset->GetCumLossAtOffset(0), own);
    // Below 0 (no reference power of the trace) it counts as none.
    ASSERT_LT(own, 0);
    frame->loss->UpdateLossReadOut(9000000, 12000, -32768, 0);
    EXPECT_EQ(Loss(CLossReadOutDia::kItemLossTo), " 12.000 dB");
}

TEST_F(ReadOutsTest, ATraceStartingPastTheLaunchHasNoCumulativeLossAtTheOffset)
{
    // A cumulative loss counts from the launch: a trace that starts 1 km out
    // has none at any point, so nothing is taken off the loss to C.
    displaytest::PlaceTrace(0, FallingTrace(), kSampleDistance, 1000000);
    frame->offset->SetOffset(5000000);
    EXPECT_EQ(frame->offset->GetCumLossAtOffset(1), 0);
    frame->loss->UpdateLossReadOut(9000000, 12000, -32768, 0);
    EXPECT_EQ(Loss(CLossReadOutDia::kItemLossTo), " 12.000 dB");
}

TEST_F(ReadOutsTest, TheReadOutsFollowAMarkerMovedByTheKnob)
{
    CTraceViewDia& view = *frame->view;
    view.SetActiveMarker(CTraceViewDia::kMarkerA);
    frame->ab->SetReadOutMode(READOUT_ATTENUATION);
    const int32_t before = frame->ab->GetReadOutPosition();
    frame->TurnKnob(3);
    const int32_t a = frame->ab->GetReadOutPosition();
    ASSERT_NE(a, before);
    EXPECT_EQ(a, view.GetLengthInfo().GetPositionFromIndex(CMarkerData().GetPosMarker(0)));
    const int32_t b = frame->ab->GetPositionB();
    char text[24];
    std::snprintf(text, sizeof text, "%8.4f km", std::abs(a - b) / 1000000.0);
    EXPECT_EQ(AB(CABReadOutDia::kItemDistance), text);
    EXPECT_EQ(AB(CABReadOutDia::kItemValue), "2.000 dB/km");

    // km to mi: dB per mile, the value times 1.60934.
    SetLengthUnitName(2);
    frame->ab->OnLengthUnitChanged();
    std::snprintf(text, sizeof text, "%8.4f mi", std::abs(a - b) / 1609340.0);
    EXPECT_EQ(AB(CABReadOutDia::kItemDistance), text);
    EXPECT_EQ(AB(CABReadOutDia::kItemValue), "3.219 dB/mi");

    // C moves the loss pane's position.
    view.SetActiveMarker(CTraceViewDia::kMarkerC);
    frame->TurnKnob(2);
    EXPECT_EQ(frame->loss->GetReadOutPosition(), view.GetLengthInfo().GetPositionFromIndex(CMarkerData().GetPosMarker(2)));
}

TEST_F(ReadOutsTest, PanesStandAtTheirPlaces)
{
    EXPECT_EQ(frame->ab->geometry(), QRect(180, 346, 174, 55));
    EXPECT_EQ(frame->loss->geometry(), QRect(180, 401, 174, 62));
    EXPECT_EQ(frame->returnLoss->geometry(), QRect(180, 346, 174, 117));
    EXPECT_EQ(frame->returnLoss->Item(CReturnLossDia::kItemReturnLoss)->geometry(), QRect(28, 84, 120, 16));
    // The positions the panes start with.
    CReturnLossDia fresh(frame->main.get());
    EXPECT_EQ(fresh.GetReadOutPosition(), 3000000);
    CLossReadOutDia loss(frame->main.get());
    EXPECT_EQ(loss.GetReadOutPosition(), 20000000);
    CABReadOutDia ab(frame->main.get());
    EXPECT_EQ(ab.GetReadOutPosition(), 2000000);
    EXPECT_EQ(ab.GetPositionB(), 38000000);
    EXPECT_EQ(Bytes(ab.Item(CABReadOutDia::kItemDistance)->GetWindowText()), " 36.0000 km");
    // The language update's labels.
    frame->loss->ApplyLanguage();
    EXPECT_EQ(frame->loss->Item(CLossReadOutDia::kItemLossToLabel)->GetWindowText(), GetPhrase(303));
    frame->returnLoss->ApplyLanguage();
    EXPECT_EQ(frame->returnLoss->Item(CReturnLossDia::kItemReturnLossLabel)->GetWindowText(), GetPhrase(351));
}

}  // namespace
