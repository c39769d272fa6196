// The Qt side of icons. Internal to the user-interface room.
#pragma once

#include "platform/ui/Icon.h"

#include <QIcon>
#include <QPixmap>

namespace plat {

QIcon QIconOf(HICON icon);
QPixmap QPixmapOf(HICON icon, int size = ICON_SIZE);

} // namespace plat
