/*
 * Builds small symbol images from character pictures: the glyph is found by its character, and its
 * '#' cells are painted in the ink colour on a transparent image returned by value.
 */
#include "talvern/display/otdrsymbols.h"

#include <cstring>

namespace {

constexpr int kSize = 12;

struct Glyph {
    char ch;
    // Each glyph has to supply all twelve rows, because the drawing loop dereferences every
    // pointer. A row with fewer than twelve characters is allowed and leaves its remaining pixels
    // transparent.
    const char* rows[kSize];
};

constexpr Glyph kGlyphs[] = {
    {':', {"............",
           "............",
           "...######...",
           "...#....#...",
           "...#....#...",
           "...#....#...",
           "...#....#...",
           "...#....#...",
           "...#....#...",
           "####....####",
           "............",
           "............"}},
    {';', {"............",
           "............",
           "#..........#",
           "#..........#",
           "#..#....#..#",
           "#.##....##.#",
           "############",
           "#.##....##.#",
           "#..#....#..#",
           "#..........#",
           "#..........#",
           "............"}},
    {'9', {"............",
           "............",
           "............",
           "..##........",
           ".#..#.......",
           "#....#......",
           "#....#.....#",
           "......#....#",
           "......#...#.",
           ".......#.#..",
           "........#...",
           "............"}},
};

}  // namespace

QImage OtdrSymbol(char glyph, QRgb ink)
{
    for (const Glyph& g : kGlyphs) {
        if (g.ch != glyph)
            continue;
        // A new QImage starts with uninitialised pixels, so the fill has to come before the ink.
        QImage image(kSize, kSize, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize && g.rows[y][x] != '\0'; ++x)
                if (g.rows[y][x] == '#')
                    image.setPixel(x, y, ink);
        return image;
    }
    return {};
}
