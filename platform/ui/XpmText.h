// An X pixmap given as its text rows (the icons of the resources), read into an image.
#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace plat {

// The picture of the rows, 32-bit with alpha; a null image when they are not an X pixmap.
QImage ImageOfXpmText(const std::vector<std::string>& rows);

} // namespace plat
