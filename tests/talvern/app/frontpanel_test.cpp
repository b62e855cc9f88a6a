// The running program's windows worked from the front panel only, with the
// keys as the window system delivers them to the frame and the knob through
// its driver: a drop-down list of a dialog while it is open, and the boxes
// the program opens, nested ones included.
#include "app_fixture.h"

#include "dravisk/model/iohandle.h"
#include "dravisk/model/markerdata.h"
#include "platform/netreg/netreg.h"
#include "platform/os/paths.h"
#include "support/screen.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/networkdia.h"
#include "talvern/dialogs/serialdia.h"
#include "talvern/display/mparamdia.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/okbox.h"
#include "traceview_frame.h"

#include <QApplication>
#include <QListView>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace {

using namespace apptest;

class FrontPanel : public AppTest {
protected:
    // One knob detent to the right, through the driver's desktop key.
    void Turn(int detents)
    {
        for (int i = 0; i < std::abs(detents); ++i) {
            Press(detents > 0 ? Qt::Key_End : Qt::Key_Home);
            Settle();
        }
    }
    void Push()
    {
        Press(Qt::Key_Return);
        Settle();
    }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(FrontPanel, AnOpenDropDownListFollowsTheKnobAndClosesOnItsPush)
{
    Start();
    ASSERT_TRUE(Frame().OnCommand(33061));  // RS 232 settings, port A
    auto* dialog = dynamic_cast<CRS232Dia*>(app->m_pCurrentDialog);
    ASSERT_NE(dialog, nullptr);
    CRowComboBox* baud = dialog->GetList(0);
    ASSERT_EQ(baud->currentText(), "19200");

    Push();  // the knob's push opens the row's list
    ASSERT_TRUE(dialog->IsListOpen());
    // Open, it takes neither the keyboard nor the mouse from the front panel.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QListView* list = baud->GetDroppedList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    EXPECT_TRUE(testscreen::kScreen.contains(testscreen::Place(*list, Frame())));

    Turn(1);  // up the list: 9600
    EXPECT_EQ(list->currentIndex().row(), 2);
    EXPECT_EQ(list->model()->data(list->currentIndex()).toString(), "9600");
    const QImage shot = testscreen::Screen(Frame());
    testscreen::Keep(shot, "rs232-open-list.png");
    // The highlighted row of the open list is the one the knob chose.
    const QRect row = list->visualRect(list->currentIndex()).translated(testscreen::Place(*list->viewport(), Frame()).topLeft());
    EXPECT_GT(testscreen::PixelsNear(shot, row, list->palette().color(QPalette::Highlight).rgb()), row.width() * row.height() / 2);

    Push();  // closes it on the entry chosen
    EXPECT_FALSE(dialog->IsListOpen());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(dialog->GetValue(0), 2);
    EXPECT_EQ(baud->currentText(), "9600");

    // The row mark goes on to OK, which writes what the list shows.
    Turn(-6);
    EXPECT_EQ(dialog->GetRow(), CRS232Dia::kOKRow);
    Push();
    ioHandle_st io{};
    CioHandle().GetIOSettings(&io, 0);
    EXPECT_EQ(Val(io.rs232[0].baudRate), 9600u);
}

// The parameter dialog's lists are the same lists: open, the knob walks
// their entries.
TEST_F(FrontPanel, TheParameterDialogsListsFollowTheKnobWhileOpen)
{
    Start();
    const OkBoxAnswerer previous = SetOkBoxAnswerer([](const QString&, const QString&) {});
    CMoreKeyHandler().OnSoftKey1();
    SetOkBoxAnswerer(previous);
    auto* dialog = dynamic_cast<CMParamDia*>(app->m_pCurrentDialog);
    ASSERT_NE(dialog, nullptr);
    // From the start field up to the measurement mode, as the knob goes.
    Turn(CMParamDia::kStart - CMParamDia::kMode);
    CDropList* mode = dialog->List(CMParamDia::kMode);
    ASSERT_GE(mode->count(), 2);
    const int first = mode->currentIndex();

    Push();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QListView* list = mode->GetDroppedList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    EXPECT_TRUE(testscreen::kScreen.contains(testscreen::Place(*list, Frame())));
    Turn(-1);
    const int chosen = (first + 1) % mode->count();
    EXPECT_EQ(list->currentIndex().row(), chosen);
    testscreen::Keep(testscreen::Screen(Frame()), "mparam-open-list.png");
    Push();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(mode->currentIndex(), chosen);
}

TEST_F(FrontPanel, TheLanSetUpsFirstUseBoxIsAnsweredWithTheKnobsPush)
{
    Start();
    const int depth = app->m_DialogStack.GetCount();
    ASSERT_TRUE(Frame().OnCommand(33085));  // LAN settings: the warning first
    ASSERT_NE(dynamic_cast<CNetworkWarningConfDia*>(app->m_pCurrentDialog), nullptr);
    Turn(1);  // the mark to yes

    // In a fresh data folder the set-up meets its first use: a box, which the
    // push answers; the push goes no further.
    int boxes = 0;
    QString shown;
    QRect place;
    bool panelCovered = true;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        COkBox* box = COkBox::Current();
        if (!box || ++boxes > 3)
            return;
        shown = box->text();
        place = testscreen::Place(*box, Frame());
        panelCovered = place.intersects(testscreen::kSoftKeyPanel);
        testscreen::Keep(testscreen::Screen(Frame()), "lan-first-use-box.png");
        Press(Qt::Key_Return);
    });
    answer.start();
    Push();
    answer.stop();

    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(shown, GetPhrase(519));
    EXPECT_TRUE(testscreen::kScreen.contains(place));
    EXPECT_FALSE(panelCovered);
    // Back where the command was given, without a second set-up behind it.
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
    EXPECT_EQ(COkBox::Current(), nullptr);
}

// The network set-up from the front panel alone: the arrows walk its
// controls with the mark beside the focus, the keys type into the field
// entered, the knob's turn moves the trace view's marker behind it and its
// push on OK writes.
TEST_F(FrontPanel, TheLanSetUpIsFilledInAndLeftWithTheKeysAlone)
{
    namespace fs = std::filesystem;
    const std::string pwl = *os::MapPath("C:\\WIN95\\TALVERN.PWL");
    fs::create_directories(fs::path(pwl).parent_path());
    std::ofstream(pwl).put('x');
    const std::string vnetsup = "System\\CurrentControlSet\\Services\\VxD\\VNETSUP";
    const std::string tcp = "System\\CurrentControlSet\\Services\\Class\\NetTrans\\0000";
    const std::string mstcp = "System\\CurrentControlSet\\Services\\VxD\\MSTCP";
    ASSERT_TRUE(netreg::SetValue(vnetsup, "ComputerName", "OTDR7"));
    ASSERT_TRUE(netreg::SetValue(vnetsup, "Workgroup", "LAB"));
    ASSERT_TRUE(netreg::SetValue(tcp, "DriverDesc", "TCP/IP"));
    ASSERT_TRUE(netreg::SetValue(tcp, "IPAddress", "10.0.0.7"));
    ASSERT_TRUE(netreg::SetValue(tcp, "IPMask", "255.0.0.0"));
    ASSERT_TRUE(netreg::SetValue(mstcp, "EnableDNS", "0"));
    std::vector<QString> boxes;
    const OkBoxAnswerer previous = SetOkBoxAnswerer([&](const QString& text, const QString&) { boxes.push_back(text); });
    traceviewtest::PlaceLinkTrace(0, 16000);
    Start();
    const int depth = app->m_DialogStack.GetCount();
    ASSERT_TRUE(Frame().OnCommand(33085));
    Turn(1);  // the warning's mark to yes
    Push();
    auto* d = dynamic_cast<CNetworkSetupDia*>(app->m_pCurrentDialog);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->FocusItem(), CNetworkSetupDia::kCancelItem);

    // The knob's turn is the trace view's: its marker moves, the focus stays.
    const uint16_t marker = app->GetTraceView()->GetActiveMarker();
    const uint16_t before = CMarkerData().GetPosMarker(marker);
    Turn(2);
    ASSERT_TRUE(PumpUntil([&] { return CMarkerData().GetPosMarker(marker) != before; }));
    EXPECT_EQ(d->FocusItem(), CNetworkSetupDia::kCancelItem);

    struct Typed {
        char c;
        Qt::Key key;
        quint32 scan;
    };
    const Typed keys[] = {{'l', Qt::Key_L, 0x26}, {'a', Qt::Key_A, 0x1E}, {'b', Qt::Key_B, 0x30},
                          {'.', Qt::Key_Period, 0x34}, {'0', Qt::Key_0, 11}};
    auto type = [&](const std::string& text) {
        for (char c : text) {
            if (c >= '1' && c <= '9') {
                Press(Qt::Key_1 + (c - '1'), Qt::NoModifier, static_cast<quint32>(c - '1' + 2));
                continue;
            }
            for (const Typed& k : keys)
                if (k.c == c)
                    Press(k.key, Qt::NoModifier, k.scan);
        }
        Settle();
    };
    auto arrow = [&](Qt::Key key, int times = 1) {
        const quint32 scan = key == Qt::Key_Up ? 0x48 : key == Qt::Key_Down ? 0x50 : key == Qt::Key_Left ? 0x4B : 0x4D;
        for (int i = 0; i < times; ++i)
            Press(key, Qt::NoModifier, scan);
        Settle();
    };
    arrow(Qt::Key_Down, 2);
    EXPECT_EQ(d->FocusItem(), CNetworkSetupDia::kEditItems[CNetworkSetupDia::kStation]);
    type("lab7");
    arrow(Qt::Key_Down, 3);
    EXPECT_EQ(d->FocusItem(), CNetworkSetupDia::kEditItems[CNetworkSetupDia::kIPAddress]);
    type("10.1.2.3");
    arrow(Qt::Key_Down, 3);
    type("10.1.2.9");  // the WINS server
    arrow(Qt::Key_Down, 4);
    arrow(Qt::Key_Right);
    ASSERT_EQ(d->FocusItem(), CNetworkSetupDia::kOKItem);
    const QImage shot = d->grab().toImage();
    testscreen::Keep(testscreen::Screen(Frame()), "lan-setup-ok-focused.png");
    auto dark = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(shot.pixel(x, y)) < 80 ? 1 : 0;
        return n;
    };
    EXPECT_GT(dark(d->MarkRect(CNetworkSetupDia::kOKItem)), 20) << "the mark beside OK";
    EXPECT_EQ(dark(d->MarkRect(CNetworkSetupDia::kCancelItem)), 0);

    Push();
    SetOkBoxAnswerer(previous);
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
    EXPECT_EQ(boxes, std::vector<QString>{GetPhrase(526)});
    std::string value;
    ASSERT_EQ(netreg::QueryValue(vnetsup, "ComputerName", value, 64), netreg::Status::Ok);
    EXPECT_EQ(value, "lab7");
    ASSERT_EQ(netreg::QueryValue(tcp, "IPAddress", value, 64), netreg::Status::Ok);
    EXPECT_EQ(value, "10.1.2.3");
    ASSERT_EQ(netreg::QueryValue(mstcp, "NameServer1", value, 64), netreg::Status::Ok);
    EXPECT_EQ(value, "10.1.2.9");
}

}  // namespace
