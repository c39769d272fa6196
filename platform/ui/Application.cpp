/*
 * Owns the Qt application object for as long as the scope lives, and drives its event loop in
 * bounded waits. When no display is set, the offscreen platform is chosen first.
 */
#include "platform/ui/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <cstdlib>
#include <memory>

namespace plat {

ApplicationScope::ApplicationScope(int& argc, char** argv)
{
    // Offscreen is chosen only when no platform, X display or Wayland display is named, so an
    // explicit choice still wins.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QApplication>(argc, argv);
    // The programs end when their main dialog's modal run returns, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
}

ApplicationScope::~ApplicationScope() = default;

void UseOffscreenWindows()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        // Each wait lasts between 1 and 50 ms, so done() is checked at least that often. For
        // example, 120 ms left waits 50, and 0 left waits 1.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        static_cast<int>(std::max<qint64>(1, std::min<qint64>(deadline.remainingTime(), 50))));
    }
    return true;
}

void PumpMessagesFor(int milliseconds)
{
    PumpMessagesUntil([] { return false; }, milliseconds);
}

} // namespace plat
