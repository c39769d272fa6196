// The X display backend: events, and change tracking with the DAMAGE extension. Each window
// asked about gets a damage object on its frame (the root for the desktop); each damage
// event moves the window's last change to a new tick of the change clock.
#include "platform/desktop/X11Desktop.h"

#include <QObject>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace plat::desk {

void X11Desktop::drainQueuedEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c_)) {
        handleEvent(event);
        std::free(event);
    }
}

void X11Desktop::pumpEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        handleEvent(event);
        std::free(event);
    }
}

// Everything the display did before this call has been seen when it returns.
void X11Desktop::syncEvents()
{
    roundTrip();
    pumpEvents();
}

void X11Desktop::handleEvent(xcb_generic_event_t* event)
{
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == 0)
        return;   // an error of a request whose result we do not look at
    if (type == XCB_MAPPING_NOTIFY) {
        if (keySymbols_)
            xcb_refresh_keyboard_mapping(keySymbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        return;
    }
    if (hasDamage_ && type == damageEventBase_ + XCB_DAMAGE_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        ++clock_;
        for (auto& [window, tracker] : trackers_) {
            if (tracker.damage != notify->damage)
                continue;
            tracker.lastChange = clock_;
            if (listener_ && std::find(pendingNotifications_.begin(), pendingNotifications_.end(), window) ==
                                 pendingNotifications_.end())
                pendingNotifications_.push_back(window);
        }
        // Repaired at once, so that the next drawing reports again.
        xcb_damage_subtract(c_, notify->damage, XCB_NONE, XCB_NONE);
        if (listener_ && eventContext_ && !deliveryScheduled_ && !pendingNotifications_.empty()) {
            deliveryScheduled_ = true;
            QTimer::singleShot(0, eventContext_.get(), [this] { deliverNotifications(); });
        }
    }
}

void X11Desktop::deliverNotifications()
{
    deliveryScheduled_ = false;
    std::vector<xcb_window_t> windows;
    windows.swap(pendingNotifications_);
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    for (xcb_window_t window : windows)
        if (listener_)
            listener_(handleFromValue(window));
}

void X11Desktop::setChangeListener(std::function<void(HWND)> listener)
{
    listener_ = std::move(listener);
    pendingNotifications_.clear();
}

// Starts watching a window (its frame) unless it is watched already. False when it cannot be.
bool X11Desktop::watch(xcb_window_t window)
{
    if (!hasDamage_)
        return false;
    const xcb_drawable_t drawable = window == root_ ? root_ : topLevelOf(window);
    if (drawable == XCB_NONE)
        return false;
    const auto it = trackers_.find(window);
    if (it != trackers_.end()) {
        if (it->second.drawable == drawable)
            return true;
        xcb_damage_destroy(c_, it->second.damage);   // the window has a new frame
        trackers_.erase(it);
    }
    const xcb_damage_damage_t damage = xcb_generate_id(c_);
    xcb_generic_error_t* error =
        xcb_request_check(c_, xcb_damage_create_checked(c_, damage, drawable, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
    if (error) {
        std::free(error);
        return false;
    }
    trackers_[window] = Tracker{damage, drawable, ++clock_};
    return true;
}

ChangeStamp X11Desktop::changeStamp()
{
    if (hasDamage_)
        syncEvents();
    return clock_;
}

bool X11Desktop::changedSince(HWND hwnd, ChangeStamp stamp)
{
    const xcb_window_t window = id(hwnd);
    if (!hasDamage_)
        return true;
    if (!isWindow(hwnd)) {
        trackers_.erase(window);   // the display destroyed its damage object with it
        return true;
    }
    syncEvents();
    const auto it = trackers_.find(window);
    const xcb_drawable_t drawable = window == root_ ? root_ : topLevelOf(window);
    if (it != trackers_.end() && it->second.drawable == drawable)
        return it->second.lastChange > stamp;
    watch(window);
    return true;
}

void X11Desktop::waitForPaint(xcb_window_t window, ChangeStamp since, int quietMs, int firstWithinMs, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto changeOf = [&] {
        const auto it = trackers_.find(window);
        return it == trackers_.end() ? ChangeStamp{0} : it->second.lastChange;
    };
    if (!hasDamage_ || trackers_.find(window) == trackers_.end()) {
        // Nothing tells when the window is drawn: give it a moment.
        const auto until = start + std::chrono::milliseconds(std::min(firstWithinMs, 100));
        while (Clock::now() < until) {
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&fd, 1, 5);
            pumpEvents();
        }
        return;
    }
    ChangeStamp seen = changeOf();
    auto lastChange = start;
    flush();
    while (true) {
        const auto now = Clock::now();
        const ChangeStamp current = changeOf();
        if (current != seen) {
            seen = current;
            lastChange = now;
        }
        const bool drawn = current > since;
        if (now - start >= std::chrono::milliseconds(timeoutMs) ||
            (!drawn && now - start >= std::chrono::milliseconds(firstWithinMs)) ||
            (drawn && now - lastChange >= std::chrono::milliseconds(quietMs)))
            return;
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        poll(&fd, 1, 2);
        pumpEvents();
    }
}

} // namespace plat::desk
