/*
 * Writes an icon's square X pixmap as a PNG of a requested side, enlarging it first by a whole
 * factor.
 */
#include "platform/ui/IconFiles.h"

#include "platform/ui/XpmText.h"

#include <QImage>

#include <vector>

namespace plat {

namespace {

constexpr int kLargestSide = 1024;

QImage drawnAtSide(const QImage& drawing, int side)
{
    const int ownSide = drawing.width();
    // Ceiling of side / ownSide: a 16-pixel drawing asked for 48 is tripled exactly, for 40
    // tripled to 48 and then smoothed down, and for 8 smoothed down from 16.
    const int factor = (side + ownSide - 1) / ownSide;
    const QImage enlarged = factor == 1 ? drawing
                                        : drawing.scaled(ownSide * factor, ownSide * factor, Qt::IgnoreAspectRatio,
                                                         Qt::FastTransformation);
    if (enlarged.width() == side)
        return enlarged;
    return enlarged.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

BOOL SaveIconPng(const IconResource& icon, int side, const std::string& path)
{
    if (side < 1 || side > kLargestSide)
        return FALSE;
    const QImage drawing = ImageOfXpmText(icon.xpm);
    // Rejecting null images keeps ownSide above zero for the division in drawnAtSide.
    if (drawing.isNull() || drawing.width() != drawing.height())
        return FALSE;
    return drawnAtSide(drawing, side).save(QString::fromStdString(path), "PNG") ? TRUE : FALSE;
}

} // namespace plat
