// CWnd: a window of ours as the programs' classes see it. Messages sent or posted to the
// window reach the virtual WindowProc, which hands each to its OnXxx handler; a handler that
// does not handle a message itself calls Default(), the window's default handling (the
// window class's own procedure: a button clicks, an edit field takes the key, a dialog turns
// WM_CLOSE into IDCANCEL ...). Texts are UTF-8.
#pragma once

#include "platform/gdi/GdiObject.h"
#include "platform/ui/ThreadTimer.h"
#include "platform/ui/WindowMessages.h"
#include "platform/ui/WindowObject.h"

#include <string>

namespace plat {

class CDC;
class CMenu;
struct WindowRecord;
struct IconHandle;
using HICON = IconHandle*;

class CWnd {
public:
    CWnd();
    // A window still alive when its object goes is destroyed with it (without the derived
    // class's DestroyWindow, which no longer exists by then).
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object handling a live window's messages, or nullptr.
    static CWnd* FromHandle(HWND hwnd);

    // Destroys the window and its children (children first); the object stays. Overrides
    // tear their own parts down first and then call this.
    virtual BOOL DestroyWindow();

    // Takes over the messages of the control id of parent (a control made from a template):
    // from now on they reach this object. FALSE when there is no such control or it is taken.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    // Sees the key and mouse messages of this window and of its children before they are
    // dispatched; TRUE means handled (the message goes no further).
    virtual BOOL PreTranslateMessage(MSG* msg);

    // The message dispatcher. Overrides handle what they need and pass the rest on here.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The window's default handling of a message.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // ---- Geometry: window rectangles in screen coordinates, client rectangles from (0, 0).
    void GetWindowRect(RECT* rect) const;
    void GetClientRect(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ScreenToClient(RECT* rect) const;
    // Child windows: in the parent's client coordinates; top-level windows: on the screen,
    // frame included.
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT* rect, BOOL repaint = TRUE);
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    // Paints at once what is waiting to be painted (the window's update region), if anything.
    void UpdateWindow();
    void SetRedraw(BOOL redraw = TRUE);

    // ---- State.
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void GetWindowText(std::string& text) const { text = GetWindowText(); }
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;

    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // WM_SETICON: bigIcon TRUE for the large icon.
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;

    // The window's system menu for adding entries (nullptr without WS_SYSMENU). The window
    // manager's own menu cannot take entries, so what is appended here is offered on the
    // window's context menu, and the first appended command also on F1; choosing an entry
    // sends WM_SYSCOMMAND with its id.
    CMenu* GetSystemMenu(BOOL revert);

protected:
    // The default handling of the message being dispatched (handlers call it for what they
    // leave to the window).
    LRESULT Default();

    // Handlers. Each default calls Default().
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnGetMinMaxInfo(MINMAXINFO* info);
    virtual HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* dc);
    virtual void OnMouseMove(UINT flags, POINT point);
    virtual void OnLButtonDown(UINT flags, POINT point);
    virtual void OnLButtonUp(UINT flags, POINT point);
    virtual void OnLButtonDblClk(UINT flags, POINT point);
    virtual void OnRButtonDown(UINT flags, POINT point);
    virtual void OnRButtonUp(UINT flags, POINT point);
    // point is in screen coordinates.
    virtual BOOL OnMouseWheel(UINT flags, short delta, POINT point);
    virtual void OnSetFocus(CWnd* oldWnd);
    virtual void OnKillFocus(CWnd* newWnd);
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual void OnClose();
    virtual HICON OnQueryDragIcon();

    WindowRecord* record() const;

private:
    // The message now being dispatched to this object (innermost first).
    struct Dispatch {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const Dispatch* outer;
    };
    const Dispatch* dispatch_ = nullptr;
};

// A child's window rectangle in its parent's client coordinates.
RECT rectInParent(const CWnd& child, const CWnd& parent);

// TRUE when point lies inside rect (right and bottom edges excluded).
BOOL PtInRect(const RECT* rect, POINT point);
// The pointer's position on the screen.
BOOL GetCursorPos(POINT* point);

} // namespace plat
