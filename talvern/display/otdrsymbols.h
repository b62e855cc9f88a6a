// The instrument's symbol glyphs, drawn by us as small pictures: ':' the
// pulse width (a rectangular pulse), ';' the resolution (two bars with an
// arrow between them), '9' the wavelength (one period of a wave). The
// parameter bar and the trace list's file-information pane show them in
// front of their values.
#pragma once

#include <QImage>
#include <QRgb>

// The glyph in `ink` on a transparent ground, 12 x 12 pixels; a null image
// for a character that has no symbol.
QImage OtdrSymbol(char glyph, QRgb ink = qRgb(0, 0, 0));
