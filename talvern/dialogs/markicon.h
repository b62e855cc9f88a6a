// The mark of the knob-driven configuration dialogs (icon 151): an arrow of
// 10 x 19 pixels that points right at the row the knob acts on.
#pragma once

#include <QPixmap>

inline constexpr int kMarkIconWidth = 10;
inline constexpr int kMarkIconHeight = 19;

QPixmap LoadMarkIcon();
