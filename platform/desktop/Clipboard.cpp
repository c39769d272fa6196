/*
 * Forwards each clipboard call to the active desktop backend, turning its bool result into TRUE or
 * FALSE.
 */
#include "platform/desktop/Clipboard.h"

#include "platform/desktop/DesktopBackend.h"

namespace plat::desk {

void SetClipboardListener(std::function<void(const std::string& utf8)> listener)
{
    desktop().setClipboardListener(std::move(listener));
}

BOOL SetClipboardText(const std::string& utf8)
{
    return desktop().setClipboardText(utf8) ? TRUE : FALSE;
}

void ReleaseClipboard()
{
    desktop().releaseClipboard();
}

} // namespace plat::desk
