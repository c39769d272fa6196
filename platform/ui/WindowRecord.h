// What the window system keeps for each window of ours: its handle (a WindowObject in the
// registry of live windows), the C++ object that handles its messages, its widgets, parent
// and children, control id and styles, and the window class's own procedure. Internal to
// the user-interface room.
#pragma once

#include "platform/ui/WindowMessages.h"
#include "platform/ui/WindowObject.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace plat {

class CWnd;
class CMenu;
struct WindowRecord;
struct IconHandle;

// The procedure every window of a class shares (a static's, a button's, a dialog's ...).
// It is what a window's default handling reaches. handled = false passes the message on to
// the handling common to all windows.
class WindowClassProc {
public:
    virtual ~WindowClassProc() = default;
    virtual LRESULT handle(WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
    {
        handled = false;
        return 0;
    }
    // The text of the window (a control's text, a dialog's caption).
    virtual std::string text(const WindowRecord& record) const;
    virtual void setText(WindowRecord& record, const std::string& text);
    // The WM_CTLCOLOR message a control of this class asks its parent with; 0 for none.
    virtual UINT ctlColorMessage(const WindowRecord& record) const { return 0; }
    // TRUE for dialogs (their background offers the context menu).
    virtual bool isDialog() const { return false; }
    // Called once the window is in the registry and its widgets exist.
    virtual void attached(WindowRecord& record) {}
};

struct WindowRecord : WindowObject {
    CWnd* owner = nullptr;                 // the object whose WindowProc receives messages
    QPointer<QWidget> outer;               // the whole window (frame included)
    QPointer<QWidget> client;              // the client area: its coordinates are client coordinates
    HWND parent = nullptr;
    std::vector<HWND> children;            // in creation order
    int controlId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::unique_ptr<WindowClassProc> classProc;
    std::vector<std::unique_ptr<CWnd>> ownedControls;   // the objects made for template controls
    QSize lastReportedSize{-1, -1};         // the client size the last WM_SIZE carried
    bool lastReportedMinimized = false;
    bool destroying = false;
    std::unique_ptr<CMenu> systemMenu;
    IconHandle* bigIcon = nullptr;
    IconHandle* smallIcon = nullptr;
    std::string caption;                    // dialogs: the window title

    WindowRecord();
    ~WindowRecord() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The record of a live window of ours, or nullptr.
WindowRecord* RecordOf(HWND hwnd);
// The record whose widgets include widget (outer, client or a part of the control), or nullptr.
WindowRecord* RecordOfWidget(const QWidget* widget);
// Marks widget as belonging to the window, so that its events are the window's messages.
void BindWidget(QWidget* widget, WindowRecord& record);

// A new record in the registry with the given widgets; the bridge that turns their events
// into messages is installed on them.
WindowRecord* CreateWindowRecord(CWnd* owner, QWidget* outer, QWidget* client, HWND parent, int controlId,
                                 DWORD style, DWORD exStyle, std::unique_ptr<WindowClassProc> classProc);

// Destroys a window and all its children, children first: each gets WM_DESTROY, loses its
// timers and its handle; the widgets go once control is back in the message loop.
void DestroyWindowRecord(HWND hwnd);

// Delivers WM_SIZE (and, for top-level windows, applies WM_GETMINMAXINFO) when the client
// size or the minimised state differs from the last one reported.
void ReportSizeIfChanged(WindowRecord& record);

} // namespace plat
