// The X display backend: connection, properties and the questions about windows and screens.
#include "platform/core/Rects.h"
#include "platform/desktop/X11Desktop.h"

#include "platform/core/Debug.h"
#include "platform/desktop/ProcFs.h"
#include "platform/desktop/SystemMetrics.h"
#include "platform/desktop/TextDecoding.h"
#include "platform/desktop/WindowQueries.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plat::desk {

namespace {

// WM_STATE values.
constexpr std::uint32_t kIconicState = 3;

bool extensionPresent(xcb_connection_t* c, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

} // namespace

std::unique_ptr<DesktopBackend> OpenX11Desktop(const char* displayName)
{
    return X11Desktop::open(displayName);
}

std::unique_ptr<X11Desktop> X11Desktop::open(const char* displayName)
{
    const char* name = displayName ? displayName : std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    const int error = connection ? xcb_connection_has_error(connection) : XCB_CONN_ERROR;
    // The name may ask for a screen the display does not have (XCB may say so itself).
    const int screens = error ? 0 : xcb_setup_roots_length(xcb_get_setup(connection));
    if (error == XCB_CONN_CLOSED_INVALID_SCREEN || (!error && (screenNumber < 0 || screenNumber >= screens)))
        std::fprintf(stderr, "desktop: the X display %s has no screen %d\n", name, screenNumber);
    if (error || screenNumber < 0 || screenNumber >= screens) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Desktop>(new X11Desktop(connection, screenNumber, name));
}

X11Desktop::X11Desktop(xcb_connection_t* connection, int screenNumber, std::string displayName)
    : c_(connection), displayName_(std::move(displayName)), screenNumber_(screenNumber)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    screen_ = it.data;
    root_ = screen_->root;
    rootWidth_ = screen_->width_in_pixels;
    rootHeight_ = screen_->height_in_pixels;
    hostName_ = LocalHostName();
    initialiseAtoms();
    initialiseExtensions();
    keySymbols_ = xcb_key_symbols_alloc(c_);

    // Damage and keyboard-mapping events wake the user-interface thread when there is one.
    if (QCoreApplication::instance()) {
        eventContext_ = std::make_unique<QObject>();
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, eventContext_.get(), [this] { pumpEvents(); });
        auto* idleTimer = new QTimer(eventContext_.get());
        idleTimer->setInterval(std::chrono::milliseconds(kIdleRelease) / 2);
        QObject::connect(idleTimer, &QTimer::timeout, eventContext_.get(), [this] { releaseIdleResources(kIdleRelease); });
        idleTimer->start();
    }
}

X11Desktop::~X11Desktop()
{
    notifier_.reset();
    eventContext_.reset();
    releaseAllKeys();
    for (auto& [window, iconifying] : std::map<xcb_window_t, Iconifying>(iconifying_))
        finishIconify(window);
    for (xcb_window_t frame : std::set<xcb_window_t>(hidden_))
        unhideFrame(frame);
    for (auto& [window, tracker] : trackers_)
        xcb_damage_destroy(c_, tracker.damage);
    freeSegments();
    if (keySymbols_)
        xcb_key_symbols_free(keySymbols_);
    if (ewmhReady_)
        xcb_ewmh_connection_wipe(&ewmh_);
    xcb_flush(c_);
    xcb_disconnect(c_);
}

xcb_atom_t X11Desktop::internAtom(const char* name)
{
    auto reply = take(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

void X11Desktop::initialiseAtoms()
{
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c_, &ewmh_);
    ewmhReady_ = cookies && xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr);
    atoms_.wmState = internAtom("WM_STATE");
    atoms_.wmChangeState = internAtom("WM_CHANGE_STATE");
    atoms_.utf8String = internAtom("UTF8_STRING");
    atoms_.compoundText = internAtom("COMPOUND_TEXT");
    atoms_.opacity = internAtom("_NET_WM_WINDOW_OPACITY");
    atoms_.compositingManager = internAtom(("_NET_WM_CM_S" + std::to_string(screenNumber_)).c_str());
    atoms_.clipboard = internAtom("CLIPBOARD");
    atoms_.targets = internAtom("TARGETS");
    atoms_.timestamp = internAtom("TIMESTAMP");
    atoms_.text = internAtom("TEXT");
    atoms_.incr = internAtom("INCR");
    atoms_.clipboardProperty[0] = internAtom("HV_CLIPBOARD_0");
    atoms_.clipboardProperty[1] = internAtom("HV_CLIPBOARD_1");
    atoms_.timeProbe = internAtom("HV_TIME_PROBE");
}

void X11Desktop::initialiseExtensions()
{
    xcb_prefetch_extension_data(c_, &xcb_shm_id);
    xcb_prefetch_extension_data(c_, &xcb_composite_id);
    xcb_prefetch_extension_data(c_, &xcb_damage_id);
    xcb_prefetch_extension_data(c_, &xcb_test_id);
    xcb_prefetch_extension_data(c_, &xcb_randr_id);
    xcb_prefetch_extension_data(c_, &xcb_xfixes_id);

    if (extensionPresent(c_, &xcb_shm_id))
        hasShm_ = take(xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr)) != nullptr;
    if (extensionPresent(c_, &xcb_composite_id)) {
        auto v = take(xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
        hasComposite_ = v && (v->major_version > 0 || v->minor_version >= 2);   // NameWindowPixmap
    }
    if (extensionPresent(c_, &xcb_damage_id)) {
        hasDamage_ = take(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr)) != nullptr;
        damageEventBase_ = xcb_get_extension_data(c_, &xcb_damage_id)->first_event;
    }
    if (extensionPresent(c_, &xcb_test_id))
        hasXtest_ = take(xcb_test_get_version_reply(c_, xcb_test_get_version(c_, 2, 2), nullptr)) != nullptr;
    if (extensionPresent(c_, &xcb_randr_id)) {
        auto v = take(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
        hasRandrMonitors_ = v && (v->major_version > 1 || v->minor_version >= 5);
        // A new resolution or a monitor plugged in or out: the root's size is read again.
        hasRandrEvents_ = v && (v->major_version > 1 || v->minor_version >= 2);
        if (hasRandrEvents_) {
            randrEventBase_ = xcb_get_extension_data(c_, &xcb_randr_id)->first_event;
            xcb_randr_select_input(c_, root_, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                                  XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
            xcb_flush(c_);
        }
    }
    // Owner changes of the clipboard (selection events came with version 2).
    if (extensionPresent(c_, &xcb_xfixes_id)) {
        auto v = take(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
        hasXfixes_ = v && v->major_version >= 2;
        xfixesEventBase_ = xcb_get_extension_data(c_, &xcb_xfixes_id)->first_event;
    }
}

// Sends what is queued. XCB reads whatever the display has sent meanwhile, so the events
// among it are handled here: they would not wake the socket notifier again.
void X11Desktop::flush()
{
    if (xcb_flush(c_) <= 0)
        connectionAlive();
    drainQueuedEvents();
}

void X11Desktop::roundTrip()
{
    take(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// A broken connection stays broken: from then on every reply is missing and the socket reads
// as ready for ever, so the notifier is stopped and the loss reported once.
bool X11Desktop::connectionAlive()
{
    if (lost_)
        return false;
    if (!xcb_connection_has_error(c_))
        return true;
    lost_ = true;
    if (notifier_)
        notifier_->setEnabled(false);
    ReportDisplayLost("X display " + displayName_);
    return false;
}

RECT X11Desktop::rootRect()
{
    // A notification that has arrived counts even when the message loop has not turned.
    pumpEvents();
    if (rootSizeStale_) {
        rootSizeStale_ = false;
        if (auto geometry = take(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr))) {
            rootWidth_ = geometry->width;
            rootHeight_ = geometry->height;
        }
    }
    return RECT{0, 0, rootWidth_, rootHeight_};
}

std::chrono::steady_clock::time_point X11Desktop::waitDeadline(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto budgetEnd = WaitBudget::end();
    return budgetEnd ? std::min(deadline, *budgetEnd) : deadline;
}

bool X11Desktop::waitOver(std::chrono::steady_clock::time_point deadline)
{
    return lost_ || std::chrono::steady_clock::now() >= deadline;
}

void X11Desktop::pause(int maxMs)
{
    if (lost_)
        return;
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    poll(&fd, 1, maxMs);
    pumpEvents();
}

bool X11Desktop::waitUntil(int timeoutMs, const std::function<bool()>& done)
{
    const auto deadline = waitDeadline(timeoutMs);
    while (!done()) {
        if (waitOver(deadline))
            return false;
        pause(2);
    }
    return true;
}

PropertyValue X11Desktop::property(xcb_window_t window, xcb_atom_t atom, std::uint32_t maxBytes)
{
    PropertyValue value;
    if (atom == XCB_NONE)
        return value;
    auto reply = take(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, maxBytes / 4), nullptr));
    if (!reply || reply->type == XCB_NONE)
        return value;
    value.type = reply->type;
    value.format = reply->format;
    const int length = xcb_get_property_value_length(reply.get());
    if (length > 0)
        value.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
    return value;
}

std::vector<std::uint32_t> X11Desktop::cardinals(xcb_window_t window, xcb_atom_t atom, std::uint32_t maxCount)
{
    const PropertyValue value = property(window, atom, maxCount * 4);
    std::vector<std::uint32_t> numbers;
    if (value.format != 32)
        return numbers;
    numbers.resize(value.bytes.size() / 4);
    if (!numbers.empty())
        std::memcpy(numbers.data(), value.bytes.data(), numbers.size() * 4);
    return numbers;
}

// The manager's properties stay behind when it dies: trust them only while the window that
// _NET_SUPPORTING_WM_CHECK names is alive and names itself.
bool X11Desktop::windowManagerAlive()
{
    if (!ewmhReady_)
        return false;
    const std::vector<std::uint32_t> check = cardinals(root_, ewmh_._NET_SUPPORTING_WM_CHECK, 1);
    if (check.empty() || check[0] == XCB_NONE)
        return false;
    const std::vector<std::uint32_t> self = cardinals(check[0], ewmh_._NET_SUPPORTING_WM_CHECK, 1);
    return !self.empty() && self[0] == check[0];
}

bool X11Desktop::compositingManagerRunning()
{
    if (atoms_.compositingManager == XCB_NONE)
        return false;
    auto reply = take(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_.compositingManager), nullptr));
    return reply && reply->owner != XCB_NONE;
}

xcb_window_t X11Desktop::topLevelOf(xcb_window_t window)
{
    if (window == root_)
        return root_;
    for (int depth = 0; depth < 64; ++depth) {
        auto tree = take(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        if (!tree)
            return XCB_NONE;
        if (tree->parent == root_ || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
    return XCB_NONE;
}

bool X11Desktop::attributes(xcb_window_t window, xcb_get_window_attributes_reply_t& out)
{
    auto reply = take(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    if (!reply)
        return false;
    out = *reply;
    return true;
}

bool X11Desktop::clientGeometry(xcb_window_t window, RECT& outer, RECT& inner)
{
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c_, window);
    const xcb_translate_coordinates_cookie_t originCookie = xcb_translate_coordinates(c_, window, root_, 0, 0);
    auto geometry = take(xcb_get_geometry_reply(c_, geometryCookie, nullptr));
    auto origin = take(xcb_translate_coordinates_reply(c_, originCookie, nullptr));
    if (!geometry || !origin)
        return false;
    const LONG x = origin->dst_x;
    const LONG y = origin->dst_y;
    const LONG border = geometry->border_width;
    inner = RECT{x, y, x + geometry->width, y + geometry->height};
    outer = RECT{x - border, y - border, inner.right + border, inner.bottom + border};
    return true;
}

// Frame widths left, top, right, bottom, as RECT fields; zero unless the window sits in a
// window manager's frame.
RECT X11Desktop::frameExtents(xcb_window_t window)
{
    if (!ewmhReady_ || topLevelOf(window) == window)
        return RECT{};
    const std::vector<std::uint32_t> e = cardinals(window, ewmh_._NET_FRAME_EXTENTS, 4);
    if (e.size() < 4)
        return RECT{};
    const auto held = [](std::uint32_t v) { return static_cast<LONG>(std::min<std::uint32_t>(v, 4096)); };
    return RECT{held(e[0]), held(e[2]), held(e[1]), held(e[3])};   // the property is left, right, top, bottom
}

bool X11Desktop::hasNetState(xcb_window_t window, xcb_atom_t state)
{
    if (!ewmhReady_ || state == XCB_NONE)
        return false;
    const std::vector<std::uint32_t> states = cardinals(window, ewmh_._NET_WM_STATE, 64);
    return std::find(states.begin(), states.end(), state) != states.end();
}

// A window the manager keeps minimised is unmapped and says so in WM_STATE (or the hidden
// state); a viewable window never counts as minimised, whatever stale properties say.
bool X11Desktop::isIconic(xcb_window_t window, bool viewable)
{
    if (viewable || window == root_)
        return false;
    const std::vector<std::uint32_t> state = cardinals(window, atoms_.wmState, 2);
    if (!state.empty() && state[0] == kIconicState)
        return true;
    return ewmhReady_ && hasNetState(window, ewmh_._NET_WM_STATE_HIDDEN);
}

// Windows of the normal and dialog kinds (and windows that name no kind) carry the system
// menu; docks, desktops, toolbars, menus, utility palettes, splash screens and the like do
// not.
bool X11Desktop::isOrdinaryApplicationWindow(xcb_window_t window)
{
    if (!ewmhReady_)
        return true;
    const std::vector<std::uint32_t> types = cardinals(window, ewmh_._NET_WM_WINDOW_TYPE, 32);
    const xcb_atom_t ordinary[] = {ewmh_._NET_WM_WINDOW_TYPE_NORMAL, ewmh_._NET_WM_WINDOW_TYPE_DIALOG};
    const xcb_atom_t special[] = {
        ewmh_._NET_WM_WINDOW_TYPE_DESKTOP, ewmh_._NET_WM_WINDOW_TYPE_DOCK, ewmh_._NET_WM_WINDOW_TYPE_TOOLBAR,
        ewmh_._NET_WM_WINDOW_TYPE_MENU, ewmh_._NET_WM_WINDOW_TYPE_UTILITY, ewmh_._NET_WM_WINDOW_TYPE_SPLASH,
        ewmh_._NET_WM_WINDOW_TYPE_DROPDOWN_MENU, ewmh_._NET_WM_WINDOW_TYPE_POPUP_MENU,
        ewmh_._NET_WM_WINDOW_TYPE_TOOLTIP, ewmh_._NET_WM_WINDOW_TYPE_NOTIFICATION,
        ewmh_._NET_WM_WINDOW_TYPE_COMBO, ewmh_._NET_WM_WINDOW_TYPE_DND};
    // The first kind we know decides.
    for (std::uint32_t type : types) {
        if (std::find(std::begin(ordinary), std::end(ordinary), type) != std::end(ordinary))
            return true;
        if (std::find(std::begin(special), std::end(special), type) != std::end(special))
            return false;
    }
    return true;
}

HWND X11Desktop::desktopWindow()
{
    return handleFromValue(root_);
}

std::vector<HWND> X11Desktop::topLevelWindows()
{
    std::vector<HWND> list;
    if (windowManagerAlive()) {
        std::vector<std::uint32_t> clients = cardinals(root_, ewmh_._NET_CLIENT_LIST_STACKING);
        if (!clients.empty())
            std::reverse(clients.begin(), clients.end());   // the property lists the bottom first
        else
            clients = cardinals(root_, ewmh_._NET_CLIENT_LIST);
        for (std::uint32_t window : clients)
            list.push_back(handleFromValue(window));
        return list;
    }
    // No window manager: the shown, ordinary children of the root, topmost first.
    auto tree = take(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree)
        return list;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c_, children[i]));
    std::vector<xcb_window_t> shown;
    for (int i = 0; i < count; ++i) {
        auto a = take(xcb_get_window_attributes_reply(c_, cookies[i], nullptr));
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
            !a->override_redirect)
            shown.push_back(children[i]);
    }
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        list.push_back(handleFromValue(*it));
    return list;
}

bool X11Desktop::isWindow(HWND hwnd)
{
    if (id(hwnd) == root_)
        return true;
    xcb_get_window_attributes_reply_t a;
    return id(hwnd) != XCB_NONE && attributes(id(hwnd), a);
}

bool X11Desktop::isWindowVisible(HWND hwnd)
{
    if (id(hwnd) == root_)
        return true;
    xcb_get_window_attributes_reply_t a;
    return attributes(id(hwnd), a) && a.map_state == XCB_MAP_STATE_VIEWABLE;
}

// _NET_WM_NAME, then _NET_WM_VISIBLE_NAME (both UTF-8), then WM_NAME in whatever encoding its
// type names.
std::u16string X11Desktop::windowText(HWND hwnd)
{
    const xcb_window_t window = id(hwnd);
    if (ewmhReady_) {
        for (xcb_atom_t atom : {ewmh_._NET_WM_NAME, ewmh_._NET_WM_VISIBLE_NAME}) {
            const PropertyValue name = property(window, atom);
            if (name.format == 8 && !name.bytes.empty())
                return Utf8ToUtf16(name.bytes);
        }
    }
    const PropertyValue name = property(window, XCB_ATOM_WM_NAME);
    if (name.format != 8 || name.bytes.empty())
        return {};
    if (name.type == atoms_.utf8String)
        return Utf8ToUtf16(name.bytes);
    if (name.type == atoms_.compoundText)
        return CompoundTextToUtf16(name.bytes);
    return Latin1ToUtf16(name.bytes);
}

bool X11Desktop::windowRect(HWND hwnd, RECT& outer)
{
    const xcb_window_t window = id(hwnd);
    if (window == root_) {
        outer = rootRect();
        return true;
    }
    if (iconifying_.count(window)) {
        pumpEvents();   // the frame may have been unmapped meanwhile
        const auto it = iconifying_.find(window);
        if (it != iconifying_.end()) {
            outer = it->second.rest;
            return true;
        }
    }
    RECT inner;
    if (!clientGeometry(window, outer, inner))
        return false;
    const RECT extents = frameExtents(window);
    outer = RECT{outer.left - extents.left, outer.top - extents.top, outer.right + extents.right,
                 outer.bottom + extents.bottom};
    return true;
}

bool X11Desktop::clientRect(HWND hwnd, RECT& client)
{
    if (id(hwnd) == root_)
        return windowRect(hwnd, client);
    RECT outer;
    return clientGeometry(id(hwnd), outer, client);
}

LONG X11Desktop::windowStyle(HWND hwnd)
{
    const xcb_window_t window = id(hwnd);
    if (window == root_)
        return WS_VISIBLE;
    xcb_get_window_attributes_reply_t a;
    if (!attributes(window, a))
        return 0;
    const bool viewable = a.map_state == XCB_MAP_STATE_VIEWABLE;
    const bool iconic = isIconic(window, viewable);
    LONG style = 0;
    if (viewable || iconic)
        style |= WS_VISIBLE;
    if (iconic)
        style |= WS_MINIMIZE;
    if (isOrdinaryApplicationWindow(window))
        style |= WS_CAPTION | WS_SYSMENU;
    if (ewmhReady_ && hasNetState(window, ewmh_._NET_WM_STATE_MAXIMIZED_VERT) &&
        hasNetState(window, ewmh_._NET_WM_STATE_MAXIMIZED_HORZ))
        style |= WS_MAXIMIZE;
    return style;
}

LONG X11Desktop::windowExStyle(HWND hwnd)
{
    const xcb_window_t window = id(hwnd);
    if (window == root_)
        return 0;
    LONG exStyle = 0;
    if (layered_.count(window) || !cardinals(window, atoms_.opacity, 1).empty())
        exStyle |= WS_EX_LAYERED;
    if (ewmhReady_ && hasNetState(window, ewmh_._NET_WM_STATE_ABOVE))
        exStyle |= WS_EX_TOPMOST;
    return exStyle;
}

// The owner as _NET_WM_PID names it, when the window's client runs on this machine (a pid
// of another machine would name a stranger here).
DWORD X11Desktop::windowProcessId(HWND hwnd)
{
    const xcb_window_t window = id(hwnd);
    if (window == root_)
        return 0;
    if (!ewmhReady_)
        return 0;
    const std::vector<std::uint32_t> pid = cardinals(window, ewmh_._NET_WM_PID, 1);
    if (pid.empty())
        return 0;
    const PropertyValue machine = property(window, XCB_ATOM_WM_CLIENT_MACHINE, 1024);
    if (machine.format == 8 && !machine.bytes.empty()) {
        const std::string name = machine.bytes.substr(0, machine.bytes.find('\0'));
        if (name != hostName_ && name != "localhost")
            return 0;
    }
    return pid[0];
}

bool X11Desktop::processModule(DWORD processId, ProcessModule& module)
{
    return ReadProcessProgram(processId, module);
}

DWORD X11Desktop::currentProcessId()
{
    return CurrentProcessIdOfThisProgram();
}

// The RandR monitors, the primary first; the whole root when RandR cannot tell.
std::vector<RECT> X11Desktop::monitors()
{
    std::vector<RECT> list;
    if (hasRandrMonitors_) {
        auto reply = take(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                const RECT r{m->x, m->y, m->x + m->width, m->y + m->height};
                if (r.right <= r.left || r.bottom <= r.top)
                    continue;
                if (m->primary)
                    list.insert(list.begin(), r);
                else
                    list.push_back(r);
            }
        }
    }
    if (list.empty())
        list.push_back(rootRect());
    return list;
}

// _NET_WORKAREA of the current desktop, within the primary monitor; the primary monitor
// without a window manager.
RECT X11Desktop::workArea()
{
    const RECT primary = monitors().front();
    if (!windowManagerAlive())
        return primary;
    const std::vector<std::uint32_t> current = cardinals(root_, ewmh_._NET_CURRENT_DESKTOP, 1);
    const std::vector<std::uint32_t> areas = cardinals(root_, ewmh_._NET_WORKAREA);
    const std::size_t desk = current.empty() ? 0 : current[0];
    if (desk >= areas.size() / 4)
        return primary;
    const auto at = [&](std::size_t k) { return static_cast<LONG>(std::min<std::uint32_t>(areas[desk * 4 + k], 65535)); };
    const RECT area{at(0), at(1), at(0) + at(2), at(1) + at(3)};
    RECT common;
    return IntersectRect(&common, &area, &primary) ? common : primary;
}

HWND X11Desktop::foregroundWindow()
{
    if (windowManagerAlive()) {
        const std::vector<std::uint32_t> active = cardinals(root_, ewmh_._NET_ACTIVE_WINDOW, 1);
        return active.empty() || active[0] == XCB_NONE ? nullptr : handleFromValue(active[0]);
    }
    auto focus = take(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root_)
        return nullptr;
    const xcb_window_t top = topLevelOf(focus->focus);
    return top == XCB_NONE ? nullptr : handleFromValue(top);
}

} // namespace plat::desk
