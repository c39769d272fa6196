// The shared desktop behind the window, input and capture calls of this room. One backend is
// active at a time: the X display when one can be reached, else an in-memory desktop
// (SimDesktop), which tests install themselves. The calls in WindowQueries.h,
// WindowPlacement.h, WindowMessages.h, ProcessModules.h, SystemMetrics.h, SendInput.h,
// GetWindowDC.h, WindowChanges.h and Clipboard.h give the programs the usual call shapes on
// top of it.
#pragma once

#include "platform/core/Types.h"
#include "platform/desktop/SendInput.h"
#include "platform/desktop/WindowChanges.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/gdi/DeviceContext.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::desk {

// The program of a process: the file name and the full path of its executable.
struct ProcessModule {
    std::u16string name;
    std::u16string path;
};

// A part of a window's pixels, in the coordinates of its whole-window context (the pixels
// windowPixels gives, (0, 0) their first): rect is the part asked for clipped to those
// pixels, wholeWidth and wholeHeight their size when the part was read, and source gives
// rect's pixels (its view is rect's size), read already.
struct PartPixels {
    RECT rect{};
    int wholeWidth = 0;
    int wholeHeight = 0;
    std::unique_ptr<PixelSource> source;
};

class DesktopBackend {
public:
    virtual ~DesktopBackend() = default;

    // Windows.
    virtual HWND desktopWindow() = 0;
    virtual std::vector<HWND> topLevelWindows() = 0;              // topmost first
    virtual bool isWindow(HWND hwnd) = 0;
    virtual bool isWindowVisible(HWND hwnd) = 0;
    virtual std::u16string windowText(HWND hwnd) = 0;
    virtual bool windowRect(HWND hwnd, RECT& outer) = 0;          // frame included
    virtual bool clientRect(HWND hwnd, RECT& client) = 0;         // in screen coordinates
    virtual LONG windowStyle(HWND hwnd) = 0;
    virtual LONG windowExStyle(HWND hwnd) = 0;
    virtual LONG setWindowExStyle(HWND hwnd, LONG exStyle) = 0;   // returns the previous one
    virtual DWORD windowProcessId(HWND hwnd) = 0;                 // 0 when not known

    // Processes.
    virtual bool processModule(DWORD processId, ProcessModule& module) = 0;  // false: not readable
    virtual DWORD currentProcessId() = 0;

    // Screens: the primary monitor first. Never empty.
    virtual std::vector<RECT> monitors() = 0;
    virtual RECT workArea() = 0;

    // Activation and placement.
    virtual HWND foregroundWindow() = 0;
    virtual bool setForegroundWindow(HWND hwnd) = 0;
    virtual bool moveWindow(HWND hwnd, const RECT& outer, bool repaint) = 0;
    virtual bool showWindow(HWND hwnd, int showCmd) = 0;          // true: was visible before
    virtual bool windowPlacement(HWND hwnd, WINDOWPLACEMENT& placement) = 0;
    virtual bool setWindowPlacement(HWND hwnd, const WINDOWPLACEMENT& placement) = 0;
    virtual bool layeredAttributes(HWND hwnd, COLORREF& colorKey, BYTE& alpha, DWORD& flags) = 0;
    virtual bool setLayeredAttributes(HWND hwnd, COLORREF colorKey, BYTE alpha, DWORD flags) = 0;
    virtual void setRedraw(HWND hwnd, bool redraw) = 0;
    // Returns once the display has handled every earlier request (and, for a window just
    // shown, its owner has drawn it, within timeoutMs).
    virtual void waitForWindow(HWND hwnd, int timeoutMs) = 0;

    // Input.
    virtual bool setCursorPos(POINT screen) = 0;
    virtual bool sendInput(const INPUT& input) = 0;

    // Capture: the pixels of the window's outer rectangle, or of the whole display for the
    // desktop window. nullptr when hwnd names no window.
    virtual std::unique_ptr<PixelSource> windowPixels(HWND hwnd) = 0;
    // The pixels of part of the window's whole-window context, read now (see PartPixels).
    // false when they cannot be read on their own: then only windowPixels gives the window.
    virtual bool windowPartPixels(HWND hwnd, const RECT& part, PartPixels& out) = 0;

    // Change tracking (see WindowChanges.h).
    virtual ChangeStamp changeStamp() = 0;
    virtual bool changedSince(HWND hwnd, ChangeStamp stamp) = 0;
    virtual bool changedAreasSince(HWND hwnd, ChangeStamp stamp, std::vector<RECT>& areas) = 0;
    virtual void setChangeListener(std::function<void(HWND)> listener) = 0;

    // The clipboard (see Clipboard.h). A backend without one never calls the listener and
    // cannot be given a text.
    virtual void setClipboardListener(std::function<void(const std::string& utf8)> listener) {}
    virtual bool setClipboardText(const std::string& utf8) { return false; }
    virtual void releaseClipboard() {}
};

// The active backend. On first use without an installed one: the X display named by
// DISPLAY, or, when none can be reached, an empty in-memory desktop of 1024 x 768.
DesktopBackend& desktop();
// Makes backend the active one (tests install a SimDesktop) and returns the previous one;
// with nullptr, the next use chooses again as on first use.
std::unique_ptr<DesktopBackend> SetDesktopBackend(std::unique_ptr<DesktopBackend> backend);
// A backend on the named X display (nullptr: DISPLAY); nullptr when it cannot be reached or
// lacks what the backend needs (a line on the standard error says why when the name itself
// is wrong, such as a screen the display does not have).
std::unique_ptr<DesktopBackend> OpenX11Desktop(const char* displayName = nullptr);

// What happens when a backend loses its display: the handler is called once, on the
// user-interface thread, with what was lost ("X display :1", or a GNOME session and why).
// The default handler writes "<program>: lost the connection to the <what>" on the standard
// error and ends the process with status 1; a program may install its own (nullptr restores
// the default).
// After the loss the backend answers every question with its defaults and waits for nothing.
using DisplayLostHandler = std::function<void(const std::string& displayName)>;
DisplayLostHandler SetDisplayLostHandler(DisplayLostHandler handler);
void ReportDisplayLost(const std::string& displayName);

// Bounds the time that the calls made while it lives spend waiting for the window manager
// and for windows to draw: all those waits together end at most totalMs after it was made.
// A wait cut short returns as it would at its own deadline. An inner budget never extends an
// outer one. One thread (the user-interface thread) uses it.
class WaitBudget {
public:
    explicit WaitBudget(int totalMs);
    ~WaitBudget();
    WaitBudget(const WaitBudget&) = delete;
    WaitBudget& operator=(const WaitBudget&) = delete;

    // The end of the budget in force, if one is.
    static std::optional<std::chrono::steady_clock::time_point> end();

private:
    std::optional<std::chrono::steady_clock::time_point> previous_;
};

} // namespace plat::desk
