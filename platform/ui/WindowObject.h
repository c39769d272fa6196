// A window of our own at its simplest: a handle in the registry of live windows and a
// window procedure that receives sent and posted messages. Dialogs build on it.
#pragma once

#include "platform/core/Types.h"

#include <memory>

namespace plat {

class WindowObject {
public:
    WindowObject();
    virtual ~WindowObject();
    WindowObject(const WindowObject&) = delete;
    WindowObject& operator=(const WindowObject&) = delete;

    HWND GetSafeHwnd() const { return hwnd_; }

    // Receives every message sent or posted to this window.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return 0; }

private:
    friend class WindowRegistry;
    friend BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND hwnd_;
    std::unique_ptr<class WindowEventSink> sink_;
};

// TRUE while hwnd names a live window of ours.
BOOL IsWindow(HWND hwnd);
// Queues the message for the window; it is delivered by the message loop unless the window
// is destroyed first. FALSE when hwnd is not a live window.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once; 0 when hwnd is not a live window.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The object behind a live handle, or nullptr.
WindowObject* WindowFromHandle(HWND hwnd);

} // namespace plat
