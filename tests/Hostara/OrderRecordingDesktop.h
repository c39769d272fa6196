// A simulated desktop that also notes, in one list, the order in which windows were captured
// and input was injected, so that a test can tell which came first. It can also stand for a
// window manager that will not bring windows to the foreground, and do something to the desktop
// while a window is being read (a window that goes away in the middle of its capture).
#pragma once

#include "platform/desktop/SimDesktop.h"

#include <functional>
#include <string>
#include <vector>

namespace hosttest {

class OrderRecordingDesktop final : public plat::desk::DesktopBackend {
public:
    plat::desk::SimDesktop sim;
    std::vector<std::string> events;   // "capture" and "input", in order
    bool refuseForeground = false;
    // Called once a window's pixels, or a part of them, have been asked for.
    std::function<void(plat::HWND)> whileReading;

    plat::HWND desktopWindow() override { return sim.desktopWindow(); }
    std::vector<plat::HWND> topLevelWindows() override { return sim.topLevelWindows(); }
    bool isWindow(plat::HWND h) override { return sim.isWindow(h); }
    bool isWindowVisible(plat::HWND h) override { return sim.isWindowVisible(h); }
    std::u16string windowText(plat::HWND h) override { return sim.windowText(h); }
    bool windowRect(plat::HWND h, plat::RECT& r) override { return sim.windowRect(h, r); }
    bool clientRect(plat::HWND h, plat::RECT& r) override { return sim.clientRect(h, r); }
    plat::LONG windowStyle(plat::HWND h) override { return sim.windowStyle(h); }
    plat::LONG windowExStyle(plat::HWND h) override { return sim.windowExStyle(h); }
    plat::LONG setWindowExStyle(plat::HWND h, plat::LONG s) override { return sim.setWindowExStyle(h, s); }
    plat::DWORD windowProcessId(plat::HWND h) override { return sim.windowProcessId(h); }
    bool processModule(plat::DWORD id, plat::desk::ProcessModule& m) override { return sim.processModule(id, m); }
    plat::DWORD currentProcessId() override { return sim.currentProcessId(); }
    std::vector<plat::RECT> monitors() override { return sim.monitors(); }
    plat::RECT workArea() override { return sim.workArea(); }
    plat::HWND foregroundWindow() override { return sim.foregroundWindow(); }
    bool setForegroundWindow(plat::HWND h) override { return !refuseForeground && sim.setForegroundWindow(h); }
    bool moveWindow(plat::HWND h, const plat::RECT& r, bool repaint) override { return sim.moveWindow(h, r, repaint); }
    bool showWindow(plat::HWND h, int cmd) override { return sim.showWindow(h, cmd); }
    bool windowPlacement(plat::HWND h, plat::desk::WINDOWPLACEMENT& p) override { return sim.windowPlacement(h, p); }
    bool setWindowPlacement(plat::HWND h, const plat::desk::WINDOWPLACEMENT& p) override { return sim.setWindowPlacement(h, p); }
    bool layeredAttributes(plat::HWND h, plat::COLORREF& k, plat::BYTE& a, plat::DWORD& f) override
    {
        return sim.layeredAttributes(h, k, a, f);
    }
    bool setLayeredAttributes(plat::HWND h, plat::COLORREF k, plat::BYTE a, plat::DWORD f) override
    {
        return sim.setLayeredAttributes(h, k, a, f);
    }
    void setRedraw(plat::HWND h, bool redraw) override { sim.setRedraw(h, redraw); }
    void waitForWindow(plat::HWND h, int timeoutMs) override { sim.waitForWindow(h, timeoutMs); }
    bool setCursorPos(plat::POINT p) override
    {
        events.push_back("input");
        return sim.setCursorPos(p);
    }
    bool sendInput(const plat::desk::INPUT& input) override
    {
        events.push_back("input");
        return sim.sendInput(input);
    }
    std::unique_ptr<plat::PixelSource> windowPixels(plat::HWND h) override
    {
        events.push_back("capture");
        std::unique_ptr<plat::PixelSource> source = sim.windowPixels(h);
        if (whileReading)
            whileReading(h);
        return source;
    }
    bool windowPartPixels(plat::HWND h, const plat::RECT& part, plat::desk::PartPixels& out) override
    {
        events.push_back("capture");
        const bool read = sim.windowPartPixels(h, part, out);
        if (whileReading)
            whileReading(h);
        return read;
    }
    plat::desk::ChangeStamp changeStamp() override { return sim.changeStamp(); }
    bool changedSince(plat::HWND h, plat::desk::ChangeStamp s) override { return sim.changedSince(h, s); }
    bool changedAreasSince(plat::HWND h, plat::desk::ChangeStamp s, std::vector<plat::RECT>& areas) override
    {
        return sim.changedAreasSince(h, s, areas);
    }
    void setChangeListener(std::function<void(plat::HWND)> l) override { sim.setChangeListener(std::move(l)); }
    void setClipboardListener(std::function<void(const std::string&)> l) override
    {
        sim.setClipboardListener(std::move(l));
    }
    bool setClipboardText(const std::string& utf8) override { return sim.setClipboardText(utf8); }
    void releaseClipboard() override { sim.releaseClipboard(); }
};

} // namespace hosttest
