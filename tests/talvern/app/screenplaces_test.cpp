// Where the windows the frame's commands open stand on the 640 x 480 screen:
// every one of them inside it, left of the soft-key panel, its caption bar
// showing its title.
#include "analysis_fixture.h"

#include "platform/os/paths.h"
#include "support/screen.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/dirlistdia.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/tempdia.h"
#include "talvern/shell/windowframe.h"

#include <QApplication>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace analysistest;

class ScreenPlaces : public AnalysisTest {
protected:
    void SetUp() override
    {
        AnalysisTest::SetUp();
        SetOkBoxAnswerer([this](const QString& text, const QString&) { boxes.push_back(text.toStdString()); });
    }
    // Each command finds the trace view with the measured link and its
    // events, and no error: what the one before did is undone.
    void Restore()
    {
        app->m_DialogStack.PopToRoot();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Frame().SetDisplayMode(DISPLAY_TRACE);
        traceviewtest::PlaceLinkTrace(0, 4000);
        CDataObject().SetCurrentTrace(0);
        Settle();
        PlaceEvents({{EVENT_REFLECTIVE, 300}, {EVENT_LOSS, 1500}, {EVENT_FIBER_END, 3500}});
        ClearError();
    }
    void TearDown() override
    {
        SetOkBoxAnswerer(nullptr);
        AnalysisTest::TearDown();
    }
    // Every window of the program on the screen now, besides the frame.
    std::vector<QWidget*> Windows()
    {
        std::vector<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &Frame() && w->isVisible())
                out.push_back(w);
        return out;
    }
    // What is wrong with `w` on the screen `shot`; empty when nothing is.
    // The title is looked for on the window on top (a question beneath a
    // dialog it opened is covered).
    std::string Fault(QWidget& w, const QImage& shot)
    {
        const QRect place = testscreen::Place(w, Frame());
        std::string name = w.windowTitle().toStdString();
        const std::string at = " at " + std::to_string(place.x()) + "," + std::to_string(place.y()) + " " +
                               std::to_string(place.width()) + "x" + std::to_string(place.height());
        if (!testscreen::kScreen.contains(place))
            return name + " past the screen" + at;
        if (place.right() >= kSoftKeyPanelLeft)
            return name + " over the soft keys" + at;
        const bool top = app->m_pCurrentDialog && app->m_pCurrentDialog->window() == &w;
        if (auto* frame = dynamic_cast<CDialogFrame*>(&w); frame && frame->HasCaption() && top) {
            const QRect bar(place.left() + kWindowBorder, place.top() + kWindowBorder,
                            place.width() - 2 * kWindowBorder, kCaptionHeight);
            if (frame->GetCaptionText().isEmpty() || !testscreen::HasCaptionText(shot, bar))
                return name + " shows no title" + at;
        }
        return {};
    }

    std::vector<std::string> boxes;
};

TEST_F(ScreenPlaces, EveryWindowACommandOpensStandsOnTheScreenWithItsTitle)
{
    // Commands that leave the program's state for the next ones changed for
    // good, or wait for a process this test does not run.
    const std::set<uint32_t> skipped = {
        33005, 33006, 33089, 33087, 33090, 33096, 33091, 33099, 33088, 33104,  // languages
        33084,  // the self-test waits for the measurement process
    };
    struct Way {
        std::string name;
        std::function<void()> open;
    };
    std::vector<Way> ways;
    for (const CMainFrame::Command& c : CMainFrame::CommandTable()) {
        if (c.kind == CMainFrame::CommandKind::Menu && !skipped.count(c.id))
            ways.push_back({c.handler, [this, id = c.id] { Frame().OnCommand(id); }});
    }
    // Windows opened from a key or from another window.
    ways.push_back({"the parameter dialog", [] { CMoreKeyHandler().OnSoftKey1(); }});
    ways.push_back({"the network set-up", [this] {
                        std::ofstream(*os::MapPath("C:\\WIN95\\TALVERN.PWL")) << "used\n";
                        Frame().OnCommand(33085);
                        if (auto* warning = dynamic_cast<CConfDia*>(app->m_pCurrentDialog))
                            warning->OnOK();
                    }});
    ways.push_back({"the printer installation", [this] {
                        Frame().OnCommand(33060);
                        if (auto* makers = dynamic_cast<CDirListDia*>(app->m_pCurrentDialog)) {
                            makers->SelectRow(1);
                            makers->ActivateSelection();
                        }
                    }});

    std::vector<std::string> faults;
    std::set<std::string> seen;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Restore();
        way.open();
        Settle();
        const QImage shot = testscreen::Screen(Frame());
        for (QWidget* w : Windows()) {
            seen.insert(w->windowTitle().toStdString());
            std::string fault = dynamic_cast<CTempDia*>(w) ? "a dialog outside its window" : Fault(*w, shot);
            if (!fault.empty()) {
                faults.push_back(way.name + ": " + fault);
                testscreen::Keep(shot, ("place-" + way.name + ".png").c_str());
            }
        }
    }
    Restore();
    EXPECT_EQ(faults, std::vector<std::string>{});
    // The file dialogs, the text inputs, the questions, the configuration
    // dialogs and the About box among them.
    for (const char* title : {"Save As", "Open", "Create Directory", "Recall Setting", "Assign to Keys", "Network Setup",
                              "RS 232 Settings Port A", "Set Time and Date", "QM-IB Address", "About QM6203",
                              "Trace Information", "Meas. param."})
        EXPECT_TRUE(seen.count(title)) << title;
}

}  // namespace
