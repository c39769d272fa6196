#include "Vistelle/PictureFit.h"

namespace hv::vistelle {

PixelSize fitPicture(std::int32_t width, std::int32_t height, std::int32_t boxWidth, std::int32_t boxHeight)
{
    if (width <= 0 || height <= 0)
        return {};
    const double sx = static_cast<double>(boxWidth) / width;
    const double sy = static_cast<double>(boxHeight) / height;
    if (sy <= sx)
        return {static_cast<std::int32_t>(width * sy), boxHeight};
    return {boxWidth, static_cast<std::int32_t>(height * sx)};
}

} // namespace hv::vistelle
