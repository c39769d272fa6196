/*
 * Keeps one process-wide main-window pointer, null until SetMainWindow sets it.
 */
#include "platform/ui/MainWindow.h"

namespace plat {

namespace {
CWnd*& mainWindow()
{
    static CWnd* window = nullptr;
    return window;
}
} // namespace

void SetMainWindow(CWnd* window)
{
    mainWindow() = window;
}

CWnd* AfxGetMainWnd()
{
    return mainWindow();
}

} // namespace plat
