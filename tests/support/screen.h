// The instrument's screen as a person sees it, in the user-interface tests:
// the main window's 640 x 480 with every shown window of the program over it
// where it stands, as the offscreen platform composes them (each window over
// those made before it), and the few looks at its pixels the tests need.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

namespace testscreen {

inline constexpr QRect kScreen{0, 0, 640, 480};
// The soft-key label panel on the screen's right.
inline constexpr QRect kSoftKeyPanel{556, 0, 78, 476};

// The screen now, once the windows have painted.
inline QImage Screen(const QWidget& main)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const QPoint at = main.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), kScreen.width(), kScreen.height()).toImage();
}

// Where `w` stands on the screen of `main`.
inline QRect Place(const QWidget& w, const QWidget& main)
{
    const QPoint at = w.mapToGlobal(QPoint(0, 0)) - main.mapToGlobal(QPoint(0, 0));
    return {at, w.size()};
}

// How many pixels inside `r` differ between two shots.
inline int Differing(const QImage& a, const QImage& b, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

// How many pixels inside `r` have about colour `c`.
inline int PixelsNear(const QImage& shot, const QRect& r, QRgb c, int tolerance = 40)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += std::abs(qRed(p) - qRed(c)) + std::abs(qGreen(p) - qGreen(c)) + std::abs(qBlue(p) - qBlue(c)) <=
                         tolerance
                     ? 1
                     : 0;
        }
    return n;
}

// A caption bar with a text on it: mostly the bar's dark blue, with white
// text pixels.
inline bool HasCaptionText(const QImage& shot, const QRect& bar)
{
    const int area = bar.width() * bar.height();
    return PixelsNear(shot, bar, qRgb(0, 0, 128)) > area / 2 && PixelsNear(shot, bar, qRgb(255, 255, 255)) >= 20;
}

// Kept in the screenshot folder, when the tests name one.
inline void Keep(const QImage& shot, const char* name)
{
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QDir(dir).filePath(name));
}

}  // namespace testscreen
