#include "talvern/shell/okbox.h"

#include "platform/torvik/torvik.h"
#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/windowframe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

namespace {

COkBox* g_top = nullptr;

OkBoxAnswerer& Answerer()
{
    static OkBoxAnswerer answerer;
    return answerer;
}

QPoint MainOrigin(const QWidget* box)
{
    const QWidget* main = box->parentWidget();
    return main ? main->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
}

}  // namespace

COkBox::COkBox(Icon icon, const QString& text, const QString& caption, QWidget* parent)
    : QMessageBox(icon, caption, text, QMessageBox::Ok, parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // The layout keeps clear of the border and the caption bar.
    setContentsMargins(kWindowBorder, kWindowBorder + kCaptionHeight, kWindowBorder, kWindowBorder);
}

COkBox::~COkBox()
{
    if (m_shown)
        hideEvent(nullptr);
}

COkBox* COkBox::Current()
{
    return g_top;
}

void COkBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    // Where the box would centre itself over the main window it would cover
    // the soft-key panel.
    move(MainOrigin(this) + CentreOnScreen(size()).topLeft());
    if (!m_shown) {
        m_shown = true;
        m_below = g_top;
        g_top = this;
        qApp->installEventFilter(this);
    }
}

void COkBox::hideEvent(QHideEvent* event)
{
    if (m_shown) {
        m_shown = false;
        qApp->removeEventFilter(this);
        if (g_top == this)
            g_top = m_below;
        m_below = nullptr;
    }
    if (event)
        QMessageBox::hideEvent(event);
}

void COkBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange)
        update(0, 0, width(), kWindowBorder + kCaptionHeight);
    QMessageBox::changeEvent(event);
}

bool COkBox::eventFilter(QObject*, QEvent* e)
{
    // The box on top answers; one beneath it waits for its turn.
    if (g_top != this)
        return false;
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        // Taken where it first arrives (at its window, wherever the window
        // system delivered it): once OK is pressed the box is no longer on
        // top, and the key goes nowhere else.
        const auto* key = static_cast<QKeyEvent*>(e);
        if (e->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
            case Qt::Key_Escape:
                if (QAbstractButton* ok = button(QMessageBox::Ok))
                    ok->click();
                break;
            default:
                break;
            }
        }
        return true;
    }
    default:
        break;
    }
    if (e->type() == torvik::MessageEventType(CShellApp::kKnobMessage)) {
        // The turn is the box's: acknowledged once, nothing beneath turns.
        uint32_t count = 0;
        torvik::RPGDecMsgCount(&count);
        return true;
    }
    return false;
}

void COkBox::paintEvent(QPaintEvent* event)
{
    QMessageBox::paintEvent(event);
    QPainter p(this);
    const QString caption = windowTitle();
    PaintWindowFrame(p, rect(), &caption);
}

void ShowOkBox(const QString& text, const QString& caption)
{
    if (const OkBoxAnswerer& answer = Answerer()) {
        answer(text, caption);
        return;
    }
    CShellApp* app = GetShellApp();
    COkBox box(QMessageBox::Warning, text, caption, app ? app->m_pMainWnd : nullptr);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    CModalScope modal;
    box.exec();
}

OkBoxAnswerer SetOkBoxAnswerer(OkBoxAnswerer answerer)
{
    OkBoxAnswerer previous = std::move(Answerer());
    Answerer() = std::move(answerer);
    return previous;
}
