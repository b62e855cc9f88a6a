#include "talvern/display/eventinfodia.h"

#include <QPainter>

CEventInfoDia::CEventInfoDia(QWidget* parent) : CChildDia(kTemplateId, parent)
{
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    setFont(f);
    MovePane({kPaneLeft, kPaneTop, kPaneLeft + kPaneWidth, kPaneTop + kPaneHeight});
    SaveRect();
    repaint();
}

void CEventInfoDia::SetWindowText(const QString& text)
{
    m_caption = text;
    setWindowTitle(text);
    update(0, 0, width(), kCaptionHeight);
}

void CEventInfoDia::paintEvent(QPaintEvent*)
{
    // The caption is the pane's frame, not its content: the body stays the
    // dialog's face.
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect caption(1, 1, width() - 2, kCaptionHeight - 1);
    p.fillRect(caption, QColor(0, 0, 128));
    p.setPen(Qt::white);
    p.drawText(caption.adjusted(3, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, m_caption);
}

void CEventInfoDia::moveEvent(QMoveEvent* event)
{
    CChildDia::moveEvent(event);
    // Redrawn at once, caption included.
    repaint();
}
