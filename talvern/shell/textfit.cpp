/*
 * Finds the largest pixel size at which a text fits, by stepping down one pixel at a time and
 * asking a caller's test or measuring the line's width.
 */
#include "talvern/shell/textfit.h"

#include <QFontInfo>
#include <QFontMetrics>

QFont FittingFont(const QFont& base, int largest, int smallest, const std::function<bool(const QFont&)>& fits)
{
    QFont f = base;
    for (int size = largest; size >= smallest; --size) {
        f.setPixelSize(size);
        if (fits(f))
            break;
    }
    return f;
}

bool FitsOneLine(const QFont& font, const QString& text, int width)
{
    return QFontMetrics(font).horizontalAdvance(text) <= width;
}

QFont OneLineFont(const QFont& base, const QString& text, int width, int smallest)
{
    // pixelSize() is -1 for a font set in points, so the resolved size is used.
    const int own = base.pixelSize() > 0 ? base.pixelSize() : QFontInfo(base).pixelSize();
    if (FitsOneLine(base, text, width))
        return base;
    // The font's own size has just failed, so the search starts one below.
    return FittingFont(base, own - 1, smallest, [&](const QFont& f) { return FitsOneLine(f, text, width); });
}
