// The Qt font that stands for a dialog template's font. Platform-internal.
#pragma once

#include "platform/ui/DialogTemplate.h"

#include <QFont>

namespace plat {

// The desktop's sans-serif font (its condensed face where there is one) with a Japanese
// fallback, at the template's size in points turned into pixels at 96 dots an inch (8 pt is
// 11 pixels, 9 pt is 12).
QFont QFontForDialog(const DialogFont& font);

// The font's pixel height for a size in points at 96 dots an inch.
int PixelSizeForPoints(int pointSize);

} // namespace plat
