// The X display backend: moving, showing, minimising, activating and layering windows. The
// window manager carries out these requests in its own time; each call waits, with a
// deadline, until the change can be seen, as the callers expect of a synchronous call. A
// WaitBudget in force cuts the waits shorter; what a cut wait leaves unsettled is settled
// by the display's events (see Iconifying).
#include "platform/desktop/X11Desktop.h"

#include "platform/desktop/WindowQueries.h"

#include <xcb/composite.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace plat::desk {

namespace {

constexpr std::uint32_t kIconicState = 3;
constexpr int kMoveTimeoutMs = 500;
constexpr int kShowTimeoutMs = 1000;
constexpr int kActivateTimeoutMs = 250;
// A rectangle unchanged for this long is where the manager leaves the window.
constexpr int kStillMs = 50;

bool isMinimiseCommand(int showCmd)
{
    return showCmd == SW_MINIMIZE || showCmd == SW_SHOWMINIMIZED || showCmd == SW_SHOWMINNOACTIVE;
}

std::uint32_t held16(LONG value)
{
    return static_cast<std::uint32_t>(std::clamp<LONG>(value, -32768, 32767));
}

} // namespace

// Waits until the window has the wanted rectangle. A manager that keeps a window somewhere
// else (on the screen, say) is not waited for longer than it takes to see that.
bool X11Desktop::awaitRect(xcb_window_t window, const RECT& wanted, const RECT& before)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = waitDeadline(kMoveTimeoutMs);
    RECT last = before;
    auto lastChange = start;
    while (true) {
        RECT now;
        if (!windowRect(handleFromValue(window), now))
            return false;
        if (now == wanted)
            return true;
        const auto t = Clock::now();
        if (!(now == last)) {
            last = now;
            lastChange = t;
        }
        const bool moved = !(last == before);
        if (waitOver(deadline) || (!moved && t - start >= std::chrono::milliseconds(150)) ||
            (moved && t - lastChange >= std::chrono::milliseconds(60)))
            return false;
        pause(2);
    }
}

// Waits until the window's rectangle has held still for quietMs: a manager may animate
// a window that it minimises or brings back. With rest, also until the rectangle, having
// been elsewhere, is back at rest: where an animation that brings a window back ends.
void X11Desktop::awaitStableRect(xcb_window_t window, int quietMs, int timeoutMs, const RECT* rest)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = waitDeadline(timeoutMs);
    RECT last{};
    windowRect(handleFromValue(window), last);
    bool away = rest && !(last == *rest);
    auto lastChange = Clock::now();
    while (!waitOver(deadline)) {
        pause(5);
        RECT now{};
        if (!windowRect(handleFromValue(window), now))
            return;
        if (rest && away && now == *rest)
            return;
        const auto t = Clock::now();
        if (!(now == last)) {
            away = true;
            last = now;
            lastChange = t;
        } else if (t - lastChange >= std::chrono::milliseconds(quietMs)) {
            return;
        }
    }
}

bool X11Desktop::moveWindow(HWND hwnd, const RECT& outer, bool repaint)
{
    const xcb_window_t window = id(hwnd);
    RECT before;
    RECT clientOuter;
    RECT inner;
    if (window == root_ || !windowRect(hwnd, before) || !clientGeometry(window, clientOuter, inner))
        return false;
    // Where the display has it now is not where it stays while an earlier move is on its way.
    if (before == outer && unconfirmedMove_.window != window)
        return true;
    const RECT extents = frameExtents(window);
    const LONG border = inner.left - clientOuter.left;
    const LONG width = std::max<LONG>(1, outer.right - outer.left - extents.left - extents.right - 2 * border);
    const LONG height = std::max<LONG>(1, outer.bottom - outer.top - extents.top - extents.bottom - 2 * border);
    if (windowManagerAlive()) {
        // North-west gravity: x and y place the frame's outer corner.
        const auto flags = static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
            XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y | XCB_EWMH_MOVERESIZE_WINDOW_WIDTH |
            XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
        xcb_ewmh_request_moveresize_window(&ewmh_, screenNumber_, window, XCB_GRAVITY_NORTH_WEST,
                                           XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, flags, held16(outer.left),
                                           held16(outer.top), static_cast<std::uint32_t>(std::min<LONG>(width, 32767)),
                                           static_cast<std::uint32_t>(std::min<LONG>(height, 32767)));
    } else {
        const std::uint32_t values[] = {held16(outer.left), held16(outer.top),
                                        static_cast<std::uint32_t>(std::min<LONG>(width, 32767)),
                                        static_cast<std::uint32_t>(std::min<LONG>(height, 32767))};
        xcb_configure_window(c_, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    }
    flush();
    const bool arrived = awaitRect(window, outer, before);
    // A window minimised before the move is seen to arrive comes to rest where it was sent.
    unconfirmedMove_ = arrived ? UnconfirmedMove{} : UnconfirmedMove{window, outer};
    return arrived;
}

void X11Desktop::requestNetState(xcb_window_t window, std::uint32_t action, xcb_atom_t first, xcb_atom_t second)
{
    xcb_ewmh_request_change_wm_state(&ewmh_, screenNumber_, window, static_cast<xcb_ewmh_wm_state_action_t>(action),
                                     first, second, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
}

bool X11Desktop::iconify(xcb_window_t window)
{
    RECT rest{};
    if (unconfirmedMove_.window == window)
        rest = unconfirmedMove_.target;
    else
        windowRect(handleFromValue(window), rest);
    unconfirmedMove_ = UnconfirmedMove{};
    const xcb_window_t frame = topLevelOf(window);
    if (windowManagerAlive()) {
        // The ICCCM request to minimise: WM_CHANGE_STATE with the iconic state, to the root.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atoms_.wmChangeState;
        message.data.data32[0] = kIconicState;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        xcb_unmap_window(c_, window);
    }
    flush();
    const bool minimised = waitUntil(kShowTimeoutMs, [&] { return !isWindowVisible(handleFromValue(window)); });
    if (frame == XCB_NONE)
        return minimised;
    awaitIconified(window, frame);
    // Cut short (a wait budget ran out) while the frame is still on the screen: the frame's
    // unmapping, or a deadline, settles it later.
    followFrame(frame);   // before the question, so that an unmapping after it is heard
    xcb_get_window_attributes_reply_t a;
    if (eventContext_ && attributes(frame, a) && a.map_state != XCB_MAP_STATE_UNMAPPED) {
        Iconifying& iconifying = iconifying_[window];
        iconifying.frame = frame;
        iconifying.rest = rest;
        const std::uint64_t serial = iconifying.serial = ++iconifySerial_;
        QTimer::singleShot(kShowTimeoutMs, eventContext_.get(), [this, window, serial] {
            const auto it = iconifying_.find(window);
            if (it != iconifying_.end() && it->second.serial == serial)
                finishIconify(window);
        });
    } else {
        unfollowFrameIfUnused(frame);
    }
    return minimised;
}

// Waits until the manager has unmapped the frame of a window it minimises (an animation ends
// with that), or, for a manager that keeps minimised frames mapped, until the rectangle has
// held still.
void X11Desktop::awaitIconified(xcb_window_t window, xcb_window_t frame)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = waitDeadline(kShowTimeoutMs);
    RECT last{};
    windowRect(handleFromValue(window), last);
    auto lastChange = Clock::now();
    while (!waitOver(deadline)) {
        xcb_get_window_attributes_reply_t a;
        if (!attributes(frame, a) || a.map_state == XCB_MAP_STATE_UNMAPPED)
            return;
        RECT now{};
        if (!windowRect(handleFromValue(window), now))
            return;
        const auto t = Clock::now();
        if (!(now == last)) {
            last = now;
            lastChange = t;
        } else if (t - lastChange >= std::chrono::milliseconds(kStillMs)) {
            return;
        }
        pause(5);
    }
}

// The minimising has settled: the rectangle is the display's again, and a frame that was to
// be shown again is shown now.
void X11Desktop::finishIconify(xcb_window_t window)
{
    const auto it = iconifying_.find(window);
    if (it == iconifying_.end())
        return;
    const Iconifying done = it->second;
    iconifying_.erase(it);
    if (done.unhide)
        unhideFrame(done.frame);
    unfollowFrameIfUnused(done.frame);
}

void X11Desktop::frameUnmapped(xcb_window_t frame)
{
    std::vector<xcb_window_t> settled;
    for (const auto& [window, iconifying] : iconifying_)
        if (iconifying.frame == frame)
            settled.push_back(window);
    for (xcb_window_t window : settled)
        finishIconify(window);
}

// Shows a window that is minimised or hidden and waits until its owner has drawn it.
bool X11Desktop::restore(xcb_window_t window, int showCmd)
{
    const HWND hwnd = handleFromValue(window);
    finishIconify(window);   // coming back: a frame that was to be shown again may be shown now
    if (!isWindowVisible(hwnd)) {
        const xcb_window_t frame = topLevelOf(window);
        // Redirected before it appears, its pixels stay at hand wherever it is moved next.
        if (frame != XCB_NONE)
            ensureRedirected(window, frame);
        watch(window);
        const ChangeStamp before = clock_;
        RECT rest{};
        const bool restKnown = windowRect(hwnd, rest);
        xcb_map_window(c_, window);
        flush();
        if (!waitUntil(kShowTimeoutMs, [&] { return isWindowVisible(hwnd); }))
            return false;
        awaitStableRect(window, kStillMs, kShowTimeoutMs, restKnown ? &rest : nullptr);
        waitForPaint(window, before, 30, kShowTimeoutMs, kShowTimeoutMs);
    }
    if (showCmd == SW_SHOWNORMAL && (windowStyle(hwnd) & WS_MAXIMIZE))
        requestNetState(window, XCB_EWMH_WM_STATE_REMOVE, ewmh_._NET_WM_STATE_MAXIMIZED_VERT,
                        ewmh_._NET_WM_STATE_MAXIMIZED_HORZ);
    flush();
    return true;
}

bool X11Desktop::showWindow(HWND hwnd, int showCmd)
{
    const xcb_window_t window = id(hwnd);
    if (window == root_ || !isWindow(hwnd))
        return false;
    const bool wasVisible = isWindowVisible(hwnd);
    if (showCmd == SW_HIDE) {
        xcb_unmap_window(c_, window);
        flush();
        waitUntil(kShowTimeoutMs, [&] { return !isWindowVisible(hwnd); });
    } else if (isMinimiseCommand(showCmd)) {
        iconify(window);
    } else {
        restore(window, showCmd);
        if (showCmd == SW_MAXIMIZE && ewmhReady_)
            requestNetState(window, XCB_EWMH_WM_STATE_ADD, ewmh_._NET_WM_STATE_MAXIMIZED_VERT,
                            ewmh_._NET_WM_STATE_MAXIMIZED_HORZ);
        flush();
    }
    return wasVisible;
}

bool X11Desktop::windowPlacement(HWND hwnd, WINDOWPLACEMENT& placement)
{
    RECT rect;
    if (id(hwnd) == root_ || !windowRect(hwnd, rect))
        return false;
    const LONG style = windowStyle(hwnd);
    placement = WINDOWPLACEMENT{};
    placement.showCmd = (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement.ptMinPosition = POINT{-1, -1};
    placement.ptMaxPosition = POINT{-1, -1};
    placement.rcNormalPosition = rect;
    return true;
}

// The rectangle first and then the show state when it minimises (so the window goes down
// from its normal place); the other way round when it shows the window.
bool X11Desktop::setWindowPlacement(HWND hwnd, const WINDOWPLACEMENT& placement)
{
    if (id(hwnd) == root_ || !isWindow(hwnd))
        return false;
    const int showCmd = static_cast<int>(placement.showCmd);
    if (isMinimiseCommand(showCmd)) {
        moveWindow(hwnd, placement.rcNormalPosition, true);
        showWindow(hwnd, showCmd);
    } else {
        showWindow(hwnd, showCmd);
        moveWindow(hwnd, placement.rcNormalPosition, true);
    }
    return true;
}

// A minimised window is not activated: activation would bring it back on the screen.
bool X11Desktop::setForegroundWindow(HWND hwnd)
{
    const xcb_window_t window = id(hwnd);
    if (window == root_ || !isWindow(hwnd) || (windowStyle(hwnd) & WS_MINIMIZE))
        return false;
    if (windowManagerAlive()) {
        const HWND current = foregroundWindow();
        xcb_ewmh_request_change_active_window(&ewmh_, screenNumber_, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                              XCB_CURRENT_TIME, current ? id(current) : XCB_NONE);
        flush();
        return waitUntil(kActivateTimeoutMs, [&] { return foregroundWindow() == hwnd; });
    }
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, topLevelOf(window), XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    flush();
    return true;
}

bool X11Desktop::layeredAttributes(HWND hwnd, COLORREF& colorKey, BYTE& alpha, DWORD& flags)
{
    const xcb_window_t window = id(hwnd);
    const std::vector<std::uint32_t> opacity = cardinals(window, atoms_.opacity, 1);
    const auto asked = layered_.find(window);
    if (opacity.empty() && asked == layered_.end())
        return false;
    const Layering layering = asked != layered_.end() ? asked->second : Layering{};
    colorKey = layering.colorKey;
    flags = layering.flags & LWA_COLORKEY;
    alpha = layering.alpha;
    if (!opacity.empty()) {
        alpha = static_cast<BYTE>(opacity[0] >> 24);
        flags |= LWA_ALPHA;
    }
    return true;
}

// The alpha goes into _NET_WM_WINDOW_OPACITY, which a compositing manager applies. Without
// one, a window made wholly transparent is kept off the screen by redirecting its frame
// without drawing it; the colour key is remembered but not applied.
bool X11Desktop::setLayeredAttributes(HWND hwnd, COLORREF colorKey, BYTE alpha, DWORD flags)
{
    const xcb_window_t window = id(hwnd);
    if (window == root_ || !(windowExStyle(hwnd) & WS_EX_LAYERED))
        return false;
    layered_[window] = Layering{colorKey, alpha, flags};
    const xcb_window_t frame = topLevelOf(window);
    if (flags & LWA_ALPHA) {
        const std::uint32_t opacity = alpha * 0x01010101u;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atoms_.opacity, XCB_ATOM_CARDINAL, 32, 1, &opacity);
        if (alpha == 0 && frame != XCB_NONE && !compositingManagerRunning())
            hideFrame(frame);
        else if (frame != XCB_NONE)
            unhideFrame(frame);
    } else {
        xcb_delete_property(c_, window, atoms_.opacity);
        if (frame != XCB_NONE)
            unhideFrame(frame);
    }
    flush();
    return true;
}

LONG X11Desktop::setWindowExStyle(HWND hwnd, LONG exStyle)
{
    const xcb_window_t window = id(hwnd);
    if (window == root_ || !isWindow(hwnd))
        return 0;
    const LONG previous = windowExStyle(hwnd);
    if (exStyle & WS_EX_LAYERED) {
        layered_.try_emplace(window);
    } else if (previous & WS_EX_LAYERED) {
        layered_.erase(window);
        xcb_delete_property(c_, window, atoms_.opacity);
        const xcb_window_t frame = topLevelOf(window);
        if (frame != XCB_NONE)
            unhideFrame(frame);
        flush();
    }
    return previous;
}

void X11Desktop::hideFrame(xcb_window_t frame)
{
    for (auto& [window, iconifying] : iconifying_)
        if (iconifying.frame == frame)
            iconifying.unhide = false;   // hidden again before it was shown
    if (!hasComposite_ || hidden_.count(frame))
        return;
    const auto seen = redirected_.find(frame);
    if (seen != redirected_.end()) {
        if (seen->second.ours)
            xcb_composite_unredirect_window(c_, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        redirected_.erase(seen);
    }
    xcb_generic_error_t* error =
        xcb_request_check(c_, xcb_composite_redirect_window_checked(c_, frame, XCB_COMPOSITE_REDIRECT_MANUAL));
    if (error) {
        std::free(error);
        return;
    }
    hidden_.insert(frame);
    followFrame(frame);
}

// A frame whose window is being minimised stays hidden until the manager unmaps it, so that
// the manager's animation is not seen.
void X11Desktop::unhideFrame(xcb_window_t frame)
{
    if (!hidden_.count(frame))
        return;
    for (auto& [window, iconifying] : iconifying_) {
        if (iconifying.frame == frame) {
            iconifying.unhide = true;
            return;
        }
    }
    hidden_.erase(frame);
    xcb_composite_unredirect_window(c_, frame, XCB_COMPOSITE_REDIRECT_MANUAL);
    flush();
}

void X11Desktop::waitForWindow(HWND hwnd, int timeoutMs)
{
    syncEvents();
}

} // namespace plat::desk
