// Saving a window as a PNG from a test: with HV_SCREENSHOT_DIR set, the window is grabbed
// into <dir>/<name>.png; with HV_SCREENSHOT_HOLD_MS also set, it stays up that long,
// announced on stderr, so that a picture of the whole screen can be taken.
#pragma once

#include "platform/ui/Wnd.h"
#include "platform/ui/WidgetAccess.h"
#include "tests/support/EventLoop.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace hvtest {

inline void saveScreenshot(const plat::CWnd& window, const char* name)
{
    const char* dir = std::getenv("HV_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    QWidget* widget = plat::WidgetOfWindow(window.GetSafeHwnd());
    runLoopFor(50);
    widget->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    if (const char* hold = std::getenv("HV_SCREENSHOT_HOLD_MS")) {
        std::fprintf(stderr, "SHOWING %s\n", name);
        runLoopFor(std::atoi(hold));
    }
}

} // namespace hvtest
