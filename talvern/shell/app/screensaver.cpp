/*
 * Moves a word over a black widget by re-arming a timer: each Step shifts the position, asks for a
 * repaint and starts the next 100 ms wait. The chain ends by itself once the widget is hidden. End
 * also kills a pending timer, which the destructor needs because the callback holds this.
 */
#include "talvern/shell/app/screensaver.h"

#include "talvern/shell/shellapp.h"
#include "talvern/shell/uiclock.h"

#include <QPainter>

namespace {

constexpr std::chrono::milliseconds kStep{100};
const QString kText = QStringLiteral("OTDR");

}  // namespace

CScreenSaver::CScreenSaver(QWidget* frame) : QWidget(frame)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

CScreenSaver::~CScreenSaver()
{
    End();
}

void CScreenSaver::Start()
{
    if (QWidget* frame = parentWidget())
        setGeometry(frame->rect());
    show();
    raise();
    if (m_timer == 0)
        Step();
}

void CScreenSaver::End()
{
    if (m_timer != 0) {
        if (CShellApp* app = GetShellApp())
            app->Clock().KillTimer(m_timer);
        m_timer = 0;
    }
    hide();
}

void CScreenSaver::Step()
{
    m_timer = 0;
    CShellApp* app = GetShellApp();
    if (!app || !isVisible())
        return;
    const QSize box = fontMetrics().size(0, kText);
    const QPoint next = m_text + m_velocity;
    if (next.x() < 0 || next.x() + box.width() > width())
        m_velocity.setX(-m_velocity.x());
    // drawText takes y as the baseline, so the upper limit is one text height, not 0.
    if (next.y() < box.height() || next.y() > height())
        m_velocity.setY(-m_velocity.y());
    m_text += m_velocity;
    update();
    m_timer = app->Clock().StartTimer(kStep, [this] { Step(); });
}

void CScreenSaver::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(QColor(0, 80, 0));
    p.drawText(m_text, kText);
}
