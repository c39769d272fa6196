// The X display backend: events, and change tracking with the DAMAGE extension. Each window
// asked about gets a damage object on its frame (the root for the desktop) that reports the
// rectangle of every drawing; each report moves the window's last change to a new tick of
// the change clock and logs the rectangle with that tick. What is kept for a window is given
// back here when the window goes or is no longer used.
#include "platform/desktop/X11Desktop.h"

#include <xcb/composite.h>
#include <xcb/randr.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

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
    connectionAlive();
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
    if (clipboardEvent(event))
        return;
    if (type == XCB_DESTROY_NOTIFY) {
        windowDestroyed(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        return;
    }
    if (type == XCB_UNMAP_NOTIFY) {
        frameUnmapped(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
        return;
    }
    if (hasRandrEvents_ &&
        (type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEventBase_ + XCB_RANDR_NOTIFY)) {
        rootSizeStale_ = true;
        return;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        keyboardMappingChanged(reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        return;
    }
    if (hasDamage_ && type == damageEventBase_ + XCB_DAMAGE_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        ++clock_;
        const RECT area{notify->area.x, notify->area.y, notify->area.x + notify->area.width,
                        notify->area.y + notify->area.height};
        for (auto& [window, tracker] : trackers_) {
            if (tracker.damage != notify->damage)
                continue;
            tracker.lastChange = clock_;
            tracker.areas.add(clock_, area);
            if (listener_ && std::find(pendingNotifications_.begin(), pendingNotifications_.end(), window) ==
                                 pendingNotifications_.end())
                pendingNotifications_.push_back(window);
        }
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
    const auto now = std::chrono::steady_clock::now();
    const auto it = trackers_.find(window);
    if (it != trackers_.end()) {
        if (it->second.drawable == drawable) {
            it->second.lastUsed = now;
            return true;
        }
        const xcb_drawable_t oldFrame = it->second.drawable;
        xcb_damage_destroy(c_, it->second.damage);   // the window has a new frame
        trackers_.erase(it);
        unfollowFrameIfUnused(oldFrame);
    }
    const xcb_damage_damage_t damage = xcb_generate_id(c_);
    // Raw rectangles: every drawing is reported with its own rectangle, and nothing has to be
    // repaired (a repair racing with drawings could lose the rectangle of one).
    xcb_generic_error_t* error =
        xcb_request_check(c_, xcb_damage_create_checked(c_, damage, drawable, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
    if (error) {
        std::free(error);
        return false;
    }
    const ChangeStamp start = ++clock_;
    trackers_[window] = Tracker{damage, drawable, start, now, ChangeLog(start)};
    followFrame(drawable);
    return true;
}

void X11Desktop::followFrame(xcb_window_t frame)
{
    if (frame == root_)
        return;
    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(c_, frame, XCB_CW_EVENT_MASK, mask);
}

// Stops the frame's events once nothing is kept for it.
void X11Desktop::unfollowFrameIfUnused(xcb_window_t frame)
{
    if (frame == root_ || redirected_.count(frame) || hidden_.count(frame))
        return;
    for (const auto& [window, tracker] : trackers_)
        if (tracker.drawable == frame)
            return;
    for (const auto& [window, iconifying] : iconifying_)
        if (iconifying.frame == frame)
            return;
    const std::uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
    xcb_change_window_attributes(c_, frame, XCB_CW_EVENT_MASK, none);
}

// The display has dropped the window's redirection and the damage objects on it; what we
// kept for it goes too, and so does what we kept for the client windows it framed.
void X11Desktop::windowDestroyed(xcb_window_t window)
{
    for (auto it = trackers_.begin(); it != trackers_.end();) {
        if (it->second.drawable == window) {
            layered_.erase(it->first);
            iconifying_.erase(it->first);
            it = trackers_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = iconifying_.begin(); it != iconifying_.end();)
        it = it->second.frame == window ? iconifying_.erase(it) : std::next(it);
    redirected_.erase(window);
    hidden_.erase(window);
    forgetWindow(window);
}

void X11Desktop::forgetWindow(xcb_window_t window)
{
    const auto it = trackers_.find(window);
    if (it != trackers_.end()) {
        // Gone with its drawable, or (a client gone from a frame that is still there) by this.
        xcb_damage_destroy(c_, it->second.damage);
        const xcb_drawable_t frame = it->second.drawable;
        trackers_.erase(it);
        unfollowFrameIfUnused(frame);
    }
    layered_.erase(window);
    iconifying_.erase(window);
    pendingNotifications_.erase(std::remove(pendingNotifications_.begin(), pendingNotifications_.end(), window),
                                pendingNotifications_.end());
}

void X11Desktop::releaseIdleResources(std::chrono::milliseconds idleFor)
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<xcb_window_t> frames;
    for (auto it = trackers_.begin(); it != trackers_.end();) {
        if (now - it->second.lastUsed < idleFor) {
            ++it;
            continue;
        }
        xcb_damage_destroy(c_, it->second.damage);
        frames.push_back(it->second.drawable);
        it = trackers_.erase(it);
    }
    for (auto it = redirected_.begin(); it != redirected_.end();) {
        if (now - it->second.lastUsed < idleFor) {
            ++it;
            continue;
        }
        if (it->second.ours)
            xcb_composite_unredirect_window(c_, it->first, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        frames.push_back(it->first);
        it = redirected_.erase(it);
    }
    for (xcb_window_t frame : frames)
        unfollowFrameIfUnused(frame);
    // Layering asked for a window that is gone (asked for all at once).
    std::vector<std::pair<xcb_window_t, xcb_get_window_attributes_cookie_t>> asked;
    for (const auto& [window, layering] : layered_)
        asked.emplace_back(window, xcb_get_window_attributes(c_, window));
    for (const auto& [window, cookie] : asked)
        if (!take(xcb_get_window_attributes_reply(c_, cookie, nullptr)))
            layered_.erase(window);
    if (!frames.empty())
        flush();
}

X11Desktop::ResourceCounts X11Desktop::resourceCounts() const
{
    return ResourceCounts{trackers_.size(), redirected_.size(), hidden_.size(), layered_.size()};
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
        forgetWindow(window);
        return true;
    }
    syncEvents();
    const auto it = trackers_.find(window);
    const xcb_drawable_t drawable = window == root_ ? root_ : topLevelOf(window);
    if (it != trackers_.end() && it->second.drawable == drawable) {
        it->second.lastUsed = std::chrono::steady_clock::now();
        return it->second.lastChange > stamp;
    }
    watch(window);
    return true;
}

bool X11Desktop::changedAreasSince(HWND hwnd, ChangeStamp stamp, std::vector<RECT>& areas)
{
    areas.clear();
    if (!hasDamage_ || !isWindow(hwnd))
        return false;
    const xcb_window_t window = id(hwnd);
    syncEvents();
    const auto it = trackers_.find(window);
    if (window == root_) {
        // The root's areas are the screen's: its drawable coordinates are the capture's.
        return it != trackers_.end() && it->second.areas.since(stamp, areas);
    }
    CaptureGeometry geometry;
    if (it == trackers_.end() || !captureGeometry(window, geometry) || it->second.drawable != geometry.frame)
        return false;
    // Only a redirected frame is read from pixels of its own; read from the screen, the
    // window would also show what other windows draw over it.
    if (!redirected_.count(geometry.frame) && !hidden_.count(geometry.frame))
        return false;
    it->second.lastUsed = std::chrono::steady_clock::now();
    if (!it->second.areas.since(stamp, areas))
        return false;
    // From inside the frame's border to the captured area's corner.
    const LONG dx = geometry.frameOuter.left + geometry.frameBorder - geometry.area.left;
    const LONG dy = geometry.frameOuter.top + geometry.frameBorder - geometry.area.top;
    for (RECT& r : areas)
        r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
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
        const auto until = waitDeadline(std::min(firstWithinMs, 100));
        while (!waitOver(until))
            pause(5);
        return;
    }
    const auto deadline = waitDeadline(timeoutMs);
    ChangeStamp seen = changeOf();
    auto lastChange = start;
    flush();
    while (!waitOver(deadline)) {
        const auto now = Clock::now();
        const ChangeStamp current = changeOf();
        if (current != seen) {
            seen = current;
            lastChange = now;
        }
        const bool drawn = current > since;
        if ((!drawn && now - start >= std::chrono::milliseconds(firstWithinMs)) ||
            (drawn && now - lastChange >= std::chrono::milliseconds(quietMs)))
            return;
        pause(2);
    }
}

} // namespace plat::desk
