#include "talvern/display/dib4dc.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using Pixels = std::set<std::pair<int32_t, int32_t>>;

Pixels Painted(const CDib4Bitmap& b, uint32_t index)
{
    Pixels out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x)
            if (b.GetPixel(x, y) == index)
                out.insert({x, y});
    return out;
}

TEST(Dib4DC, LinesLeaveTheirEndPointOut)
{
    CDib4Bitmap b;
    b.Create(8, 8);
    b.Clear(15);
    CDib4DC dc(&b);
    dc.SelectPen(3);
    dc.MoveTo(1, 1);
    dc.LineTo(4, 1);
    dc.LineTo(4, 4);
    dc.MoveTo(0, 7);
    dc.LineTo(3, 4);
    EXPECT_EQ(Painted(b, 3), (Pixels{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {0, 7}, {1, 6}, {2, 5}}));
    EXPECT_EQ(dc.GetX(), 3);
    EXPECT_EQ(dc.GetY(), 4);
}

TEST(Dib4DC, LinesAreClippedToTheBitmap)
{
    CDib4Bitmap b;
    b.Create(6, 4);
    CDib4DC dc(&b);
    dc.SelectPen(1);
    dc.MoveTo(-1000000, 2);
    dc.LineTo(1000000, 2);          // across: the whole row
    dc.MoveTo(3, -2000000000);
    dc.LineTo(3, -1);               // wholly above: nothing
    dc.MoveTo(2, 0);
    dc.LineTo(2, 2000000000);       // leaves at the bottom
    Pixels expected;
    for (int32_t x = 0; x < 6; ++x)
        expected.insert({x, 2});
    for (int32_t y = 0; y < 4; ++y)
        expected.insert({2, y});
    EXPECT_EQ(Painted(b, 1), expected);
}

TEST(Dib4DC, FillsFramesAndCopies)
{
    CDib4Bitmap src;
    src.Create(4, 4);
    src.Clear(15);
    CDib4DC sdc(&src);
    sdc.FillRect(1, 1, 3, 3, 7);
    sdc.FillRect(-5, -5, 1, 1, 1);  // clipped to pixel (0, 0)
    EXPECT_EQ(Painted(src, 7), (Pixels{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    EXPECT_EQ(Painted(src, 1), (Pixels{{0, 0}}));

    CDib4Bitmap dst;
    dst.Create(5, 5);
    CDib4DC ddc(&dst);
    ddc.BitBlt(2, 2, 4, 4, src, 1, 1);  // runs past the right and bottom edges
    EXPECT_EQ(Painted(dst, 7), (Pixels{{2, 2}, {3, 2}, {2, 3}, {3, 3}}));
    EXPECT_EQ(Painted(dst, 15).size(), 5u);  // (4,2) (4,3) (2,4) (3,4) (4,4)

    // Overlapping copy inside one bitmap moves the picture intact.
    ddc.BitBlt(1, 1, 4, 4, dst, 2, 2);
    EXPECT_EQ(Painted(dst, 7).count({1, 1}), 1u);
    EXPECT_EQ(Painted(dst, 7).count({2, 2}), 1u);

    CDib4Bitmap frame;
    frame.Create(4, 3);
    CDib4DC fdc(&frame);
    fdc.SelectPen(8);
    fdc.FrameRect(0, 0, 4, 3);
    EXPECT_EQ(Painted(frame, 8).size(), 10u);
    EXPECT_EQ(frame.GetPixel(1, 1), 0u);
}

// A copy between two bitmaps takes every pixel of the rectangle that lies
// in both, whichever half of a byte its columns start on, and nothing else.
TEST(Dib4DC, CopiesBetweenBitmapsPixelForPixel)
{
    CDib4Bitmap src;
    src.Create(9, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 9; ++x)
            src.SetPixel(x, y, static_cast<uint32_t>((x * 5 + y * 3) % 15 + 1));
    struct Case {
        int32_t x, y, width, height, sx, sy;
    };
    const Case cases[] = {
        {0, 0, 9, 4, 0, 0},     // the whole bitmap
        {1, 1, 5, 2, 3, 0},     // odd columns at both ends
        {2, 0, 4, 3, 4, 1},     // even columns at both ends
        {-1, -1, 6, 3, 1, 0},   // beyond the target's left and top
        {5, 2, 6, 6, 1, 1},     // beyond its right and bottom, and the source's
        {0, 0, 5, 4, 6, 0},     // beyond the source's right
        {1, 0, 4, 2, 0, 0},     // columns on different halves of a byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height << " from "
                                        << c.sx << "," << c.sy);
        CDib4Bitmap dst;
        dst.Create(8, 5);
        dst.Clear(0);
        CDib4DC(&dst).BitBlt(c.x, c.y, c.width, c.height, src, c.sx, c.sy);
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const int32_t fx = x - c.x + c.sx, fy = y - c.y + c.sy;
                const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height && fx >= 0 &&
                                    fx < 9 && fy >= 0 && fy < 4;
                ASSERT_EQ(dst.GetPixel(x, y), inside ? src.GetPixel(fx, fy) : 0u) << x << "," << y;
            }
        }
    }
}

TEST(Dib4DC, TextIsWrittenInTheTextColourOnly)
{
    CDib4Bitmap b;
    b.Create(80, 30);
    b.Clear(15);
    CDib4DC dc(&b);
    QFont font("Sans");
    font.setPixelSize(14);
    dc.SelectFont(font);
    dc.SetTextColor(1);
    const int32_t width = dc.TextOut(4, 4, QStringLiteral("A-B"));
    EXPECT_GT(width, 10);
    EXPECT_EQ(width, dc.GetTextWidth(QStringLiteral("A-B")));
    const Pixels red = Painted(b, 1);
    EXPECT_GT(red.size(), 20u);
    for (const auto& [x, y] : red) {
        EXPECT_GE(x, 4);
        EXPECT_LT(x, 4 + width);
        EXPECT_GE(y, 4);
        EXPECT_LT(y, 4 + dc.GetTextHeight());
    }
    // Only text and background: no anti-aliased shades in between.
    EXPECT_EQ(red.size() + Painted(b, 15).size(), 80u * 30u);

    // Text running off the edge is clipped.
    dc.TextOut(70, 20, QStringLiteral("WWW"));
    EXPECT_EQ(Painted(b, 1).size() + Painted(b, 15).size(), 80u * 30u);
}

}  // namespace
