// The shared desktop on an X display, through XCB. Window handles are the X ids of the
// clients' own windows (as _NET_CLIENT_LIST names them); the desktop window is the root.
// Internal to this room: the programs reach it through DesktopBackend.
#pragma once

#include "platform/desktop/DesktopBackend.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/damage.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QObject;
class QSocketNotifier;

namespace plat::desk {

// A reply of XCB, freed with free().
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A property's raw value.
struct PropertyValue {
    xcb_atom_t type = XCB_NONE;
    int format = 0;
    std::string bytes;
};

// A shared-memory segment the display writes captured pixels into.
struct ShmSegment {
    int id = -1;
    std::uint8_t* address = nullptr;
    std::size_t size = 0;
    std::uint32_t seg = 0;
    bool inUse = false;
};

class X11Desktop final : public DesktopBackend {
public:
    static std::unique_ptr<X11Desktop> open(const char* displayName);
    ~X11Desktop() override;

    // DesktopBackend.
    HWND desktopWindow() override;
    std::vector<HWND> topLevelWindows() override;
    bool isWindow(HWND hwnd) override;
    bool isWindowVisible(HWND hwnd) override;
    std::u16string windowText(HWND hwnd) override;
    bool windowRect(HWND hwnd, RECT& outer) override;
    bool clientRect(HWND hwnd, RECT& client) override;
    LONG windowStyle(HWND hwnd) override;
    LONG windowExStyle(HWND hwnd) override;
    LONG setWindowExStyle(HWND hwnd, LONG exStyle) override;
    DWORD windowProcessId(HWND hwnd) override;
    bool processModule(DWORD processId, ProcessModule& module) override;
    DWORD currentProcessId() override;
    std::vector<RECT> monitors() override;
    RECT workArea() override;
    HWND foregroundWindow() override;
    bool setForegroundWindow(HWND hwnd) override;
    bool moveWindow(HWND hwnd, const RECT& outer, bool repaint) override;
    bool showWindow(HWND hwnd, int showCmd) override;
    bool windowPlacement(HWND hwnd, WINDOWPLACEMENT& placement) override;
    bool setWindowPlacement(HWND hwnd, const WINDOWPLACEMENT& placement) override;
    bool layeredAttributes(HWND hwnd, COLORREF& colorKey, BYTE& alpha, DWORD& flags) override;
    bool setLayeredAttributes(HWND hwnd, COLORREF colorKey, BYTE alpha, DWORD flags) override;
    void setRedraw(HWND hwnd, bool redraw) override {}
    void waitForWindow(HWND hwnd, int timeoutMs) override;
    bool setCursorPos(POINT screen) override;
    bool sendInput(const INPUT& input) override;
    std::unique_ptr<PixelSource> windowPixels(HWND hwnd) override;
    ChangeStamp changeStamp() override;
    bool changedSince(HWND hwnd, ChangeStamp stamp) override;
    void setChangeListener(std::function<void(HWND)> listener) override;

    // For the capture sources: the pixels of the window's outer rectangle (the root's whole
    // area for the root) into view, which stays valid while segment (or plainReply) is held.
    bool captureWindowPixels(xcb_window_t window, PixelView& view, ShmSegment*& segment,
                             Reply<xcb_get_image_reply_t>& plainReply);
    void returnSegment(ShmSegment* segment);

private:
    X11Desktop(xcb_connection_t* connection, int screenNumber);

    // Connection (X11Desktop.cpp).
    void initialiseAtoms();
    void initialiseExtensions();
    xcb_atom_t internAtom(const char* name);
    template <typename T>
    Reply<T> take(T* reply)
    {
        drainQueuedEvents();
        return Reply<T>(reply);
    }
    void flush();
    void roundTrip();
    bool waitUntil(int timeoutMs, const std::function<bool()>& done);
    PropertyValue property(xcb_window_t window, xcb_atom_t atom, std::uint32_t maxBytes = 65536);
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t atom, std::uint32_t maxCount = 4096);
    bool windowManagerAlive();
    bool compositingManagerRunning();
    xcb_window_t topLevelOf(xcb_window_t window);   // the root's child that holds window; 0 if none
    bool attributes(xcb_window_t window, xcb_get_window_attributes_reply_t& out);
    bool clientGeometry(xcb_window_t window, RECT& outer, RECT& inner);   // in root coordinates
    RECT frameExtents(xcb_window_t window);
    bool isIconic(xcb_window_t window, bool viewable);
    bool hasNetState(xcb_window_t window, xcb_atom_t state);
    bool isOrdinaryApplicationWindow(xcb_window_t window);
    static xcb_window_t id(HWND hwnd) { return valueFromHandle(hwnd); }

    // Placement (X11Placement.cpp).
    void requestNetState(xcb_window_t window, std::uint32_t action, xcb_atom_t first, xcb_atom_t second);
    bool iconify(xcb_window_t window);
    bool restore(xcb_window_t window, int showCmd);
    bool awaitRect(xcb_window_t window, const RECT& wanted, const RECT& before);
    void awaitStableRect(xcb_window_t window, int quietMs, int timeoutMs);
    void hideFrame(xcb_window_t frame);
    void unhideFrame(xcb_window_t frame);

    // Input (X11Input.cpp).
    bool injectMouse(const MOUSEINPUT& mouse);
    bool injectKey(const KEYBDINPUT& key);
    void fakeButton(std::uint8_t button, bool press);
    void turnWheel(std::int32_t delta);
    bool pressKey(std::uint32_t keyId, std::uint32_t keysym);
    bool releaseKey(std::uint32_t keyId);
    bool findKeycode(std::uint32_t keysym, xcb_keycode_t& keycode, int& level);
    xcb_keycode_t spareKeycodeFor(std::uint32_t keysym);
    void unbindKeycode(xcb_keycode_t keycode);
    void unbindIdleSpares(bool all);
    bool shiftIsDown();
    void releaseAllKeys();

    // Capture (X11Capture.cpp).
    bool grabImage(xcb_drawable_t drawable, const RECT& area, PixelView& view, ShmSegment*& segment,
                   Reply<xcb_get_image_reply_t>& plainReply);
    bool ensureRedirected(xcb_window_t window, xcb_window_t frame);
    int bitsPerPixel(int depth) const;
    ShmSegment* leaseSegment(std::size_t bytes);
    void freeSegments();

    // Changes and events (X11Changes.cpp).
    void drainQueuedEvents();
    void pumpEvents();
    void syncEvents();
    void handleEvent(xcb_generic_event_t* event);
    void deliverNotifications();
    // Waits until the window has been drawn after since: a change, then quietMs without one;
    // gives up when no change came within firstWithinMs, or at timeoutMs.
    void waitForPaint(xcb_window_t window, ChangeStamp since, int quietMs, int firstWithinMs, int timeoutMs);
    bool watch(xcb_window_t window);

    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    xcb_window_t root_ = XCB_NONE;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    struct {
        xcb_atom_t wmState = XCB_NONE;
        xcb_atom_t wmChangeState = XCB_NONE;
        xcb_atom_t utf8String = XCB_NONE;
        xcb_atom_t compoundText = XCB_NONE;
        xcb_atom_t opacity = XCB_NONE;
        xcb_atom_t compositingManager = XCB_NONE;
    } atoms_;
    bool hasShm_ = false;
    bool hasComposite_ = false;
    bool hasDamage_ = false;
    bool hasXtest_ = false;
    bool hasRandrMonitors_ = false;
    std::uint8_t damageEventBase_ = 0;
    std::string hostName_;

    // Layering we were asked for, by client window.
    struct Layering {
        COLORREF colorKey = 0;
        BYTE alpha = 255;
        DWORD flags = 0;
    };
    std::map<xcb_window_t, Layering> layered_;
    std::map<xcb_window_t, bool> redirected_;   // frames seen redirected; true: redirected by us
    std::set<xcb_window_t> hidden_;       // frames redirected (manual) to keep them off the screen

    // Input.
    xcb_key_symbols_t* keySymbols_ = nullptr;
    struct PressedKey {
        xcb_keycode_t keycode = 0;
        bool temporary = false;   // a spare keycode bound for this press
    };
    std::map<std::uint32_t, PressedKey> pressed_;
    // Spare keycodes bound to keysyms the mapping lacks. A binding is given back a while
    // after its key's release: the client reads the mapping only when it handles the press.
    struct SpareBinding {
        std::uint32_t keysym = 0;
        bool pressed = false;
        std::chrono::steady_clock::time_point releasedAt;
    };
    std::map<xcb_keycode_t, SpareBinding> spareBindings_;
    std::int32_t wheelRemainder_ = 0;

    // Capture.
    std::vector<std::unique_ptr<ShmSegment>> segments_;

    // Changes.
    struct Tracker {
        xcb_damage_damage_t damage = XCB_NONE;
        xcb_drawable_t drawable = XCB_NONE;
        ChangeStamp lastChange = 0;
    };
    std::map<xcb_window_t, Tracker> trackers_;
    ChangeStamp clock_ = 1;
    std::function<void(HWND)> listener_;
    std::vector<xcb_window_t> pendingNotifications_;
    bool deliveryScheduled_ = false;
    std::unique_ptr<QObject> eventContext_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace plat::desk
