/*
 * Draws borders and caption bars and keeps owned windows stacked over their owner. CDialogFrame
 * paints itself through PaintWindowFrame, and its ClientOrigin has to match the border and caption
 * height used there, or the client area would cover the bar or leave a gap.
 */
#include "talvern/shell/windowframe.h"

#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/textfit.h"

#include <QPainter>

namespace {

const QColor kCaptionColour(0, 0, 128);

}  // namespace

QFont CaptionFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(12);
    f.setBold(true);
    return f;
}

void PaintCaptionBar(QPainter& p, const QRect& bar, const QString& text)
{
    p.save();
    p.fillRect(bar, kCaptionColour);
    p.setPen(Qt::white);
    // A text too long for the bar gets a smaller font rather than lose its end.
    const QRect room = bar.adjusted(3, 0, -3, 0);
    p.setFont(OneLineFont(CaptionFont(p.font()), text, room.width()));
    p.setClipRect(bar);
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    p.restore();
}

void PaintWindowFrame(QPainter& p, const QRect& window, const QString* caption)
{
    p.setPen(Qt::black);
    // The outline of drawRect reaches one pixel beyond the given width and height, so a window 100
    // pixels wide is passed as 99 to cover columns 0 to 99.
    p.drawRect(window.adjusted(0, 0, -1, -1));
    // A null caption means no bar, while an empty text still gets one.
    if (caption)
        PaintCaptionBar(p,
                        QRect(window.left() + kWindowBorder, window.top() + kWindowBorder,
                              window.width() - 2 * kWindowBorder, kCaptionHeight),
                        *caption);
}

void RaiseWithItsWindows(QWidget& window)
{
    window.raise();
    for (QObject* child : window.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // A hidden window is skipped together with the windows it owns.
        if (w && w->isWindow() && w->isVisible())
            RaiseWithItsWindows(*w);
    }
}

CDialogFrame::CDialogFrame(QWidget* mainWindow, bool caption)
    : QWidget(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), m_caption(caption)
{
}

CDialogFrame::~CDialogFrame()
{
    // This also runs when the main window deletes the frame as its child. The frame's own children
    // still exist here, since the QWidget destructor deletes them afterwards.
    if (m_gone)
        m_gone();
}

QPoint CDialogFrame::ClientOrigin() const
{
    return {kWindowBorder, kWindowBorder + (m_caption ? kCaptionHeight : 0)};
}

void CDialogFrame::SetCaptionText(const QString& text)
{
    m_text = text;
    // The window's name as well, for whoever lists the windows.
    setWindowTitle(text);
    if (m_caption)
        update(0, 0, width(), ClientOrigin().y());
}

void CDialogFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintWindowFrame(p, rect(), m_caption ? &m_text : nullptr);
}
