// The shared desktop in a GNOME Wayland session: the compositor's remote-desktop session
// (MutterRemoteDesktop) for input, its screen cast of the primary monitor through PipeWire
// (PipeWireStream) for pictures. The compositor gives other programs neither a window list
// nor pictures of single windows, so the desktop window is the only window. The stream's
// frames are the change clock: each frame's damage is a change of the desktop.
// Internal to this room: the programs reach it through DesktopBackend.
#pragma once

#include "platform/desktop/ChangeLog.h"
#include "platform/desktop/DesktopBackend.h"

#include <QDBusConnection>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

class QObject;

namespace plat::desk {

class MutterRemoteDesktop;
class PipeWireStream;
struct VideoFrame;

class GnomeDesktop final : public DesktopBackend {
public:
    // A session on bus; nullptr with error set when the compositor's interfaces, the session
    // or its stream's first picture cannot be had within a few seconds. name says which
    // session it is in messages.
    static std::unique_ptr<GnomeDesktop> open(const QDBusConnection& bus, const std::string& name, std::string& error);
    ~GnomeDesktop() override;

    // DesktopBackend.
    HWND desktopWindow() override;
    std::vector<HWND> topLevelWindows() override { return {}; }
    bool isWindow(HWND hwnd) override;
    bool isWindowVisible(HWND hwnd) override;
    std::u16string windowText(HWND hwnd) override { return {}; }
    bool windowRect(HWND hwnd, RECT& outer) override;
    bool clientRect(HWND hwnd, RECT& client) override;
    LONG windowStyle(HWND hwnd) override;
    LONG windowExStyle(HWND hwnd) override { return 0; }
    LONG setWindowExStyle(HWND hwnd, LONG exStyle) override { return 0; }
    DWORD windowProcessId(HWND hwnd) override { return 0; }
    bool processModule(DWORD processId, ProcessModule& module) override { return false; }
    DWORD currentProcessId() override;
    std::vector<RECT> monitors() override;
    RECT workArea() override;
    HWND foregroundWindow() override;
    bool setForegroundWindow(HWND hwnd) override { return false; }
    bool moveWindow(HWND hwnd, const RECT& outer, bool repaint) override { return false; }
    bool showWindow(HWND hwnd, int showCmd) override;
    bool windowPlacement(HWND hwnd, WINDOWPLACEMENT& placement) override { return false; }
    bool setWindowPlacement(HWND hwnd, const WINDOWPLACEMENT& placement) override { return false; }
    bool layeredAttributes(HWND hwnd, COLORREF& colorKey, BYTE& alpha, DWORD& flags) override { return false; }
    bool setLayeredAttributes(HWND hwnd, COLORREF colorKey, BYTE alpha, DWORD flags) override { return false; }
    void setRedraw(HWND hwnd, bool redraw) override {}
    void waitForWindow(HWND hwnd, int timeoutMs) override {}
    bool setCursorPos(POINT screen) override;
    bool sendInput(const INPUT& input) override;
    std::unique_ptr<PixelSource> windowPixels(HWND hwnd) override;
    bool windowPartPixels(HWND hwnd, const RECT& part, PartPixels& out) override;
    ChangeStamp changeStamp() override;
    bool changedSince(HWND hwnd, ChangeStamp stamp) override;
    bool changedAreasSince(HWND hwnd, ChangeStamp stamp, std::vector<RECT>& areas) override;
    void setChangeListener(std::function<void(HWND)> listener) override;

    // evdev's codes of the pointer buttons.
    static constexpr int kLeftButton = 0x110;
    static constexpr int kRightButton = 0x111;
    static constexpr int kMiddleButton = 0x112;
    // A wheel record turns at most this many notches; a larger delta is cut, not kept.
    static constexpr std::int64_t kMaxNotchesPerRecord = 32;

private:
    GnomeDesktop(std::unique_ptr<MutterRemoteDesktop> session, std::string name);
    bool startStream(std::string& error);
    bool nudgeFirstFrame();
    void readyInputDevices(POINT middle);

    // Frames and losses come from PipeWire's thread; both are handled on this one.
    void frameArrivedOnStreamThread();
    bool gatherFrames();
    void reportLost(const std::string& reason);

    RECT screen();
    std::shared_ptr<const VideoFrame> frame();
    void movePointer(POINT point);
    bool injectMouse(const MOUSEINPUT& mouse);
    void turnWheel(bool horizontal, std::int32_t delta);
    bool injectKey(const KEYBDINPUT& key);
    void releaseHeldInput();

    std::unique_ptr<MutterRemoteDesktop> session_;
    std::unique_ptr<PipeWireStream> stream_;
    std::unique_ptr<QObject> context_;   // queued calls from PipeWire's thread run in its thread
    std::string name_;
    bool lost_ = false;

    ChangeLog changes_;
    ChangeStamp tick_ = 0;
    std::atomic<bool> gatherQueued_{false};
    std::function<void(HWND)> listener_;

    POINT pointer_{0, 0};
    std::int32_t wheelRemainder_[2] = {0, 0};
    std::set<int> heldButtons_;
    std::set<unsigned> heldKeycodes_;
    std::set<unsigned> heldKeysyms_;
};

} // namespace plat::desk
