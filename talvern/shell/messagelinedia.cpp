/*
 * Keeps message ids in slots 1 up to the count, with slot 0 a one-shot mark for free text. Adding
 * and removing only change the slots and ask for a repaint; the paint picks the text, and it also
 * clears the mark and lowers the count, so the stack's state depends on paints having run.
 */
#include "talvern/shell/messagelinedia.h"

#include "talvern/shell/phrases.h"
#include "talvern/shell/textfit.h"

#include <QPainter>

#include <algorithm>

CMessageLineDia::CMessageLineDia(QWidget* parent) : CChildDia(kTemplateId, parent)
{
    setGeometry(180, 463, 376, 15);
    raise();
    m_client = rect();
    m_width = m_client.width();
    m_height = m_client.height();
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
}

void CMessageLineDia::AddMessage(uint16_t id)
{
    if (id == kFreeText) {
        m_entries[0] = kFreeText;
    } else {
        bool present = false;
        for (int i = 1; i <= m_count; ++i)
            present = present || m_entries[i] == id;
        if (!present) {
            if (m_count < kMaxMessages)
                ++m_count;
            m_entries[m_count] = id;
        }
    }
    update();
}

void CMessageLineDia::RemoveMessage(uint16_t id)
{
    for (int i = m_count; i >= 1; --i) {
        if (m_entries[i] == id) {
            for (int j = i; j < m_count; ++j)
                m_entries[j] = m_entries[j + 1];
            // The count stays as it is until a paint drops the emptied top: with 28, 30, 398,
            // removing 30 leaves 28, 398, 0 and count 3; the next stack paint makes it 2 and shows
            // 398.
            m_entries[m_count] = 0;
            break;
        }
    }
    update();
}

void CMessageLineDia::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));

    QString text;
    if (m_entries[0] == kFreeText) {
        text = QString::fromUtf8(m_comm.ReadMessageLine()).left(kMaxFreeText);
        m_entries[0] = 0;
    } else {
        if (m_entries[m_count] == 0 && m_count > 0)
            --m_count;
        // With the count at 0 this reads slot 0, which is 0 here, so no text is drawn.
        if (m_entries[m_count] != 0)
            text = GetPhrase(m_entries[m_count]);
    }
    m_shown = text;
    if (!text.isEmpty()) {
        // White on black, centred, top at 0; a text too wide even in the
        // smallest font starts at the left edge, so that its start reads.
        const int room = m_width - 2 * kTextMargin;
        m_shownFont = OneLineFont(font(), text, room);
        const QFontMetrics fm(m_shownFont);
        const int w = std::min(fm.horizontalAdvance(text) + 2 * kTextMargin, m_width);
        // Text 100 pixels wide gives a box of 104 starting at 188 - 52 = 136.
        const QRect box(m_width / 2 - w / 2, 0, w, fm.height());
        p.fillRect(box, Qt::black);
        p.setPen(Qt::white);
        p.setFont(m_shownFont);
        p.drawText(box.adjusted(kTextMargin, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    // Over the other panes; raising what is on top already would only ask
    // for another paint.
    const QWidget* parent = parentWidget();
    if (parent && !isWindow() && parent->children().last() != this)
        raise();
}
