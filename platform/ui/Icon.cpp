/*
 * Decodes icon resources from X pixmap text on first request and keeps each one, in a process-wide
 * map keyed by id, for the life of the process. Repeated LoadIcon calls for an id therefore return
 * the same handle. QIconOf and QPixmapOf turn a handle back into Qt images.
 */
#include "platform/ui/IconQt.h"

#include "platform/ui/Resources.h"
#include "platform/ui/XpmText.h"

#include <QPixmap>

#include <map>
#include <memory>
#include <vector>

namespace plat {

struct IconHandle {
    QPixmap pixmap;
};

namespace {

std::map<UINT, std::unique_ptr<IconHandle>>& loadedIcons()
{
    static std::map<UINT, std::unique_ptr<IconHandle>> icons;
    return icons;
}

// Reads an X pixmap text; an empty pixmap when the text is not one.
QPixmap pixmapOfXpm(const std::vector<std::string>& rows)
{
    const QImage image = ImageOfXpmText(rows);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

} // namespace

HICON LoadIcon(UINT id)
{
    auto& icons = loadedIcons();
    if (auto it = icons.find(id); it != icons.end())
        return it->second.get();
    // With no resource table, nothing is cached, so a later call can still find the icon.
    const ResourceTable* resources = CurrentResources();
    if (!resources)
        return nullptr;
    for (const IconResource& resource : resources->icons) {
        if (resource.id != id)
            continue;
        QPixmap pixmap = pixmapOfXpm(resource.xpm);
        // A failed decode is not cached either; every later call for that id decodes again.
        if (pixmap.isNull())
            return nullptr;
        auto handle = std::make_unique<IconHandle>(IconHandle{pixmap});
        IconHandle* result = handle.get();
        // The map owns the handle; the unique_ptr keeps the returned pointer valid for as long as
        // the map holds it.
        icons[id] = std::move(handle);
        return result;
    }
    return nullptr;
}

QIcon QIconOf(HICON icon)
{
    return icon ? QIcon(icon->pixmap) : QIcon();
}

QPixmap QPixmapOf(HICON icon, int size)
{
    if (!icon)
        return {};
    // At exactly the requested size the stored pixmap is returned unscaled; otherwise it is scaled
    // to fit a size by size box, keeping its proportions.
    if (icon->pixmap.width() == size && icon->pixmap.height() == size)
        return icon->pixmap;
    return icon->pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace plat
