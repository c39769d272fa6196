// The user-interface thread's message loop. Window messages, timers and socket readiness
// are all delivered by it, one at a time.
#pragma once

#include <functional>
#include <memory>

class QApplication;

namespace plat {

// The process's application object, alive for the scope of this object (create it first in
// main). Without a display (no DISPLAY and no platform chosen) the offscreen platform is used.
class ApplicationScope {
public:
    ApplicationScope(int& argc, char** argv);
    ~ApplicationScope();
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

private:
    std::unique_ptr<QApplication> app_;
};

// Call before ApplicationScope: our own windows are made on Qt's offscreen platform and never
// reach a screen, whatever display there is (a program run where nobody sits at it).
void UseOffscreenWindows();

// Delivers pending messages, waiting for new ones, until done() is true or the deadline
// passes. Returns done()'s last value. Used where a caller must wait for the loop (tests,
// benchmarks, modal waits).
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs);
// Delivers messages for the given time.
void PumpMessagesFor(int milliseconds);

} // namespace plat
