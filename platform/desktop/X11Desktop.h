// The shared desktop on an X display, through XCB. Window handles are the X ids of the
// clients' own windows (as _NET_CLIENT_LIST names them); the desktop window is the root.
// Internal to this room: the programs reach it through DesktopBackend.
#pragma once

#include "platform/core/VirtualKeys.h"
#include "platform/desktop/ChangeLog.h"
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
class QTimer;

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
    bool windowPartPixels(HWND hwnd, const RECT& part, PartPixels& out) override;
    ChangeStamp changeStamp() override;
    bool changedSince(HWND hwnd, ChangeStamp stamp) override;
    bool changedAreasSince(HWND hwnd, ChangeStamp stamp, std::vector<RECT>& areas) override;
    void setChangeListener(std::function<void(HWND)> listener) override;
    void setClipboardListener(std::function<void(const std::string& utf8)> listener) override;
    bool setClipboardText(const std::string& utf8) override;
    void releaseClipboard() override;

    // For the capture sources: the pixels of the window's outer rectangle (the root's whole
    // area for the root) into view, which stays valid while segment (or plainReply) is held.
    bool captureWindowPixels(xcb_window_t window, PixelView& view, ShmSegment*& segment,
                             Reply<xcb_get_image_reply_t>& plainReply);
    void returnSegment(ShmSegment* segment);

    // What the backend holds on the display for windows: damage objects, frames redirected
    // for capture, frames kept off the screen, layering asked for. For tests and soak runs.
    struct ResourceCounts {
        std::size_t trackers = 0;
        std::size_t redirected = 0;
        std::size_t hidden = 0;
        std::size_t layered = 0;
    };
    ResourceCounts resourceCounts() const;
    // Whether we hold the clipboard with a text of ours (for tests).
    bool ownsClipboard() const { return ownsClipboard_; }
    // What is kept for a window goes when the window (its frame) is destroyed, when a query
    // finds it gone, and when it has been neither captured nor asked about for a while: the
    // host captures and asks about the window a viewer watches at every picture, so only
    // windows no longer watched go idle. A window asked about again is watched afresh (its
    // first question answers changed). Frames kept off the screen stay until shown again.
    static constexpr std::chrono::seconds kIdleRelease{10};
    // Gives back the damage objects and redirections of windows that were neither captured
    // nor asked about for idleFor. A timer does this every kIdleRelease / 2.
    void releaseIdleResources(std::chrono::milliseconds idleFor);

private:
    X11Desktop(xcb_connection_t* connection, int screenNumber, std::string displayName);

    // Connection (X11Desktop.cpp).
    void initialiseAtoms();
    void initialiseExtensions();
    xcb_atom_t internAtom(const char* name);
    template <typename T>
    Reply<T> take(T* reply)
    {
        drainQueuedEvents();
        if (!reply)
            connectionAlive();   // a query fails for every window once the display is gone
        return Reply<T>(reply);
    }
    void flush();
    void roundTrip();
    // False once the connection is broken; the first time, the loss is reported.
    bool connectionAlive();
    // The root's size, as RandR's last notification left it.
    RECT rootRect();
    // The end of a wait of timeoutMs from now, or earlier when a WaitBudget ends first.
    static std::chrono::steady_clock::time_point waitDeadline(int timeoutMs);
    // Whether a wait ending at deadline is over: the deadline passed or the display is gone.
    bool waitOver(std::chrono::steady_clock::time_point deadline);
    // Sleeps until the display sends something or a few milliseconds pass, then handles it.
    void pause(int maxMs);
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
    void awaitStableRect(xcb_window_t window, int quietMs, int timeoutMs, const RECT* rest = nullptr);
    void awaitIconified(xcb_window_t window, xcb_window_t frame);
    void finishIconify(xcb_window_t window);
    void frameUnmapped(xcb_window_t frame);
    void hideFrame(xcb_window_t frame);
    void unhideFrame(xcb_window_t frame);

    // Input (X11Input.cpp).
    bool injectMouse(const MOUSEINPUT& mouse);
    void movePointer(POINT screen);
    bool injectKey(const KEYBDINPUT& key);
    void fakeButton(std::uint8_t button, bool press);
    void turnWheel(std::int32_t delta);
    bool pressKey(std::uint32_t keyId, std::uint32_t keysym, xcb_keycode_t preferred);
    bool releaseKey(std::uint32_t keyId);
    bool findKeycode(std::uint32_t keysym, xcb_keycode_t& keycode, int& level, xcb_keycode_t preferred = 0);
    // The key symbols of the mapping as it is now, read again after any change to it.
    xcb_key_symbols_t* keySymbols();
    xcb_keycode_t spareKeycodeFor(std::uint32_t keysym);
    void unbindKeycode(xcb_keycode_t keycode);
    void unbindIdleSpares(bool all);
    enum class KeyReach { Plain, WithShift, Spare };
    KeyReach reachOf(xcb_keycode_t keycode, std::uint32_t keysym, int level, std::uint16_t state);
    std::uint16_t modifierState();
    std::uint16_t numLockMask();
    void holdWithoutRepeat(xcb_keycode_t keycode);
    void restoreRepeat(xcb_keycode_t keycode);
    KeyboardLayout keyboardLayout();
    // A keyboard or modifier mapping changed: the key symbols and the layout are read anew.
    void keyboardMappingChanged(xcb_mapping_notify_event_t* notify);
    void releaseAllKeys();

    // Capture (X11Capture.cpp).
    // Where a window's pixels are: the area of the screen they show (its outer rectangle,
    // inside its frame's), the frame's outer rectangle and border width. False when the
    // window is not viewable or cannot be asked about.
    struct CaptureGeometry {
        xcb_window_t frame = XCB_NONE;
        RECT area{};
        RECT frameOuter{};
        int frameBorder = 0;
    };
    bool captureGeometry(xcb_window_t window, CaptureGeometry& geometry);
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
    // Asks for the frame's own destruction, unmapping and moves, so that what is kept for it
    // can be given back when it goes.
    void followFrame(xcb_window_t frame);
    void unfollowFrameIfUnused(xcb_window_t frame);
    void windowDestroyed(xcb_window_t window);
    // A query found the window gone: its tracker and layering go too.
    void forgetWindow(xcb_window_t window);

    // Clipboard (X11Clipboard.cpp).
    // The CLIPBOARD selection's events (XFixes owner changes, requests, conversions, property
    // changes): true when event was one of them and has been handled.
    bool clipboardEvent(xcb_generic_event_t* event);
    // Our unmapped window that owns the selection, receives conversions and follows owner
    // changes; made on first use. False when it cannot be.
    bool ensureClipboardWindow();
    xcb_timestamp_t serverTime();
    void clipboardOwnerChanged(xcb_window_t owner, xcb_timestamp_t selectionTime);
    void askForClipboard(xcb_atom_t target);
    void clipboardConverted(const xcb_selection_notify_event_t* notify);
    void clipboardChunkArrived();
    void endIncoming(bool delivered);
    void queueClipboardText(std::string utf8);
    void deliverClipboardTexts();
    void forgetOwnClipboard();
    void answerSelectionRequest(const xcb_selection_request_event_t* request);
    bool writeSelection(const xcb_selection_request_event_t* request, xcb_atom_t property);
    void requestorPropertyDeleted(xcb_window_t window, xcb_atom_t property);
    void watchClipboardStalls();
    void dropStalledTransfers();
    // A property read (and deleted with remove) without handling queued events: the
    // transfers' chunks must be taken in the order they came.
    Reply<xcb_get_property_reply_t> readProperty(xcb_window_t window, xcb_atom_t atom, bool remove, std::size_t maxBytes);
    // The largest property written in one piece; larger texts go in chunks of this size.
    std::size_t selectionChunkBytes() const;

    xcb_connection_t* c_;
    std::string displayName_;
    bool lost_ = false;
    xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    xcb_window_t root_ = XCB_NONE;
    // The root's size: read at the start and again after RandR says the screen changed.
    std::uint16_t rootWidth_ = 0;
    std::uint16_t rootHeight_ = 0;
    bool rootSizeStale_ = false;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    struct {
        xcb_atom_t wmState = XCB_NONE;
        xcb_atom_t wmChangeState = XCB_NONE;
        xcb_atom_t utf8String = XCB_NONE;
        xcb_atom_t compoundText = XCB_NONE;
        xcb_atom_t opacity = XCB_NONE;
        xcb_atom_t compositingManager = XCB_NONE;
        xcb_atom_t clipboard = XCB_NONE;
        xcb_atom_t targets = XCB_NONE;
        xcb_atom_t timestamp = XCB_NONE;
        xcb_atom_t text = XCB_NONE;
        xcb_atom_t incr = XCB_NONE;
        xcb_atom_t clipboardProperty[2] = {XCB_NONE, XCB_NONE};
        xcb_atom_t timeProbe = XCB_NONE;
    } atoms_;
    bool hasShm_ = false;
    bool hasComposite_ = false;
    bool hasDamage_ = false;
    bool hasXtest_ = false;
    bool hasRandrMonitors_ = false;
    bool hasRandrEvents_ = false;
    bool hasXfixes_ = false;
    std::uint8_t xfixesEventBase_ = 0;
    std::uint8_t damageEventBase_ = 0;
    std::uint8_t randrEventBase_ = 0;
    std::string hostName_;

    // Layering we were asked for, by client window.
    struct Layering {
        COLORREF colorKey = 0;
        BYTE alpha = 255;
        DWORD flags = 0;
    };
    std::map<xcb_window_t, Layering> layered_;
    // Frames redirected for capture, with the last time a capture used them.
    struct Redirection {
        bool ours = false;   // false: another client (a compositing manager) redirects it
        std::chrono::steady_clock::time_point lastUsed;
    };
    std::map<xcb_window_t, Redirection> redirected_;
    std::set<xcb_window_t> hidden_;       // frames redirected (manual) to keep them off the screen
    // Windows whose minimising was asked for and whose frame the manager has not unmapped yet
    // (it may be animating it): their rectangle is the one they rest at, and a frame to be
    // shown again is shown once it is unmapped, so the animation stays off the screen.
    struct Iconifying {
        xcb_window_t frame = XCB_NONE;
        RECT rest{};
        bool unhide = false;
        std::uint64_t serial = 0;   // of the latest request; its deadline settles it
    };
    std::map<xcb_window_t, Iconifying> iconifying_;
    std::uint64_t iconifySerial_ = 0;
    // The last move whose arrival was not seen (a wait budget ran out): where it goes.
    struct UnconfirmedMove {
        xcb_window_t window = XCB_NONE;
        RECT target{};
    } unconfirmedMove_;

    // Input.
    xcb_key_symbols_t* keySymbols_ = nullptr;
    // Set by a keyboard mapping change, ours or one the display reports; the next lookup
    // reads the mapping again.
    bool keySymbolsStale_ = false;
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
    // Keycodes the injection holds down with the display's auto-repeat turned off, so that
    // only the viewer repeats them: the per-key mode before, and how many presses hold it.
    struct RepeatHold {
        bool repeated = false;
        int holders = 0;
    };
    std::map<xcb_keycode_t, RepeatHold> repeatHolds_;
    // The layout of the host's keyboard map (from the XKB rules names), read again after a
    // keyboard mapping change.
    KeyboardLayout keyLayout_ = KeyboardLayout::Us;
    bool keyLayoutKnown_ = false;
    xcb_atom_t xkbRulesNames_ = XCB_NONE;
    std::int32_t wheelRemainder_ = 0;

    // Capture.
    std::vector<std::unique_ptr<ShmSegment>> segments_;

    // Changes.
    // A watched window: its damage object (reporting every drawing's rectangles), the drawable
    // it watches (the frame, or the root), the tick of its last change, and the areas changed,
    // in the drawable's coordinates (inside its border).
    struct Tracker {
        xcb_damage_damage_t damage = XCB_NONE;
        xcb_drawable_t drawable = XCB_NONE;
        ChangeStamp lastChange = 0;
        std::chrono::steady_clock::time_point lastUsed;
        ChangeLog areas;
    };
    std::map<xcb_window_t, Tracker> trackers_;
    ChangeStamp clock_ = 1;
    std::function<void(HWND)> listener_;
    std::vector<xcb_window_t> pendingNotifications_;
    bool deliveryScheduled_ = false;

    // Clipboard.
    xcb_window_t clipboardWindow_ = XCB_NONE;
    std::function<void(const std::string&)> clipboardListener_;
    std::vector<std::string> pendingClipboardTexts_;
    bool clipboardDeliveryScheduled_ = false;
    // The text we offer while we own the selection, and since when we do.
    bool ownsClipboard_ = false;
    std::shared_ptr<const std::string> ownText_;
    xcb_timestamp_t ownSince_ = XCB_CURRENT_TIME;
    // The server time a probe property change reported (0 until it comes).
    xcb_timestamp_t probedTime_ = XCB_CURRENT_TIME;
    // Another owner's text on its way to us: asked as target into property (one of two, in
    // turn, so that chunks an abandoned transfer still sends never mix into the next).
    struct Incoming {
        bool active = false;
        xcb_atom_t target = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        bool incremental = false;
        std::string bytes;
        xcb_atom_t type = XCB_NONE;
        std::chrono::steady_clock::time_point deadline;
    } incoming_;
    int nextClipboardProperty_ = 0;
    // Our text on its way to a requestor in chunks: the next chunk goes when the requestor
    // deletes the property; after the last one, an empty one ends the transfer.
    struct Outgoing {
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        xcb_atom_t type = XCB_NONE;
        std::shared_ptr<const std::string> bytes;
        std::size_t offset = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Outgoing> outgoing_;
    QTimer* clipboardTimer_ = nullptr;
    std::unique_ptr<QObject> eventContext_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace plat::desk
