/*
 * Reads an X pixmap's text rows into a 32-bit image with alpha. No rows give a null image.
 */
#include "platform/ui/XpmText.h"

namespace plat {

QImage ImageOfXpmText(const std::vector<std::string>& rows)
{
    if (rows.empty())
        return {};
    std::vector<const char*> lines;
    lines.reserve(rows.size());
    for (const std::string& row : rows)
        lines.push_back(row.c_str());
    return QImage(lines.data()).convertToFormat(QImage::Format_ARGB32);
}

} // namespace plat
