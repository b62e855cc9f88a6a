// The trace frame of traceview_frame.h with the lower panes at their places:
// the parameter bar, the A-B, loss-at-C and return-loss read-outs (the
// trace view's read-out link goes to them) and the horizontal offset drawn
// on the trace window and the overview. The frame records the check marks
// and event-table fills asked of it, and hands the parameter bar out.
#pragma once

#include "platform/os/paths.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/display/readoutpanes.h"
#include "tests/talvern/display/traceview_frame.h"

#include <QImage>
#include <QPainter>

#include <filesystem>
#include <map>
#include <memory>

namespace panestest {

class PanesFrame : public traceviewtest::TestFrame {
public:
    PanesFrame()
    {
        // The frame's order: bar, A-B, loss, return loss (the trace view and
        // the overview stand already).
        bar = new CParamInfoDia(main.get());
        ab = new CABReadOutDia(main.get());
        loss = new CLossReadOutDia(main.get());
        returnLoss = new CReturnLossDia(main.get());
        // Shown in the return-loss display modes only.
        returnLoss->hide();
        links = std::make_unique<CReadOutPanes>(*ab, *loss, *returnLoss);
        view->SetReadOutLink(links.get());
        // DEVICE.INI in the test's data folder; without the key the
        // events-before-offset setting is on.
        std::filesystem::create_directories(os::RootFolder() + "/C/QM6203");
        m_DevIniData.InitPath("C:\\QM6203");
        offset = std::make_unique<CHorizontalOffset>(*view, labels, *overview);
        loss->SetHorizontalOffset(offset.get());
        Settle();
    }
    ~PanesFrame() override
    {
        loss->SetHorizontalOffset(nullptr);
        offset.reset();
        view->SetReadOutLink(nullptr);
        links.reset();
    }

    // The screen as the user sees it: the main window with a stacked dialog
    // (a window of its own) drawn where it stands over it.
    // The screen with the dialog's window (border and caption bar) over it.
    QImage ScreenWith(QWidget& dialog) const
    {
        QImage screen = main->grab().toImage();
        QPainter painter(&screen);
        QWidget& window = *dialog.window();
        painter.drawPixmap(window.mapToGlobal(QPoint(0, 0)) - main->mapToGlobal(QPoint(0, 0)), window.grab());
        return screen;
    }

    CParamBarOps* GetParamBar() override { return bar; }
    void SetMenuCheck(uint32_t command, int32_t checked) override { checks[command] = checked; }
    void FillEventTable() override { ++eventTableFills; }
    void UpdateLossReadOuts(int16_t, int32_t) override { ++lossReadOutUpdates; }
    void ClearHorizontalOffset() override { offset->ClearOffset(); }

    CParamInfoDia* bar = nullptr;
    CABReadOutDia* ab = nullptr;
    CLossReadOutDia* loss = nullptr;
    CReturnLossDia* returnLoss = nullptr;
    std::unique_ptr<CReadOutPanes> links;
    std::unique_ptr<CHorizontalOffset> offset;
    std::map<uint32_t, int32_t> checks;
    int eventTableFills = 0;
    int lossReadOutUpdates = 0;
};

}  // namespace panestest
