#include "talvern/display/dib4bitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The column as a list of palette indices, top row first.
std::vector<uint32_t> Column(const CDib4Bitmap& b, int32_t x)
{
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        out.push_back(b.GetPixel(x, y));
    return out;
}

TEST(Dib4Bitmap, RowsArePaddedToFourBytes)
{
    struct Case { int32_t width; int32_t bytes; };
    const Case cases[] = {{175, 88}, {1, 4}, {8, 4}, {9, 8}, {640, 320}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        CDib4Bitmap b;
        b.Create(c.width, 3);
        EXPECT_EQ(b.GetBytesPerLine(), c.bytes);
        EXPECT_EQ(b.GetSize(), c.bytes * 3);
    }
}

TEST(Dib4Bitmap, PixelsArePackedHighNibbleFirst)
{
    CDib4Bitmap b;
    b.Create(4, 2);
    b.SetPixel(0, 1, 0xA);
    b.SetPixel(1, 1, 0x3);
    b.SetPixel(3, 1, 25);  // only the low four bits count
    EXPECT_EQ(b.GetBits()[b.GetBytesPerLine() + 0], 0xA3);
    EXPECT_EQ(b.GetBits()[b.GetBytesPerLine() + 1], 0x09);
    EXPECT_EQ(b.GetPixel(3, 1), 9u);
}

TEST(Dib4Bitmap, VerticalLineIsClampedToTheRows)
{
    struct Case { int32_t y1, y2; std::vector<uint32_t> column; };
    const Case cases[] = {
        {1, 3, {15, 9, 9, 9, 15}},
        {2, 5, {15, 15, 9, 9, 9}},       // y2 = height: down to the last row
        {-5, 1, {9, 9, 15, 15, 15}},     // starts at row 0
        {3, 1, {15, 15, 15, 15, 15}},    // y1 > y2: nothing
        {-9, -2, {9, 15, 15, 15, 15}},   // both clamp to row 0
        {8, 9, {15, 15, 15, 15, 9}},     // both clamp to the last row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y1 << ".." << c.y2);
        for (int32_t x : {2, 3}) {
            CDib4Bitmap b;
            b.Create(6, 5);
            b.Clear(15);
            b.SetColor(25);  // draws as 9
            b.DrawVLine(x, c.y1, c.y2);
            EXPECT_EQ(Column(b, x), c.column);
            // The other nibble of the byte is untouched.
            EXPECT_EQ(Column(b, x ^ 1), std::vector<uint32_t>(5, 15));
        }
    }
}

TEST(Dib4Bitmap, HorizontalRunFillsWholeBytes)
{
    struct Case { int32_t x1, x2; int32_t first, last; };  // pixels drawn
    const Case cases[] = {
        {2, 8, 2, 7},
        {3, 9, 2, 7},    // an odd start begins one pixel early
        {4, 5, -1, -1},  // less than one byte: nothing
        {0, 100, 0, 7},  // stays inside its row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << ".." << c.x2);
        CDib4Bitmap b;
        b.Create(8, 3);
        b.SetColor(8);
        b.DrawHRun(c.x1, c.x2, 1);
        for (int32_t x = 0; x < 8; ++x) {
            const bool in = x >= c.first && x <= c.last;
            EXPECT_EQ(b.GetPixel(x, 1), in ? 8u : 0u) << x;
            EXPECT_EQ(b.GetPixel(x, 0), 0u);
            EXPECT_EQ(b.GetPixel(x, 2), 0u);
        }
    }
}

TEST(Dib4Bitmap, WritesOutsideTheBitmapAreDropped)
{
    CDib4Bitmap b;
    b.Create(4, 2);
    b.SetColor(7);
    b.DrawVLine(-1, 0, 1);
    b.DrawVLine(4, 0, 1);
    b.DrawHRun(0, 4, 2);
    b.DrawHRun(0, 4, -1);
    b.SetPixel(4, 0, 7);
    for (int32_t i = 0; i < b.GetSize(); ++i)
        EXPECT_EQ(b.GetBits()[i], 0) << i;
    CDib4Bitmap empty;
    empty.Create(0, 0);
    empty.Clear(3);
    empty.DrawVLine(0, 0, 4);
    EXPECT_TRUE(empty.ToImage().isNull());
}

TEST(Dib4Bitmap, ImageShowsThePaletteColours)
{
    CDib4Bitmap b;
    b.Create(5, 2);
    b.Clear(15);
    b.SetPixel(0, 0, 1);
    b.SetPixel(1, 0, 3);
    b.SetPixel(2, 0, 7);
    b.SetPixel(3, 0, 8);
    b.SetPixel(4, 1, 0);
    const QImage image = b.ToImage();
    ASSERT_EQ(image.size(), QSize(5, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(2, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(3, 0), qRgb(100, 100, 100));
    EXPECT_EQ(image.pixel(4, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(4, 1), qRgb(0, 0, 0));
    // The screen's 32-bit picture shows the same, its last odd column too.
    QImage rgb;
    b.ToRgbImage(rgb);
    ASSERT_EQ(rgb.size(), image.size());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(rgb.pixel(x, y), image.pixel(x, y)) << x << "," << y;
}

}  // namespace
