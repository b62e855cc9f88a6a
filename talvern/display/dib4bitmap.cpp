/*
 * Draws into packed rows of pixels and expands them into Qt images for display. Create allocates
 * the memory and hands it to Init, which fixes the geometry the other methods rely on; while the
 * pixel pointer is null they draw nothing, read 0 or give a null image. DrawVLine and DrawHRun use
 * the colour kept by SetColor, whereas Clear and SetPixel get an index with the call. Both image
 * conversions turn indices into colours through DibPaletteColor.
 */
#include "talvern/display/dib4bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>

QRgb DibPaletteColor(uint32_t index)
{
    // The colours a trace can take; every other entry is black, so that a
    // trace colour means the same here as in the menus' colour samples.
    switch (index) {
    case 1:  return qRgb(255, 0, 0);
    case 3:  return qRgb(0, 0, 255);
    case 7:  return qRgb(0, 255, 0);
    case 8:  return qRgb(100, 100, 100);
    case 15: return qRgb(255, 255, 255);
    // Also takes an index of 16 or more, since this function does not reduce it to four bits.
    default: return qRgb(0, 0, 0);
    }
}

void CDib4Bitmap::Create(int32_t width, int32_t height)
{
    // One bad dimension empties both, so the size below cannot be negative and Init gets a null
    // pointer.
    if (width < 1 || height < 1)
        width = height = 0;
    m_createdWidth = width;
    m_createdHeight = height;
    // A width of 5 needs 3 bytes, padded to 4, so 5 x 2 pixels take 8 bytes. The buffer may move
    // here, so a pointer taken from GetBits before this call must not be used after it.
    m_memory.assign(static_cast<size_t>(BytesPerLine(width)) * static_cast<size_t>(height), 0);
    Init(m_memory.empty() ? nullptr : m_memory.data());
}

// Expects bits to be null or to cover m_size bytes. Only the pointer is kept, so that memory must
// outlive the drawing.
void CDib4Bitmap::Init(uint8_t* bits)
{
    m_width = m_createdWidth;
    m_height = m_createdHeight;
    m_bytesPerLine = BytesPerLine(m_width);
    m_size = m_bytesPerLine * m_height;
    m_bits = bits;
}

void CDib4Bitmap::DrawVLine(int32_t x, int32_t y1, int32_t y2)
{
    // Outside columns are dropped rather than written into the next row.
    if (!m_bits || m_height < 1 || x < 0 || x >= m_width)
        return;
    y1 = std::clamp(y1, 0, m_height - 1);
    y2 = std::clamp(y2, 0, m_height - 1);
    // Both end rows are drawn. A reversed span is dropped, unless clamping has put both ends on
    // the same edge row.
    if (y1 > y2)
        return;
    const bool odd = (x & 1) != 0;
    // The OR fills this column's nibble with ones and the AND cuts it down to the colour, leaving
    // the neighbour as it was: colour 5 in an odd column turns 0x3C into 0x3F and then 0x35.
    const uint8_t set = odd ? 0x0F : 0xF0;
    const uint8_t mask = odd ? static_cast<uint8_t>(0xF0 | (m_color & 0x0F))
                             : static_cast<uint8_t>(((m_color & 0x0F) << 4) | 0x0F);
    uint8_t* p = m_bits + static_cast<ptrdiff_t>(y1) * m_bytesPerLine + x / 2;
    for (int32_t y = y1; y <= y2; ++y, p += m_bytesPerLine) {
        *p |= set;
        *p &= mask;
    }
}

void CDib4Bitmap::DrawHRun(int32_t x1, int32_t x2, int32_t y)
{
    if (!m_bits || y < 0 || y >= m_height)
        return;
    const uint8_t both = static_cast<uint8_t>(((m_color & 0x0F) << 4) | (m_color & 0x0F));
    int32_t first = x1 / 2;
    // Counted in bytes, not pixels: x1 = 3 and x2 = 8 give first 1 and count 2, which fills
    // columns 2 to 5.
    int32_t count = (x2 - x1) / 2;
    // The run stays inside its row, whatever the caller passes.
    first = std::max(first, 0);
    count = std::min(count, m_bytesPerLine - first);
    // A start beyond the row makes count negative, which memset would take as a huge size.
    if (count <= 0)
        return;
    std::memset(m_bits + static_cast<ptrdiff_t>(y) * m_bytesPerLine + first, both, static_cast<size_t>(count));
}

void CDib4Bitmap::Clear(uint32_t index)
{
    // Our device-context drawing writes at once, so there is nothing pending
    // that could land after the direct writes.
    if (!m_bits)
        return;
    const uint8_t both = static_cast<uint8_t>(((index & 0x0F) << 4) | (index & 0x0F));
    std::memset(m_bits, both, static_cast<size_t>(m_size));
}

void CDib4Bitmap::SetPixel(int32_t x, int32_t y, uint32_t index)
{
    if (!m_bits || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    uint8_t& b = m_bits[static_cast<ptrdiff_t>(y) * m_bytesPerLine + x / 2];
    if (x & 1)
        b = static_cast<uint8_t>((b & 0xF0) | (index & 0x0F));
    else
        b = static_cast<uint8_t>((b & 0x0F) | ((index & 0x0F) << 4));
}

uint32_t CDib4Bitmap::GetPixel(int32_t x, int32_t y) const
{
    if (!m_bits || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    const uint8_t b = m_bits[static_cast<ptrdiff_t>(y) * m_bytesPerLine + x / 2];
    return (x & 1) ? (b & 0x0F) : (b >> 4);
}

QImage CDib4Bitmap::ToImage() const
{
    if (!m_bits || m_width < 1 || m_height < 1)
        return QImage();
    QImage image(m_width, m_height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (uint32_t i = 0; i < kDibColors; ++i)
        table.append(DibPaletteColor(i));
    image.setColorTable(table);
    for (int32_t y = 0; y < m_height; ++y) {
        const uint8_t* src = m_bits + static_cast<ptrdiff_t>(y) * m_bytesPerLine;
        uchar* dst = image.scanLine(y);
        for (int32_t x = 0; x + 1 < m_width; x += 2, ++src) {
            dst[x] = *src >> 4;
            dst[x + 1] = *src & 0x0F;
        }
        // After the loop src stands on the last byte, whose high nibble is the final column: with
        // width 5 the loop writes columns 0 to 3 and this writes 4.
        if (m_width & 1)
            dst[m_width - 1] = *src >> 4;
    }
    return image;
}

void CDib4Bitmap::ToRgbImage(QImage& image) const
{
    if (!m_bits || m_width < 1 || m_height < 1) {
        image = QImage();
        return;
    }
    if (image.size() != QSize(m_width, m_height) || image.format() != QImage::Format_RGB32)
        image = QImage(m_width, m_height, QImage::Format_RGB32);
    // A byte holds two pixels: its two colours at once.
    static const auto pairs = [] {
        // Built once, on the first call; entry 0x1F holds red, then white.
        std::array<std::array<QRgb, 2>, 256> t{};
        for (uint32_t b = 0; b < 256; ++b)
            t[b] = {DibPaletteColor(b >> 4), DibPaletteColor(b & 0x0F)};
        return t;
    }();
    for (int32_t y = 0; y < m_height; ++y) {
        const uint8_t* src = m_bits + static_cast<ptrdiff_t>(y) * m_bytesPerLine;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        int32_t x = 0;
        for (; x + 1 < m_width; x += 2, ++src)
            std::memcpy(dst + x, pairs[*src].data(), 2 * sizeof(QRgb));
        if (x < m_width)
            dst[x] = pairs[*src][0];
    }
}
