// Dialog units and pixels. A dialog unit is a quarter of the dialog font's average
// character width horizontally and an eighth of its character height vertically.
#pragma once

#include "platform/ui/DialogTemplate.h"

namespace plat {

// The font's average character width and character height in pixels.
struct DialogBaseUnits {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const DialogBaseUnits&, const DialogBaseUnits&) = default;
};

// Measured from the font the dialog is drawn with: cy is the character height (ascent plus
// descent), cx the width of the 52 letters A-Z a-z averaged the way the dialog manager does
// it, ((width / 26) + 1) / 2.
DialogBaseUnits BaseUnitsOf(const DialogFont& font);

// a * b / c rounded to the nearest integer, halves away from zero; 0 when c is 0.
int MulDiv(int a, int b, int c);

// Horizontal and vertical dialog units to pixels: x * cx / 4 and y * cy / 8, rounded.
int DialogUnitsToPixelsX(int x, DialogBaseUnits units);
int DialogUnitsToPixelsY(int y, DialogBaseUnits units);

} // namespace plat
