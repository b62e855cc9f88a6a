#include "talvern/display/colorstatic.h"

#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/textfit.h"

#include <QPainter>

CStaticText::CStaticText(QWidget* parent, Qt::Alignment alignment) : QLabel(parent)
{
    setAlignment(alignment);
    // A field's text is data (a phrase or a number), never markup.
    setTextFormat(Qt::PlainText);
}

void CStaticText::SetWindowText(const QString& text)
{
    ++m_setTextCount;
    setText(text);
}

CStaticText* CreateTemplateText(QWidget* pane, uint16_t id, const QRect& place, Qt::Alignment alignment,
                                const QString& text)
{
    auto* item = new CStaticText(pane, alignment);
    item->setObjectName(QString::number(id));
    item->setGeometry(DialogUnitsToPixels(place.x(), place.y(), place.width(), place.height()));
    item->SetWindowText(text);
    item->show();
    return item;
}

CColorStatic::CColorStatic(QWidget* parent, Qt::Alignment alignment) : CStaticText(parent, alignment) {}

void CColorStatic::SetWindowText(const QString& text)
{
    ++m_setTextCount;
    m_text = text;
    RepaintNow();
}

void CColorStatic::Highlight()
{
    m_highlight = 1;
    RepaintNow();
}

void CColorStatic::RemoveHighlight()
{
    m_highlight = 0;
    RepaintNow();
}

void CColorStatic::RepaintNow()
{
    // Hidden or not yet shown, the next show paints it.
    if (isVisible())
        repaint();
    else
        update();
}

QFont CStaticText::DrawnFont() const
{
    // Down to 7 pixels a character height stays readable on the panel;
    // below that the text is narrowed instead.
    constexpr int kSmallestPixels = 7;
    const QString text = GetWindowText();
    const int room = contentsRect().width();
    QFont f = OneLineFont(font(), text, room, kSmallestPixels);
    for (int stretch = 95; stretch >= 50 && !FitsOneLine(f, text, room); stretch -= 5)
        f.setStretch(stretch);
    return f;
}

void CStaticText::paintEvent(QPaintEvent* event)
{
    const QFont drawn = DrawnFont();
    if (drawn == font()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(drawn);
    p.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

void CColorStatic::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter p(this);
    const QColor background = m_highlight ? QColor(Qt::black) : palette().color(QPalette::Button);
    p.fillRect(rect(), background);
    p.setPen(m_highlight ? QColor(Qt::white) : palette().color(QPalette::ButtonText));
    p.setFont(DrawnFont());
    // The field's alignment places the kept text (a right-aligned start, a
    // centred separator).
    p.drawText(rect(), static_cast<int>(alignment()), m_text);
}
