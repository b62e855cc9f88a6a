// Shared set-up of the panel tests: one QApplication on the offscreen
// platform, a simulated bench whose waits take no real time, and pop-ups
// that are recorded and answered instead of waiting for a click.
#pragma once

#include "kolv/panel/graph.h"
#include "kolv/panel/panel.h"
#include "kolv/panel/panel_window.h"
#include "kolv/panel/popups.h"
#include "kolv/panel/uir.h"
#include "kolv/toz/toz_state.h"
#include "platform/telvex/bench.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace paneltest {

namespace bench = telvex::bench;
constexpr double nm = 1e-9;

// The application lives from the first test that needs it to the end of
// the test run, and goes before the program's exit: Qt's own globals are
// gone by the time static destructors run.
class QtEnvironment : public ::testing::Environment {
public:
    static QApplication& App()
    {
        static int argc = 1;
        static char name[] = "test_kolv_panel";
        static char* argv[] = {name, nullptr};
        if (!app_)
            app_ = new QApplication(argc, argv);
        return *app_;
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

private:
    static inline QApplication* app_ = nullptr;
};

inline QApplication& App() { return QtEnvironment::App(); }

struct Shown {
    std::string title, text;
};

class Popups : public PopupHandler {
public:
    void Message(const std::string& title, const std::string& text) override { messages.push_back({title, text}); }
    int Generic(const std::string& title, const std::string& text, const std::string& b1, const std::string& b2,
                const std::string& b3) override
    {
        questions.push_back({title, text});
        buttons = {b1, b2, b3};
        if (answers.empty())
            return 3;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    int FileSelect(const std::string& defaultName, const std::string& typeList, const std::string& title, int button,
                   std::string* path) override
    {
        fileDialogs.push_back({title, defaultName + " " + typeList + " " + std::to_string(button)});
        if (files.empty())
            return 0;
        *path = files.front();
        files.pop_front();
        return std::filesystem::exists(*path) ? 1 : 2;
    }

    // The last message, and how many there were of a title.
    Shown Last() const { return messages.empty() ? Shown{} : messages.back(); }
    int Count(const std::string& title) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += m.title == title;
        return n;
    }

    std::vector<Shown> messages, questions, fileDialogs;
    std::vector<std::string> buttons;
    std::deque<int> answers;          // for questions; none left answers Escape
    std::deque<std::string> files;    // for file selections; none left cancels
};

// A bench with four heads and the band-pass filter, repeatable.
inline bench::Config Bench(const char* component = "bandpass:centre=1550.116,width=0.5,loss=0.8,isolation=40,order=4")
{
    bench::Config c;
    c.component = component;
    c.instantSleep = true;
    c.seed = 7;
    return c;
}

class Panel : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        toz::ResetState();
        SetPopupHandler(&popups);
    }
    void TearDown() override
    {
        KolvShutDown();
        TOZExitSession();
        SetPopupHandler(nullptr);
    }

public:
    void Start(const bench::Config& config = Bench())
    {
        std::string error;
        ASSERT_TRUE(bench::Configure(config, &error)) << error;
        ASSERT_EQ(KolvStartUp(), 0);
        panel = Kolv().panel;
        window = PanelWindow(panel);
        ASSERT_NE(window, nullptr);
        graph = window->Graph();
    }

    void Set(int control, double value) { ASSERT_EQ(SetCtrlVal(panel, control, value), 0) << control; }
    double Get(int control) const
    {
        double v = 0;
        EXPECT_EQ(GetCtrlVal(panel, control, &v), 0) << control;
        return v;
    }
    bool Dimmed(int control) const
    {
        int v = 0;
        EXPECT_EQ(GetCtrlAttribute(panel, control, ATTR_DIMMED, &v), 0);
        return v != 0;
    }
    // A click as the user gives it: nothing happens on a dimmed button.
    void Click(int control)
    {
        auto* b = qobject_cast<QAbstractButton*>(window->Control(control));
        ASSERT_NE(b, nullptr) << control;
        b->click();
    }
    void Menu(int item, const std::string& file = "")
    {
        if (!file.empty())
            popups.files.push_back(file);
        QAction* a = window->MenuItem(item);
        ASSERT_NE(a, nullptr);
        a->trigger();
    }

    void Range(double startNm, double stopNm, double stepNm, int first = 1, int channels = 1)
    {
        Set(PANEL_START, startNm);
        Set(PANEL_STOP, stopNm);
        Set(PANEL_STEP, stepNm);
        Set(PANEL_FIRST, first);
        Set(PANEL_CHANNELS, channels);
    }
    void CalibrateAndMeasure(double startNm, double stopNm, double stepNm, int first = 1, int channels = 1)
    {
        Range(startNm, stopNm, stepNm, first, channels);
        Click(PANEL_CAL_PM);
        ASSERT_FALSE(Dimmed(PANEL_MEASURE));
        Click(PANEL_MEASURE);
    }

    // The words the panel shows: a read-out as drawn, the status line's
    // words as it draws them and the note under Measure (empty when it is
    // not shown).
    std::string Shown(int control) const
    {
        auto* r = qobject_cast<QLabel*>(window->Control(control));
        return r ? r->text().toStdString() : std::string("(no read-out)");
    }
    std::string Status() const { return window->StatusShown().toStdString(); }
    std::string Note() const
    {
        const QLabel* note = window->MeasureNote();
        return note->isVisible() ? note->text().toStdString() : std::string();
    }
    // A screenshot of the panel in the test's build folder.
    void Keep(const std::string& name) const
    {
        QApplication::processEvents();
        const char* dir = std::getenv("KOLV_SCREENSHOT_DIR");
        const std::string path = std::string(dir && *dir ? dir : ".") + "/" + name;
        EXPECT_TRUE(window->grab().save(QString::fromStdString(path))) << path;
    }

    std::vector<const KolvGraph::Plot*> Plots(KolvGraph::Kind kind) const
    {
        std::vector<const KolvGraph::Plot*> out;
        for (const auto& p : graph->Plots())
            if (p.kind == kind)
                out.push_back(&p);
        return out;
    }
    std::vector<const KolvGraph::Plot*> Traces() const { return Plots(KolvGraph::Kind::Trace); }
    const KolvGraph::Plot* Marker(int slot) const { return graph->FindPlot(Kolv().markers[slot - 1]); }

    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent e(type, QPointF(at), graph->mapToGlobal(QPointF(at)), button, held, modifiers);
        QCoreApplication::sendEvent(graph, &e);
    }

    Popups popups;
    int panel = 0;
    KolvWindow* window = nullptr;
    KolvGraph* graph = nullptr;
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace paneltest
