// An in-memory desktop for tests: windows with a title, an owning process, styles, a
// rectangle, a place in the stacking order, a minimised state, layering and pixels; a
// process table; monitors, a work area, the foreground window and the pointer. It records
// every injected input record and every call that changes a window, so that tests can check
// exactly what a caller did.
//
// Its rules follow the display backend: a minimised window is not visible and keeps its
// normal rectangle; a window that is hidden or minimised has no pixels to capture.
#pragma once

#include "platform/desktop/ChangeLog.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/WindowQueries.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plat::desk {

struct SimWindow {
    std::u16string title;
    DWORD processId = 0;
    LONG style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU;   // WS_MINIMIZE while minimised
    LONG exStyle = 0;
    RECT rect{100, 100, 500, 400};   // the outer rectangle (also while minimised)
    RECT frame{4, 24, 4, 4};         // frame widths left, top (caption), right, bottom
    COLORREF colorKey = 0;           // layering, meaningful with WS_EX_LAYERED
    BYTE alpha = 255;
    DWORD layeredFlags = 0;
    std::uint32_t fill = 0x00C0C0C0;     // the pixel (bytes B, G, R, X) the window shows ...
    std::vector<std::uint32_t> pixels;   // ... unless this holds one pixel per point of rect
    ChangeStamp lastChange = 0;
};

struct SimProcess {
    std::u16string name;   // the executable's file name
    std::u16string path;   // its full path
    bool readable = true;  // false: a process we may not open
};

class SimDesktop final : public DesktopBackend {
public:
    static constexpr std::uint32_t kDesktopHandle = 0x00000200;
    static constexpr std::uint32_t kFirstWindowHandle = 0x00A00001;

    SimDesktop();

    // Set-up. A new window goes on top of the stacking order.
    HWND addWindow(SimWindow window);
    void removeWindow(HWND hwnd);
    SimWindow* window(HWND hwnd);
    void addProcess(DWORD processId, SimProcess process);
    void setCurrentProcess(DWORD processId) { currentProcess_ = processId; }
    void setMonitors(std::vector<RECT> monitors);   // the primary first
    void setWorkArea(const RECT& workArea) { workArea_ = workArea; }
    void setForeground(HWND hwnd) { foreground_ = hwnd; }
    void setDesktopFill(std::uint32_t pixel);
    // The window's pixels changed (the desktop's too): all of them, or only those of area
    // (in the window's own coordinates, (0, 0) its outer corner; the desktop's for the
    // desktop window).
    void touch(HWND hwnd);
    void touch(HWND hwnd, const RECT& area);

    // What callers did.
    const std::vector<INPUT>& inputs() const { return inputs_; }
    const std::vector<POINT>& cursorMoves() const { return cursorMoves_; }
    POINT cursor() const { return cursor_; }
    // One line per changing call, e.g. "MoveWindow(0x00a00001, 10, 20, 300, 200, 1)", and
    // "ReadPixels(0x00a00001, left, top, right, bottom, alpha)" when pixels are captured, and
    // "ReadPart(0x00a00001, left, top, right, bottom)" (in the window's own coordinates, the
    // desktop's handle for the desktop) when a part of them is.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearRecords();

    // The clipboard: another program copies text (the listener gets it, and what we offered
    // is forgotten); what we offer now ("" when nothing), and whether we hold the clipboard.
    void simulateCopy(const std::string& utf8);
    const std::string& clipboardText() const { return clipboardText_; }
    bool ownsClipboard() const { return ownsClipboard_; }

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
    DWORD currentProcessId() override { return currentProcess_; }
    std::vector<RECT> monitors() override { return monitors_; }
    RECT workArea() override { return workArea_; }
    HWND foregroundWindow() override { return foreground_; }
    bool setForegroundWindow(HWND hwnd) override;
    bool moveWindow(HWND hwnd, const RECT& outer, bool repaint) override;
    bool showWindow(HWND hwnd, int showCmd) override;
    bool windowPlacement(HWND hwnd, WINDOWPLACEMENT& placement) override;
    bool setWindowPlacement(HWND hwnd, const WINDOWPLACEMENT& placement) override;
    bool layeredAttributes(HWND hwnd, COLORREF& colorKey, BYTE& alpha, DWORD& flags) override;
    bool setLayeredAttributes(HWND hwnd, COLORREF colorKey, BYTE alpha, DWORD flags) override;
    void setRedraw(HWND hwnd, bool redraw) override;
    void waitForWindow(HWND hwnd, int timeoutMs) override {}
    bool setCursorPos(POINT screen) override;
    bool sendInput(const INPUT& input) override;
    std::unique_ptr<PixelSource> windowPixels(HWND hwnd) override;
    bool windowPartPixels(HWND hwnd, const RECT& part, PartPixels& out) override;
    ChangeStamp changeStamp() override { return clock_; }
    bool changedSince(HWND hwnd, ChangeStamp stamp) override;
    bool changedAreasSince(HWND hwnd, ChangeStamp stamp, std::vector<RECT>& areas) override;
    void setChangeListener(std::function<void(HWND)> listener) override { listener_ = std::move(listener); }
    void setClipboardListener(std::function<void(const std::string& utf8)> listener) override;
    bool setClipboardText(const std::string& utf8) override;
    void releaseClipboard() override;

private:
    struct Entry {
        HWND hwnd;
        SimWindow window;
    };
    Entry* find(HWND hwnd);
    void record(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void applyShowCommand(SimWindow& window, int showCmd);
    RECT virtualScreen() const;
    std::vector<std::uint32_t> windowImage(const SimWindow& window) const;
    std::vector<std::uint32_t> desktopImage(int& width, int& height) const;
    // True when this question started watching the window.
    bool startWatching(HWND hwnd);
    void desktopChanged();

    std::vector<Entry> windows_;   // topmost first
    std::uint32_t nextHandle_ = kFirstWindowHandle;
    std::map<DWORD, SimProcess> processes_;
    DWORD currentProcess_ = 0x1000;
    std::vector<RECT> monitors_{RECT{0, 0, 1024, 768}};
    RECT workArea_{0, 0, 1024, 728};
    HWND foreground_ = nullptr;
    std::uint32_t desktopFill_ = 0x00305070;
    POINT cursor_{};
    std::vector<INPUT> inputs_;
    std::vector<POINT> cursorMoves_;
    std::vector<std::string> calls_;
    ChangeStamp clock_ = 1;
    ChangeStamp desktopChange_ = 1;
    std::map<HWND, ChangeLog> changeLogs_;   // one for each watched window
    std::function<void(HWND)> listener_;
    std::function<void(const std::string&)> clipboardListener_;
    std::string clipboardText_;
    bool ownsClipboard_ = false;
};

// A SimDesktop made the active backend for the life of this object; the backend that was
// active before comes back afterwards.
class ScopedSimDesktop {
public:
    ScopedSimDesktop()
    {
        auto sim = std::make_unique<SimDesktop>();
        sim_ = sim.get();
        previous_ = SetDesktopBackend(std::move(sim));
    }
    ~ScopedSimDesktop() { SetDesktopBackend(std::move(previous_)); }
    ScopedSimDesktop(const ScopedSimDesktop&) = delete;
    ScopedSimDesktop& operator=(const ScopedSimDesktop&) = delete;

    SimDesktop& operator*() const { return *sim_; }
    SimDesktop* operator->() const { return sim_; }

private:
    SimDesktop* sim_;
    std::unique_ptr<DesktopBackend> previous_;
};

} // namespace plat::desk
