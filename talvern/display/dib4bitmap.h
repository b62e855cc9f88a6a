// A 4-bit palette-indexed off-screen bitmap whose pixel memory the drawing
// code writes directly: two pixels per byte, the even column in the high
// nibble, rows top first and padded to 4 bytes.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

// The 16-entry colour table of the trace images: 0 black, 1 red, 3 blue,
// 7 green, 8 grey, 15 white, every other entry black. Traces use those six;
// the grid is 8 and the background 15.
inline constexpr int kDibColors = 16;
QRgb DibPaletteColor(uint32_t index);

class CDib4Bitmap {
public:
    CDib4Bitmap() = default;
    virtual ~CDib4Bitmap() = default;
    CDib4Bitmap(const CDib4Bitmap&) = delete;
    CDib4Bitmap& operator=(const CDib4Bitmap&) = delete;

    // Makes the pixel memory for width x height pixels (zeroed: colour 0)
    // and sets the bitmap up over it. A size below 1 makes an empty bitmap.
    void Create(int32_t width, int32_t height);
    // Takes the geometry of the created bitmap and keeps the pixel pointer.
    void Init(uint8_t* bits);

    void SetColor(uint32_t index) { m_color = index; }
    uint32_t GetColor() const { return m_color; }

    // Rows are clamped to the bitmap; x must lie inside it.
    void DrawVLine(int32_t x, int32_t y1, int32_t y2);
    // (x2 - x1) / 2 whole bytes of row y from byte x1 / 2; y must lie inside.
    void DrawHRun(int32_t x1, int32_t x2, int32_t y);
    void Clear(uint32_t index);

    // One pixel, bounds checked: outside pixels are not written, read as 0.
    void SetPixel(int32_t x, int32_t y, uint32_t index);
    uint32_t GetPixel(int32_t x, int32_t y) const;

    uint8_t* GetBits() const { return m_bits; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetBytesPerLine() const { return m_bytesPerLine; }
    int32_t GetSize() const { return m_size; }

    // The picture: an 8-bit indexed image with the colour table.
    QImage ToImage() const;
    // The same picture in 32-bit colour, as the screen takes it without a
    // conversion, into `image` (kept from the last time when its size fits).
    void ToRgbImage(QImage& image) const;

    static int32_t BytesPerLine(int32_t width) { return ((width + 1) / 2 + 3) / 4 * 4; }

private:
    std::vector<uint8_t> m_memory;   // the pixel memory Create made
    int32_t m_createdWidth = 0;
    int32_t m_createdHeight = 0;

    uint8_t* m_bits = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bytesPerLine = 0;
    int32_t m_size = 0;
    uint32_t m_color = 0;
};
