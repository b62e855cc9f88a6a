// The device-context drawing done on the 4-bit bitmaps: lines with a pen,
// pixels, filled rectangles, copies between bitmaps and text. Everything is
// written as palette indices into the selected bitmap's own memory, clipped
// to the bitmap.
#pragma once

#include "talvern/display/dib4bitmap.h"

#include <QFont>
#include <QString>

#include <cstdint>

class CDib4DC {
public:
    CDib4DC() = default;
    explicit CDib4DC(CDib4Bitmap* bitmap) : m_bitmap(bitmap) {}

    // Returns the bitmap selected before.
    CDib4Bitmap* SelectBitmap(CDib4Bitmap* bitmap);
    CDib4Bitmap* GetBitmap() const { return m_bitmap; }

    // The pen: a palette index, width 1. Returns the previous pen colour.
    uint32_t SelectPen(uint32_t index);
    uint32_t GetPen() const { return m_pen; }
    void SelectStockBlackPen() { m_pen = 0; }

    void MoveTo(int32_t x, int32_t y);
    // Line from the current position to (x, y), the end point excluded as
    // on the instrument's screen driver; the end becomes the position.
    void LineTo(int32_t x, int32_t y);
    int32_t GetX() const { return m_x; }
    int32_t GetY() const { return m_y; }

    void SetPixel(int32_t x, int32_t y, uint32_t index);
    // Fills left..right-1 x top..bottom-1.
    void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t index);
    // Outline of left..right-1 x top..bottom-1 in the pen.
    void FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Copies width x height pixels from (sx, sy) of the source to (x, y).
    void BitBlt(int32_t x, int32_t y, int32_t width, int32_t height, const CDib4Bitmap& source, int32_t sx,
                int32_t sy);

    void SelectFont(const QFont& font) { m_font = font; }
    const QFont& GetFont() const { return m_font; }
    void SetTextColor(uint32_t index) { m_textColor = index; }
    // Text with its top-left corner at (x, y), in the text colour, no
    // background. Returns the width it took in pixels.
    int32_t TextOut(int32_t x, int32_t y, const QString& text);
    int32_t GetTextWidth(const QString& text) const;
    int32_t GetTextHeight() const;

private:
    // BitBlt between two bitmaps whose columns start on the same half of a
    // byte: row by row in whole bytes.
    void CopyRows(int32_t x, int32_t y, int32_t width, int32_t height, const CDib4Bitmap& source, int32_t sx,
                  int32_t sy);

    CDib4Bitmap* m_bitmap = nullptr;
    uint32_t m_pen = 0;
    uint32_t m_textColor = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    QFont m_font;
};
