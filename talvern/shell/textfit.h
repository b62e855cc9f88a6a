// Texts fitted to the room a pane gives them: the pane's font, or a smaller
// one where the text would not fit, down to a size still legible on the
// instrument's screen, so that a long phrase (a translation's, a process's
// message) loses none of its letters.
#pragma once

#include <QFont>
#include <QString>

#include <functional>

// Below this pixel size the screen's letters no longer read.
inline constexpr int kSmallestLegiblePixels = 8;

// `base` at `largest` pixels, or at the first smaller size down to
// `smallest` at which `fits` holds; at `smallest` when none does.
QFont FittingFont(const QFont& base, int largest, int smallest, const std::function<bool(const QFont&)>& fits);
// `base` at its own size or smaller, so that `text` fits `width` pixels on
// one line.
QFont OneLineFont(const QFont& base, const QString& text, int width, int smallest = kSmallestLegiblePixels);
// Whether `text` fits `width` pixels on one line in `font`.
bool FitsOneLine(const QFont& font, const QString& text, int width);
