/*
 * Draws lines, rectangles, copies and text into the currently selected CDib4Bitmap. LineTo starts
 * where MoveTo or the previous LineTo left the position, and FrameRect is built from these two.
 * Pixels go through the bitmap's bounds-checked SetPixel, except in CopyRows, which BitBlt uses to
 * move whole bytes between two different bitmaps. With no bitmap selected nothing is drawn, though
 * LineTo still moves the position and TextOut still returns the text's width.
 */
#include "talvern/display/dib4dc.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <cstdlib>

// Null is accepted and turns drawing off. The bitmap is not owned, so it must stay alive while
// selected; the returned one lets the caller put it back.
CDib4Bitmap* CDib4DC::SelectBitmap(CDib4Bitmap* bitmap)
{
    CDib4Bitmap* old = m_bitmap;
    m_bitmap = bitmap;
    return old;
}

uint32_t CDib4DC::SelectPen(uint32_t index)
{
    const uint32_t old = m_pen;
    m_pen = index & 0x0F;
    return old;
}

void CDib4DC::MoveTo(int32_t x, int32_t y)
{
    m_x = x;
    m_y = y;
}

void CDib4DC::LineTo(int32_t x, int32_t y)
{
    // The position moves before any early return, so a chain of lines stays connected even when
    // one of them draws nothing.
    const int64_t x0 = m_x, y0 = m_y;
    m_x = x;
    m_y = y;
    if (!m_bitmap)
        return;
    const int64_t dx = int64_t{x} - x0, dy = int64_t{y} - y0;
    if (dx == 0 && dy == 0)
        return;
    // One pixel per step along the longer axis, the other rounded, the end
    // point left out. Only the steps inside the bitmap along that axis are
    // walked, so a line from far outside costs no more than a short one.
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // At least 1 here, because a zero-length line has already returned, so the division by 2 *
    // steps is defined.
    const int64_t steps = xMajor ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    const int64_t major0 = xMajor ? x0 : y0;
    const int64_t minor0 = xMajor ? y0 : x0;
    const int64_t minorDelta = xMajor ? dy : dx;
    const int64_t sign = (xMajor ? dx : dy) > 0 ? 1 : -1;
    const int64_t limit = xMajor ? m_bitmap->GetWidth() : m_bitmap->GetHeight();
    // Keeps the steps whose major coordinate lies in 0 to limit - 1: starting at x = -1000 and
    // going right, first becomes 1000. If none qualifies, last falls below first and the loop does
    // not run.
    int64_t first = 0, last = steps - 1;
    if (sign > 0) {
        first = std::max<int64_t>(first, -major0);
        last = std::min<int64_t>(last, limit - 1 - major0);
    } else {
        first = std::max<int64_t>(first, major0 - (limit - 1));
        last = std::min<int64_t>(last, major0);
    }
    for (int64_t i = first; i <= last; ++i) {
        // Computes floor(i * minorDelta / steps + 1/2) in whole numbers. From (0,0) to (4,2) the
        // offsets are 0, 1, 1, 2, giving (0,0), (1,1), (2,1) and (3,2). The 128-bit type holds the
        // product of two values that may each need 33 bits.
        const __int128 num = static_cast<__int128>(2) * i * minorDelta + steps;
        const __int128 den = static_cast<__int128>(2) * steps;
        __int128 q = num / den;
        // Division truncates towards zero, so a negative quotient needs this step: -4 / 8 gives 0
        // but must become -1, or lines running up or left would round differently.
        if ((num % den != 0) && ((num < 0) != (den < 0)))
            --q;  // floor
        const int64_t major = major0 + sign * i;
        const int64_t minor = minor0 + static_cast<int64_t>(q);
        const int64_t px = xMajor ? major : minor, py = xMajor ? minor : major;
        // Only the major axis was limited above, so the minor one may still lie outside; a
        // negative value becomes -1, which SetPixel drops.
        m_bitmap->SetPixel(static_cast<int32_t>(std::clamp<int64_t>(px, -1, INT32_MAX)),
                           static_cast<int32_t>(std::clamp<int64_t>(py, -1, INT32_MAX)), m_pen);
    }
}

void CDib4DC::SetPixel(int32_t x, int32_t y, uint32_t index)
{
    if (m_bitmap)
        m_bitmap->SetPixel(x, y, index);
}

void CDib4DC::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t index)
{
    if (!m_bitmap)
        return;
    // Clipping first keeps the loops within the bitmap for an oversized rectangle. Right and
    // bottom are exclusive, so an empty or reversed rectangle fills nothing.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, m_bitmap->GetWidth());
    bottom = std::min(bottom, m_bitmap->GetHeight());
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            m_bitmap->SetPixel(x, y, index);
}

void CDib4DC::FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (right <= left || bottom <= top)
        return;
    // Each side leaves out its end point and the next side starts on it, so the corners join. For
    // 0, 0, 4, 3 the corners are (0,0), (3,0), (3,2) and (0,2), and the position ends at the top
    // left.
    MoveTo(left, top);
    LineTo(right - 1, top);
    LineTo(right - 1, bottom - 1);
    LineTo(left, bottom - 1);
    LineTo(left, top);
}

void CDib4DC::BitBlt(int32_t x, int32_t y, int32_t width, int32_t height, const CDib4Bitmap& source, int32_t sx,
                     int32_t sy)
{
    if (!m_bitmap)
        return;
    // Whole bytes can be copied only if source and target columns share the same nibble. A copy
    // within one bitmap stays on the slow path, whose direction can be chosen.
    if (&source != m_bitmap && (x & 1) == (sx & 1)) {
        CopyRows(x, y, width, height, source, sx, sy);
        return;
    }
    const bool sameRows = &source == m_bitmap && sy < y;
    for (int32_t j = 0; j < height; ++j) {
        // Overlapping copies within one bitmap run away from the overlap.
        const int32_t row = sameRows ? height - 1 - j : j;
        const int32_t ty = y + row, syy = sy + row;
        if (ty < 0 || ty >= m_bitmap->GetHeight() || syy < 0 || syy >= source.GetHeight())
            continue;
        // Moving columns 0 to 3 one to the right must write column 4 first; going forwards, column
        // 0 would be repeated across the rest.
        const bool backwards = &source == m_bitmap && sx < x;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t col = backwards ? width - 1 - i : i;
            const int32_t tx = x + col, sxx = sx + col;
            if (tx < 0 || tx >= m_bitmap->GetWidth() || sxx < 0 || sxx >= source.GetWidth())
                continue;
            m_bitmap->SetPixel(tx, ty, source.GetPixel(sxx, syy));
        }
    }
}

// Expects two different bitmaps, as memcpy must not overlap, and x and sx both even or both odd.
void CDib4DC::CopyRows(int32_t x, int32_t y, int32_t width, int32_t height, const CDib4Bitmap& source, int32_t sx,
                       int32_t sy)
{
    // The part of the rectangle that lies inside both bitmaps.
    const int32_t from = std::max({0, -x, -sx});
    const int32_t to = std::min({width, m_bitmap->GetWidth() - x, source.GetWidth() - sx});
    const int32_t top = std::max({0, -y, -sy});
    const int32_t bottom = std::min({height, m_bitmap->GetHeight() - y, source.GetHeight() - sy});
    if (from >= to || top >= bottom || !source.GetBits() || !m_bitmap->GetBits())
        return;
    // Both start on the same half of a byte: whole bytes copy as they are,
    // with a lone pixel at either end done on its own.
    const int32_t first = x + from, last = x + to;   // target columns [first, last)
    // Even, by the matching parity, so a column and its source column sit in the same half of
    // their bytes.
    const int32_t shift = sx - x;
    for (int32_t row = top; row < bottom; ++row) {
        const int32_t ty = y + row, syy = sy + row;
        int32_t a = first, b = last;
        // A lone end pixel shares its byte with a column outside the rectangle, which a byte copy
        // would overwrite. Columns 3 to 8 copy 3 alone, then two bytes for 4 to 7, then 8 alone.
        if (a & 1) {
            m_bitmap->SetPixel(a, ty, source.GetPixel(a + shift, syy));
            ++a;
        }
        if (b > a && (b & 1)) {
            --b;
            m_bitmap->SetPixel(b, ty, source.GetPixel(b + shift, syy));
        }
        if (b > a)
            std::memcpy(m_bitmap->GetBits() + static_cast<ptrdiff_t>(ty) * m_bitmap->GetBytesPerLine() + a / 2,
                        source.GetBits() + static_cast<ptrdiff_t>(syy) * source.GetBytesPerLine() + (a + shift) / 2,
                        static_cast<size_t>((b - a) / 2));
    }
}

int32_t CDib4DC::GetTextWidth(const QString& text) const
{
    return QFontMetrics(m_font).horizontalAdvance(text);
}

int32_t CDib4DC::GetTextHeight() const
{
    return QFontMetrics(m_font).height();
}

// Here y is the top of the text, not its baseline. Uncovered pixels keep what was there, and the
// returned advance tells where following text can start.
int32_t CDib4DC::TextOut(int32_t x, int32_t y, const QString& text)
{
    const QFontMetrics metrics(m_font);
    const int32_t width = metrics.horizontalAdvance(text);
    const int32_t height = metrics.height();
    if (!m_bitmap || width <= 0 || height <= 0)
        return std::max(width, 0);
    // Qt's font engine draws the glyphs into a coverage mask; the covered
    // pixels take the text colour, as a 16-colour screen shows text.
    QImage mask(width, height, QImage::Format_Grayscale8);
    mask.fill(0);
    {
        // The inner block ends the painter before the mask is read.
        QPainter painter(&mask);
        painter.setFont(m_font);
        painter.setPen(Qt::white);
        painter.drawText(0, metrics.ascent(), text);
    }
    for (int32_t j = 0; j < height; ++j) {
        const uchar* line = mask.constScanLine(j);
        for (int32_t i = 0; i < width; ++i)
            if (line[i] >= 128)
                m_bitmap->SetPixel(x + i, y + j, m_textColor);
    }
    return width;
}
