// An icon resource written as a PNG file at a given size, for the desktop's icon theme.
// Sides that are whole multiples of the drawing's own are enlarged pixel for pixel, so the
// drawing stays sharp; any other side is the next such enlargement scaled down smoothly.
#pragma once

#include "platform/ui/Resources.h"

#include <string>

namespace plat {

// TRUE when path now holds the icon as a side x side PNG with its transparency. FALSE when the
// icon's text is not a square X pixmap, side is outside 1..1024, or the file cannot be written.
BOOL SaveIconPng(const IconResource& icon, int side, const std::string& path);

} // namespace plat
