/*
 * Default message handling shared by every window. The class procedure gets the first say; what it
 * leaves is handled here: text, redraw, system commands, close, icons, the context menu and
 * WM_CTLCOLOR. Also supplies the face and text colours from the application palette, with fixed
 * values before the application exists. Solid brushes are cached per colour.
 */
#include "platform/ui/DefaultWindowProc.h"

#include "platform/gdi/Brush.h"
#include "platform/ui/IconQt.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBridge.h"
#include "platform/ui/WindowRecord.h"
#include "platform/ui/Wnd.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>

namespace plat {

namespace {

COLORREF colourOf(const QColor& colour)
{
    return RGB(static_cast<BYTE>(colour.red()), static_cast<BYTE>(colour.green()), static_cast<BYTE>(colour.blue()));
}

// Copies the text into a caller's buffer of size bytes, NUL included, without cutting a
// UTF-8 sequence in two; returns the bytes copied before the NUL.
LRESULT copyText(const std::string& text, WPARAM size, LPARAM buffer)
{
    // A null buffer or zero size returns 0 and writes nothing.
    if (!buffer || size == 0)
        return 0;
    auto* out = reinterpret_cast<char*>(buffer);
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    // Steps back while the cut lands on a continuation byte (top bits 10). For example, "aé" is 61
    // C3 A9; with size 3, n starts at 2, text[2] is A9, so n becomes 1. Only "a" is copied and 1
    // is returned.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT systemCommand(WindowRecord& record, WPARAM command)
{
    QWidget* outer = record.outer;
    if (!outer)
        return 0;
    QWidget* window = outer->window();
    // Only the upper bits select the command; the low four bits are masked off.
    switch (command & 0xFFF0) {
    case SC_MINIMIZE:
        window->showMinimized();
        break;
    case SC_MAXIMIZE:
        window->showMaximized();
        break;
    case SC_RESTORE:
        window->showNormal();
        break;
    case SC_CLOSE:
        // Close is posted, not carried out here, so WM_CLOSE arrives later through the queue.
        // There the window's own handling can turn it into something else, as dialogs do.
        PostMessage(record.GetSafeHwnd(), WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT setIcon(WindowRecord& record, WPARAM kind, LPARAM icon)
{
    auto* handle = reinterpret_cast<IconHandle*>(icon);
    // Any kind other than ICON_BIG sets the small icon.
    IconHandle*& slot = kind == ICON_BIG ? record.bigIcon : record.smallIcon;
    IconHandle* previous = slot;
    slot = handle;
    // Only top-level windows show an icon. The big one is preferred, and clearing both clears the
    // window icon.
    if (record.outer && !record.parent) {
        IconHandle* shown = record.bigIcon ? record.bigIcon : record.smallIcon;
        record.outer->setWindowIcon(shown ? QIconOf(shown) : QIcon());
    }
    // The previous handle of that kind is returned, or null if none was set.
    return reinterpret_cast<LRESULT>(previous);
}

// WM_CONTEXTMENU: a child passes it to its parent; a top-level window offers its system
// menu's entries when the click was on the background of one of its dialogs.
LRESULT contextMenu(WindowRecord& record, WPARAM clicked, LPARAM point)
{
    if (record.parent)
        return SendMessage(record.parent, WM_CONTEXTMENU, clicked, point);
    WindowRecord* clickedRecord = RecordOf(reinterpret_cast<HWND>(clicked));
    const bool onDialogBackground = clickedRecord && clickedRecord->classProc && clickedRecord->classProc->isDialog();
    if (onDialogBackground && record.systemMenu)
        ShowSystemMenuAsContextMenu(record.GetSafeHwnd(), POINT{GET_X_LPARAM(point), GET_Y_LPARAM(point)});
    return 0;
}

} // namespace

COLORREF SystemFaceColour()
{
    if (!QApplication::instance())
        return RGB(0xF0, 0xF0, 0xF0);
    return colourOf(QApplication::palette().color(QPalette::Window));
}

COLORREF SystemTextColour()
{
    if (!QApplication::instance())
        return RGB(0, 0, 0);
    return colourOf(QApplication::palette().color(QPalette::WindowText));
}

HBRUSH SystemColourBrush(UINT ctlColorMessage)
{
    // Kept for the life of the process and never destroyed, so that the brushes stay reachable
    // (and usable by windows painted late) until the very end.
    static auto* const brushes = new std::map<COLORREF, HBRUSH>;
    // Edit fields and list boxes get white; everything else gets the face colour. Brushes are
    // keyed by colour, so a palette change makes a new brush and older ones stay valid.
    const bool white = ctlColorMessage == WM_CTLCOLOREDIT || ctlColorMessage == WM_CTLCOLORLISTBOX;
    const COLORREF colour = white ? RGB(0xFF, 0xFF, 0xFF) : SystemFaceColour();
    HBRUSH& brush = (*brushes)[colour];
    if (!brush)
        brush = CreateSolidBrush(colour);
    return brush;
}

LRESULT DefaultWindowProc(WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND hwnd = record.GetSafeHwnd();
    NoteDefaultHandling(hwnd, message);
    if (record.classProc) {
        bool handled = false;
        const LRESULT result = record.classProc->handle(record, message, wParam, lParam, handled);
        // Messages the class procedure leaves unhandled fall through to the shared cases below.
        if (handled)
            return result;
    }
    switch (message) {
    case WM_SETTEXT:
        if (record.classProc)
            record.classProc->setText(record, lParam ? reinterpret_cast<const char*>(lParam) : "");
        // TRUE is returned even when there is no class procedure to store the text.
        return TRUE;
    case WM_GETTEXT:
        return copyText(record.classProc ? record.classProc->text(record) : std::string(), wParam, lParam);
    case WM_GETTEXTLENGTH:
        return record.classProc ? static_cast<LRESULT>(record.classProc->text(record).size()) : 0;
    case WM_SETREDRAW:
        if (record.outer) {
            // Turning redraw off freezes updates; turning it back on also schedules a repaint.
            record.outer->setUpdatesEnabled(wParam != 0);
            if (wParam)
                record.outer->update();
        }
        return 0;
    case WM_SYSCOMMAND:
        return systemCommand(record, wParam);
    case WM_CLOSE:
        // By default, close destroys the window at once; the dialog class procedure catches
        // WM_CLOSE before this point.
        DestroyWindowRecord(hwnd);
        return 0;
    case WM_SETICON:
        return setIcon(record, wParam, lParam);
    case WM_CONTEXTMENU:
        return contextMenu(record, wParam, lParam);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // Each WM_CTLCOLOR kind no one answered gets the shared system brush, which the caller
        // must not delete.
        return reinterpret_cast<LRESULT>(SystemColourBrush(message));
    default:
        // Any other message gets 0.
        return 0;
    }
}

} // namespace plat
