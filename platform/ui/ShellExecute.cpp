/*
 * Opens a file or address with the desktop's default handler, or hands it to a test hook instead;
 * only the "open" verb (or a null verb) and a non-empty file are accepted, anything else fails
 * with SE_ERR_NOASSOC.
 */
#include "platform/ui/ShellExecute.h"

#include "platform/ui/WindowMessages.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstring>

namespace plat {

namespace {

ShellExecuteHook& hook()
{
    static ShellExecuteHook current;
    return current;
}

} // namespace

INT_PTR ShellExecuteW(HWND, const char* verb, const char* file, const char*, const char*, int)
{
    const std::string action = verb ? verb : "open";
    if (action != "open" || !file || !*file)
        return SE_ERR_NOASSOC;
    if (hook())
        return hook()(action, file) ? 42 : SE_ERR_NOASSOC;
    // fromUserInput also accepts a bare local path or a host name, not only a full URL.
    const QUrl url = QUrl::fromUserInput(QString::fromUtf8(file));
    if (!url.isValid())
        return SE_ERR_NOASSOC;
    return QDesktopServices::openUrl(url) ? 42 : SE_ERR_NOASSOC;
}

void SetShellExecuteHook(ShellExecuteHook newHook)
{
    hook() = std::move(newHook);
}

} // namespace plat
