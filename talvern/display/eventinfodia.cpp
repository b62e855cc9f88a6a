#include "talvern/display/eventinfodia.h"

#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/windowframe.h"

#include <QPainter>

CEventInfoDia::CEventInfoDia(QWidget* parent) : CChildDia(kTemplateId, parent)
{
    MovePane({kPaneLeft, kPaneTop, kPaneLeft + kPaneWidth, kPaneTop + kPaneHeight});
    SaveRect();
    repaint();
}

void CEventInfoDia::SetWindowText(const QString& text)
{
    m_caption = text;
    setWindowTitle(text);
    update(0, 0, width(), kWindowBorder + kCaptionHeight);
}

void CEventInfoDia::paintEvent(QPaintEvent*)
{
    // The caption is the pane's frame, not its content: the body stays the
    // dialog's face.
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    PaintWindowFrame(p, rect(), &m_caption);
}

void CEventInfoDia::moveEvent(QMoveEvent* event)
{
    CChildDia::moveEvent(event);
    // Redrawn at once, caption included.
    repaint();
}
