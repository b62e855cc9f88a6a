// The main frame: its window and the places of its panes, the command table
// with the commands of later parts refusing, the closing items and the knob
// accelerators, and the re-labelling of the panes.
#include "app_fixture.h"

#include "dravisk/model/displaydata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/textinput.h"
#include "talvern/dialogs/traceinfodia.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/overview.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/skeypanel.h"
#include "traceview_frame.h"

#include <QPushButton>

#include <cstdlib>
#include <set>

namespace {

using namespace apptest;

QRect Rect(const PaneRect& r)
{
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

class FrameTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        Start();
    }
};

TEST_F(FrameTest, AFramelessWindowWithEveryPaneInItsPlace)
{
    CMainFrame& frame = Frame();
    EXPECT_EQ(frame.windowTitle(), "OTDR");
    EXPECT_TRUE(frame.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(frame.size(), QSize(640, 480));
    using Pane = CMainFrame::Pane;
    struct Place {
        const char* pane;
        QWidget* widget;
        QRect rect;
    };
    const Place places[] = {
        {"trace view", frame.GetTraceViewPane(), QRect(0, 0, 554, 344)},
        {"overview", frame.GetOverview(), QRect(0, 346, 180, 132)},
        {"soft-key panel", frame.GetSKeyPanel(), QRect(556, 0, 78, 476)},
        {"message line", frame.GetMessageLine(), QRect(180, 463, 376, 15)},
        {"parameter bar", frame.GetParamInfo(), QRect(354, 346, 202, 117)},
        {"A-B read-out", frame.GetABReadOut(), QRect(180, 346, 174, 55)},
        {"loss read-out", frame.GetLossReadOut(), QRect(180, 401, 174, 62)},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.pane);
        ASSERT_NE(p.widget, nullptr);
        EXPECT_EQ(p.widget->parentWidget(), &frame);
        EXPECT_EQ(p.widget->geometry(), p.rect);
        EXPECT_TRUE(p.widget->isVisible());
    }
    // The return-loss pane lies over both read-outs, shown in the return-loss
    // charts only.
    ASSERT_NE(frame.GetReturnLoss(), nullptr);
    EXPECT_EQ(frame.GetReturnLoss()->geometry(), QRect(180, 346, 174, 117));
    EXPECT_FALSE(frame.GetReturnLoss()->isVisible());
    ASSERT_NE(frame.GetHorizontalOffset(), nullptr);
    EXPECT_EQ(app->GetParamBar(), static_cast<CParamBarOps*>(frame.GetParamInfo()));
    // The trace window fills the trace view but its text strip.
    EXPECT_EQ(frame.GetTraceWnd()->geometry(), QRect(0, 0, 554, 331));
    // The rectangles the frame keeps for the panes of later parts.
    EXPECT_EQ(Rect(CMainFrame::PanePlace(Pane::ParamBar)), QRect(354, 346, 202, 117));
    EXPECT_EQ(Rect(CMainFrame::PanePlace(Pane::ABReadOut)), QRect(180, 346, 174, 55));
    EXPECT_EQ(Rect(CMainFrame::PanePlace(Pane::LossReadOut)), QRect(180, 401, 174, 62));
    EXPECT_EQ(Rect(CMainFrame::PanePlace(Pane::ReturnLoss)), QRect(180, 346, 174, 117));
    EXPECT_EQ(Rect(CMainFrame::PanePlace(Pane::EventInfo)), QRect(180, 346, 174, 112));
    EXPECT_EQ(Rect(CMainFrame::PanePlace(Pane::TraceViewSmall)), QRect(179, 365, 175, 99));
    EXPECT_EQ(CMainFrame::PanePlace(Pane::EventTable), CMainFrame::PanePlace(Pane::TraceView));

    // The root context: the parameter soft keys, label page 2.
    EXPECT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), "CParamSKeyHandler");
    EXPECT_EQ(frame.GetSKeyPanel()->GetShownPage(), 2u);
    EXPECT_EQ(frame.GetSKeyPanel()->GetDlgItem(CSKeyPanel::kButtonItems[0])->text(), GetPhrase(43));
    EXPECT_EQ(frame.GetOverview()->windowTitle(), "UNNAMED.SOR");
    const QImage shot = frame.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(640, 480));
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/frame.png");
}

// The frame's trace view is the one the shell's handlers reach: the root
// knob moves its active marker along the current trace.
TEST_F(AppTest, TheRootKnobMovesTheActiveMarkerOfTheFramesTraceView)
{
    traceviewtest::PlaceLinkTrace(0, 16000);
    Start();
    CTraceViewDia* view = Frame().GetTraceView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(app->GetTraceView(), static_cast<CTraceViewOps*>(view));
    EXPECT_EQ(Frame().GetTraceWnd(), &view->GetTraceWnd());
    // The power-on setting switched the automatic offset on, in the view too.
    EXPECT_EQ(CDisplayData().GetAutoOffset(), 1u);
    EXPECT_EQ(view->GetAutoOffset(), 1u);

    const uint16_t marker = view->GetActiveMarker();
    const uint16_t before = CMarkerData().GetPosMarker(marker);
    const uint32_t acknowledged = torvik::GetState().acknowledged;
    torvik::Turn(2);
    ASSERT_TRUE(PumpUntil([&] { return torvik::GetState().acknowledged == acknowledged + 1; }));
    EXPECT_GT(CMarkerData().GetPosMarker(marker), before);
}

TEST_F(FrameTest, TheCommandTableHoldsEveryCommandOnce)
{
    std::set<uint32_t> ids;
    int handled = 0;
    for (const CMainFrame::Command& c : CMainFrame::CommandTable()) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        if (*c.handler)
            ++handled;
    }
    // The frame's message map has 158 menu and accelerator commands.
    EXPECT_EQ(handled, 158);
    // A sample of each popup menu's and the accelerators' ids.
    for (uint32_t id : {32934u, 33071u, 32982u, 33114u, 32789u, 57600u, 32862u, 57607u, 33083u, 32772u, 32888u,
                        32880u, 33104u, 33086u, 32992u, 32997u, 32768u, 33020u, 115u, 32940u, 33058u, 110u})
        EXPECT_TRUE(ids.count(id)) << id;
    EXPECT_FALSE(Frame().OnCommand(4711));
}

// Menu commands acknowledge the knob before they act; ids without a
// handler reach nothing and leave the knob's message pending.
TEST_F(FrameTest, MenuCommandsAcknowledgeTheKnobAndIdsWithoutAHandlerDoNothing)
{
    struct Case {
        uint32_t id;
        bool acts;
    };
    const Case cases[] = {{33067, true}, {32789, false}, {33058, false}, {109, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        app->m_DialogStack.PopToRoot();
        PushRecorders();
        app->beeps = 0;
        const int depth = app->m_DialogStack.GetCount();
        CRPGHandler* knob = app->m_pCurrentRPGHandler;
        knob->SetPending();
        EXPECT_TRUE(Frame().OnCommand(c.id));
        EXPECT_EQ(app->beeps, 0);
        EXPECT_EQ(knob->IsPending(), c.acts ? 0 : 1);
        // Copy Macros opens its dialog over the context.
        EXPECT_EQ(app->m_DialogStack.GetCount(), c.acts ? depth + 1 : depth);
    }
}

TEST_F(FrameTest, ClosingItemsReopenTheParentMenuAndTheKnobKeysTurnIt)
{
    PushRecorders();
    for (uint32_t id : {33016u, 33017u, 33018u, 33019u, 33020u, 32768u})
        Frame().OnCommand(id);
    EXPECT_EQ(app->log, (Log{"SK1", "SK2", "SK3", "SK4", "SK5"}));
    app->log.clear();
    // The knob accelerators turn without acknowledging.
    app->m_DialogStack.ReplaceKnobHandler(new RecordingKnob(app->log, false));
    app->m_pCurrentRPGHandler->SetPending();
    for (uint32_t id : {115u, 117u, 32939u, 32940u})
        Frame().OnCommand(id);
    EXPECT_EQ(app->m_pCurrentRPGHandler->IsPending(), 1);
    Frame().OnCommand(116);
    EXPECT_EQ(app->log, (Log{"Turn 1", "Turn -1", "Turn 20", "Turn -20", "Push"}));
}

TEST_F(FrameTest, TheTraceInformationCommandsOpenTheirDialogs)
{
    const int root = app->m_DialogStack.GetCount();
    Frame().OnCommand(33052);
    EXPECT_NE(dynamic_cast<CTraceInfoDia*>(app->m_pCurrentDialog), nullptr);
    app->m_DialogStack.PopToRoot();
    Frame().OnCommand(33053);
    EXPECT_NE(dynamic_cast<CTextInput*>(app->m_pCurrentDialog), nullptr);
    EXPECT_EQ(app->m_DialogStack.GetCount(), root + 1);
}

TEST_F(FrameTest, LanguageTextsRelabelWhatExistsAndReadTheReadOutModeAgain)
{
    int relabelled = 0;
    Frame().AddLanguageText([&] { ++relabelled; });
    app->m_DialogStack.Push(nullptr, new RecordingSKeys(app->log, 1), nullptr, nullptr);
    Frame().GetSKeyPanel()->SetLabels(0);
    for (int stored : {0, 5, 3}) {
        SCOPED_TRACE(stored);
        Display_st d{};
        CDisplayData display;
        display.GetDisplaySettings(&d, -1);
        d.abReadout = static_cast<AB_readoutmode>(stored);
        display.SetDisplaySettings(&d, -1);
        app->m_hWaitHandles[kWaitCurrentTrace]->Reset();
        Frame().UpdateLanguageTexts();
        EXPECT_EQ(Frame().GetABReadOutMode(), stored == 3 ? 3 : 1);
        EXPECT_EQ(Frame().GetABReadOut()->GetReadOutMode(), stored == 3 ? 3 : 1);
        // The panes that follow the current trace hear it again.
        EXPECT_TRUE(app->m_hWaitHandles[kWaitCurrentTrace]->IsSet());
    }
    EXPECT_EQ(relabelled, 3);
    EXPECT_EQ(Frame().GetParamInfo()->Item(CParamInfoDia::kItemRangeLabel)->GetWindowText(), GetPhrase(194));
    EXPECT_EQ(Frame().GetParamInfo()->Item(CParamInfoDia::kItemModeLabel)->GetWindowText(), GetPhrase(189));
    EXPECT_EQ(Frame().GetLossReadOut()->Item(CLossReadOutDia::kItemLossAtLabel)->GetWindowText(), GetPhrase(304));
    EXPECT_EQ(Frame().GetLossReadOut()->Item(CLossReadOutDia::kItemReflectanceLabel)->GetWindowText(), GetPhrase(305));
    EXPECT_EQ(Frame().GetLossReadOut()->Item(CLossReadOutDia::kItemLossToLabel)->GetWindowText(), GetPhrase(303));
    EXPECT_EQ(Frame().GetReturnLoss()->Item(CReturnLossDia::kItemReflectanceLabel)->GetWindowText(), GetPhrase(350));
    EXPECT_EQ(Frame().GetReturnLoss()->Item(CReturnLossDia::kItemReturnLossLabel)->GetWindowText(), GetPhrase(351));
    EXPECT_EQ(Frame().GetSKeyPanel()->GetShownPage(), 1u);
    EXPECT_EQ(Frame().GetSKeyPanel()->GetDlgItem(CSKeyPanel::kButtonItems[0])->text(), GetPhrase(26));
}

// The lower panes of the frame at their places, the parameter bar with the
// averaging time highlighted after the pulse width was: the screenshot.
TEST_F(AppTest, TheLowerPanesOfTheFrameWithOnlyTheAveragingTimeHighlighted)
{
    traceviewtest::PlaceLinkTrace(0, 16000);
    Start();
    CMainFrame& frame = Frame();
    CParamInfoDia* bar = frame.GetParamInfo();
    bar->UpdateAll(0);
    // The trace view's read-out link reaches the frame's panes.
    frame.GetTraceView()->ReadOuts().SetPositions(2000000, 8000000, 0, 0);
    EXPECT_EQ(frame.GetABReadOut()->GetReadOutPosition(), 2000000);
    frame.GetTraceView()->ReadOuts().UpdateLossReadOut(5000000, 1750, -120, 4512);
    EXPECT_EQ(frame.GetLossReadOut()->GetReadOutPosition(), 5000000);
    bar->SelectField(3);
    bar->SelectField(5);
    Pump();

    const QImage screen = frame.grab().toImage();
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        screen.copy(0, 346, 640, 134).save(QString::fromLocal8Bit(dir) + "/frame_lower_panes.png");
    // A highlighted label is black with light text; the others keep the
    // button face.
    auto count = [&](int field, const std::function<bool(QRgb)>& is) {
        const QRect r = bar->Field(field)->geometry().translated(bar->geometry().topLeft());
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += is(screen.pixel(x, y)) ? 1 : 0;
        return std::make_pair(n, r.width() * r.height());
    };
    const auto black = [](QRgb c) { return c == qRgb(0, 0, 0); };
    for (int f = 1; f <= 6; ++f) {
        const auto [n, area] = count(f, black);
        EXPECT_EQ(n > area / 2, f == 5) << f;
    }
    EXPECT_GT(count(5, [](QRgb c) { return qGray(c) > 200; }).first, 10);
    // Texts the panes show there.
    EXPECT_EQ(frame.GetABReadOut()->Item(CABReadOutDia::kItemDistance)->GetWindowText(), QStringLiteral("  6.0000 km"));
    EXPECT_EQ(frame.GetLossReadOut()->Item(CLossReadOutDia::kItemLossTo)->GetWindowText(), QStringLiteral("  1.750 dB"));
}

// The bar shows what the parameter events bring.
TEST_F(AppTest, TheParameterBarFollowsTheParameterEvents)
{
    Start();
    CParamInfoDia* bar = Frame().GetParamInfo();
    CMeasParameters params;
    params.SetStartValue(5000000, -1);
    params.SetStopValue(25000000, -1);
    ASSERT_TRUE(PumpUntil([&] { return bar->Field(2)->GetWindowText() == QStringLiteral("25.0 km"); }));
    EXPECT_EQ(bar->Field(1)->GetWindowText(), QStringLiteral("    5.0"));
    params.SetAveragingTime(75);
    ASSERT_TRUE(PumpUntil([&] { return bar->GetTotalAveragingTime() == 75; }));
    EXPECT_TRUE(bar->Field(5)->GetWindowText().endsWith(QStringLiteral(" 1:15")));
}

// The chart-mode question clears the offset through the application, as
// the frame's horizontal offset.
TEST_F(AppTest, TheChartQuestionClearsTheFramesHorizontalOffset)
{
    traceviewtest::PlaceLinkTrace(0, 16000);
    Start();
    CHorizontalOffset* offset = Frame().GetHorizontalOffset();
    offset->SetOffset(5000000);
    ASSERT_EQ(CTraceHandle().GetHorizontalOffset(0), 5000000);
    auto* question = new CChartModeConfDia(1);
    app->m_DialogStack.Push(question, new CDummySKeyHandler, new CDummyHKeyHandler, nullptr);
    question->OnOK();
    EXPECT_EQ(offset->GetOffset(), 0);
    EXPECT_EQ(CTraceHandle().GetHorizontalOffset(0), 0);
}

}  // namespace
