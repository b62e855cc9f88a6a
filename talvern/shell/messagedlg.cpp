#include "talvern/shell/messagedlg.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "platform/torvik/torvik.h"
#include "talvern/phraseids.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/helphooks.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"
#include "talvern/shell/textfit.h"
#include "talvern/shell/uiclock.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <string>

namespace {

constexpr uint32_t kBusyStartMessage = 0x402;  // WM_USER+2: the box runs its operation
// Self-test status with bits 23, 24 and 25: the board did not answer.
constexpr int32_t kSelftestNoBoard = 58720256;

CBusyMessageDlg* g_busy = nullptr;

struct HelpRange {
    int32_t first;
    int32_t last;
    uint32_t topic;  // of `first`; a range counts on from it when `step`
    bool step;
};

constexpr HelpRange kErrorHelp[] = {
    {29, 29, 1000000287, false},   {32, 32, 1000000288, false},   {45, 45, 1000000262, false},
    {46, 46, 1000000263, false},   {108, 108, 1000000264, false}, {109, 118, 1000000265, true},
    {119, 124, 1000000261, false}, {299, 299, 1000000276, false}, {300, 300, 1000000277, false},
    {309, 309, 1000000278, false}, {324, 324, 1000000291, false}, {339, 339, 1000000291, false},
    {325, 325, 1000000279, false}, {326, 326, 1000000280, false}, {333, 333, 1000000281, false},
    {336, 336, 1000000290, false}, {338, 338, 1000000290, false}, {342, 342, 1000000282, false},
    {346, 346, 1000000283, false}, {347, 347, 1000000284, false}, {348, 348, 1000000292, false},
    {352, 352, 1000000285, false}, {357, 357, 1000000286, false}, {361, 361, 1000000296, false},
};

// A pulse width as the error box writes it: ns below 1000, else whole us.
CPhraseArg PulseValue(uint16_t ns)
{
    return ns < 1000 ? int{ns} : int{ns / 1000};
}

CPhraseArg PulseUnit(uint16_t ns)
{
    return ns < 1000 ? "ns" : "us";
}

constexpr int kBoxFont = 14;          // pixels
constexpr int kSmallestBoxFont = 9;
constexpr int kBoxTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

// Centred on the button face: on one line where it fits, else wrapped at its
// words within the box, smaller where two lines are not enough.
void PaintBox(QWidget& box, const QString& text)
{
    QPainter p(&box);
    p.fillRect(box.rect(), box.palette().color(QPalette::Button));
    p.setPen(box.palette().color(QPalette::ButtonText));
    p.setFont(MessageBoxFont(box.font(), text));
    p.drawText(MessageBoxTextRect(), kBoxTextFlags, text);
}

void StyleBox(QWidget& box)
{
    QFont f = box.font();
    f.setPixelSize(kBoxFont);
    box.setFont(f);
    box.setAutoFillBackground(false);
}

// The knob message a box takes: acknowledged here, since no handler turns.
void AcknowledgeTakenKnobMessage()
{
    uint32_t count = 0;
    torvik::RPGDecMsgCount(&count);
    if (CShellApp* app = GetShellApp(); app && app->m_pCurrentRPGHandler)
        app->m_pCurrentRPGHandler->ClearPending();
}

bool IsKnobMessage(const QEvent* e)
{
    return e->type() == torvik::MessageEventType(CShellApp::kKnobMessage);
}

}  // namespace

QRect MessageBoxTextRect()
{
    return QRect(QPoint(0, 0), kMessageDlgRect.size()).adjusted(6, 2, -6, -2);
}

QFont MessageBoxFont(const QFont& base, const QString& text)
{
    const QRect room = MessageBoxTextRect();
    return FittingFont(base, kBoxFont, kSmallestBoxFont, [&](const QFont& f) {
        return room.contains(QFontMetrics(f).boundingRect(room, kBoxTextFlags, text));
    });
}

uint32_t ErrorHelpContext(int32_t error)
{
    for (const HelpRange& r : kErrorHelp) {
        if (error >= r.first && error <= r.last)
            return r.step ? r.topic + static_cast<uint32_t>(error - r.first) : r.topic;
    }
    return 0;
}

QString ErrorBoxText(int32_t error)
{
    switch (error) {
    case phrase::kErrPulseWidth: {
        CShellApp* app = GetShellApp();
        uint16_t minimum = 0, width = 0;
        if (app && app->m_pCurrentHKeyHandler)
            app->m_pCurrentHKeyHandler->CheckPulseWidth(&minimum, &width);
        return FormatPhrase(GetPhrase(phrase::kErrPulseWidth),
                            {PulseValue(minimum), PulseUnit(minimum), PulseValue(width), PulseUnit(width)});
    }
    case phrase::kErrSelftest: {
        const int32_t status = CHwData().GetSelftestStatus();
        const unsigned id = status == kSelftestNoBoard ? phrase::kErrSelftestBoard : phrase::kErrSelftest;
        return FormatPhrase(GetPhrase(id), {status});
    }
    case phrase::kErrSelftestModule:
        return FormatPhrase(GetPhrase(phrase::kErrSelftestModule), {CHwData().GetSelftestStatus()});
    case phrase::kErrShortNameClash: {
        // The name Save As gave the current trace, which the save key numbers
        // on; the box shows after the accept has set it. A typed '%' is text.
        char name[sizeof Document_st::fileName] = {};
        CDocumentary().GetFilename(name, -1);
        std::string base = name;
        if (const auto dot = base.rfind('.'); dot != std::string::npos)
            base.erase(dot);
        return FormatPhrase(GetPhrase(phrase::kErrShortNameClash), {base.c_str()});
    }
    default:
        return GetPhrase(static_cast<unsigned>(error));
    }
}

// --- the error box -------------------------------------------------------------

CErrorMessageDlg::CErrorMessageDlg(QWidget* parent) : QWidget(parent)
{
    CShellApp* app = GetShellApp();
    if (app)
        app->Beep(800, 500);
    StyleBox(*this);
    if (parent) {
        setGeometry(kMessageDlgRect);
    } else {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        setGeometry(kMessageDlgRect);
    }
    // A click on the box reaches what lies beneath, as the frame's would.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_error = CDataObject().GetErrorNumber();
    m_text = ErrorBoxText(m_error).left(127);
    if (app)
        app->m_HelpContext = ErrorHelpContext(m_error);
    qApp->installEventFilter(this);
    show();
    raise();
}

CErrorMessageDlg::~CErrorMessageDlg()
{
    qApp->removeEventFilter(this);
    if (CShellApp* app = GetShellApp(); app && app->m_pErrorPopup == this)
        app->m_pErrorPopup = nullptr;
}

bool CErrorMessageDlg::IsShownBox() const
{
    CShellApp* app = GetShellApp();
    return app && app->m_pErrorPopup == this;
}

void CErrorMessageDlg::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool CErrorMessageDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (!IsShownBox())
        return false;
    CShellApp* app = GetShellApp();
    switch (e->type()) {
    case QEvent::KeyPress:
        // A key arrives at its window first: the box closes there, once, and
        // the key goes on to be handled.
        if (watched->isWindowType())
            app->CloseErrorPopup();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (watched->isWidgetType() && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            app->CloseErrorPopup();
        return false;
    default:
        break;
    }
    if (e->type() == torvik::MessageEventType(CShellApp::kEndOfHelpMessage)) {
        app->CloseErrorPopup();
        return false;
    }
    if (IsKnobMessage(e)) {
        // The turn closes the box and moves nothing.
        AcknowledgeTakenKnobMessage();
        app->CloseErrorPopup();
        return true;
    }
    return false;
}

void CErrorMessageDlg::paintEvent(QPaintEvent*)
{
    PaintBox(*this, m_text);
}

// --- the busy box ----------------------------------------------------------------

CBusyMessageDlg::CBusyMessageDlg(uint16_t message, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_message(message)
{
    StyleBox(*this);
    setModal(true);
    QRect place = kMessageDlgRect;
    if (parent)
        place.moveTopLeft(parent->mapToGlobal(kMessageDlgRect.topLeft()));
    setGeometry(place);
}

CBusyMessageDlg::~CBusyMessageDlg()
{
    if (m_pauseTimer != 0) {
        if (CShellApp* app = GetShellApp())
            app->Clock().KillTimer(m_pauseTimer);
    }
    qApp->removeEventFilter(this);
    if (g_busy == this)
        g_busy = nullptr;
}

CBusyMessageDlg* CBusyMessageDlg::Current()
{
    return g_busy;
}

int CBusyMessageDlg::Run()
{
    CBusyMessageDlg* outer = g_busy;
    g_busy = this;
    qApp->installEventFilter(this);
    {
        CModalScope modal;
        exec();
    }
    qApp->removeEventFilter(this);
    g_busy = outer;
    return 0;
}

void CBusyMessageDlg::paintEvent(QPaintEvent*)
{
    PaintBox(*this, GetPhrase(m_message).left(127));
    if (!m_started) {
        // The operation starts once its phrase is on the screen.
        m_started = true;
        QCoreApplication::postEvent(this, new QEvent(torvik::MessageEventType(kBusyStartMessage)));
    }
}

bool CBusyMessageDlg::event(QEvent* e)
{
    if (e->type() == torvik::MessageEventType(kBusyStartMessage)) {
        RunOperation();
        return true;
    }
    return QDialog::event(e);
}

void CBusyMessageDlg::RunOperation()
{
    CShellApp* app = GetShellApp();
    if (!app) {
        Finish();
        return;
    }
    switch (m_message) {
    case phrase::kBusyHelp: {
        // A viewer opened afresh gets its time to come up: the box stays,
        // taking the keys, while the event loop runs on and the viewer
        // paints; keys typed meanwhile are lost with the box.
        const bool viewerBefore = FindHelpViewer() != nullptr;
        app->OnHelp();
        if (!viewerBefore) {
            m_pauseTimer = app->Clock().StartTimer(kHelpViewerPause, [this] {
                m_pauseTimer = 0;
                Finish();
            });
            return;
        }
        break;
    }
    case phrase::kBusyFormatHighDensity: app->FormatFloppy(1); break;
    case phrase::kBusyFormatDoubleDensity: app->FormatFloppy(0); break;
    case phrase::kBusyReturnLossChart: app->CalcReturnLossChart(); break;
    case phrase::kBusyPrintFiles: app->PrintFileList(); break;
    default: break;
    }
    Finish();
}

void CBusyMessageDlg::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // The keys typed while the operation ran are dropped: those queued are
    // taken now, while the box still swallows them.
    QCoreApplication::removePostedEvents(nullptr, QEvent::KeyPress);
    QCoreApplication::removePostedEvents(nullptr, QEvent::KeyRelease);
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    QCoreApplication::removePostedEvents(nullptr, QEvent::KeyPress);
    QCoreApplication::removePostedEvents(nullptr, QEvent::KeyRelease);
    done(0);
}

bool CBusyMessageDlg::eventFilter(QObject*, QEvent* e)
{
    if (g_busy != this)
        return false;
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        break;
    }
    if (IsKnobMessage(e)) {
        AcknowledgeTakenKnobMessage();
        return true;
    }
    return false;
}
