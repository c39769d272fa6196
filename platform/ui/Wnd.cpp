/*
 * Implements CWnd on top of the window registry. Each method looks up its WindowRecord through
 * RecordOf(m_hWnd) and acts on the record's Qt widgets, so an object with no live window gets
 * zeros, empty rectangles or no effect. WindowProc pushes a Dispatch frame onto dispatch_ and
 * decodes wParam and lParam for the matching OnXxx handler. Each base handler calls Default(),
 * which replays the innermost frame through DefWindowProc into DefaultWindowProc. The record's
 * owner field decides which object a window belongs to: record() and the destructor act only for
 * the owner, and SubclassDlgItem moves ownership from a system-made object to another.
 */
#include "platform/ui/Wnd.h"

#include "platform/ui/DefaultWindowProc.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PaintDC.h"
#include "platform/ui/WindowRecord.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QCursor>
#include <QWidget>

#include <QMargins>

#include <algorithm>
#include <vector>

namespace plat {

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // Only the owner destroys the window. An object whose window was taken by SubclassDlgItem, or
    // is already gone, leaves the registry alone.
    if (WindowRecord* r = RecordOf(m_hWnd); r && r->owner == this) {
        // The derived parts are gone: the window's messages go to the default handling now.
        r->owner = nullptr;
        DestroyWindowRecord(m_hWnd);
    }
    m_hWnd = nullptr;
}

// Gives nullptr both for handles not in the registry and for live windows that have no object
// handling their messages.
CWnd* CWnd::FromHandle(HWND hwnd)
{
    WindowRecord* r = RecordOf(hwnd);
    return r ? r->owner : nullptr;
}

// Unlike RecordOf, this yields the record only to its owner, so an object that lost its window to
// SubclassDlgItem gets nullptr.
WindowRecord* CWnd::record() const
{
    WindowRecord* r = RecordOf(m_hWnd);
    return r && r->owner == this ? r : nullptr;
}

BOOL CWnd::DestroyWindow()
{
    if (!record())
        return FALSE;
    DestroyWindowRecord(m_hWnd);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    CWnd* item = parent ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
    const HWND hwnd = item ? item->m_hWnd : nullptr;
    WindowRecord* r = RecordOf(hwnd);
    // Also fails when this object already has a window, so one object never handles two.
    if (!r || m_hWnd)
        return FALSE;
    // Only a window still handled by the object the window system made for it can be taken.
    CWnd* previous = r->owner;
    WindowRecord* parentRecord = RecordOf(r->parent);
    // A control counts as made by the system when it has no owner or its owner is one of the
    // parent's template objects. For example, a second SubclassDlgItem on the same id finds the
    // first subclasser as owner; that object is not in ownedControls, so the call returns FALSE.
    bool madeBySystem = previous == nullptr;
    if (parentRecord)
        for (const auto& control : parentRecord->ownedControls)
            madeBySystem = madeBySystem || control.get() == previous;
    if (!madeBySystem)
        return FALSE;
    // The replaced object stays in ownedControls but with a null handle, so its record() is
    // nullptr and its destructor no longer destroys the window.
    if (previous)
        previous->m_hWnd = nullptr;
    r->owner = this;
    m_hWnd = hwnd;
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* r = RecordOf(m_hWnd);
    return r ? DefaultWindowProc(*r, message, wParam, lParam) : 0;
}

LRESULT CWnd::Default()
{
    // Outside any WindowProc call there is no message to replay, so a handler called directly gets
    // 0.
    if (!dispatch_)
        return 0;
    return DefWindowProc(dispatch_->message, dispatch_->wParam, dispatch_->lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Frames form a stack through outer. A message sent from inside a handler gets its own frame,
    // and Default() there replays that nested message. The Restore guard pops the frame on every
    // return path.
    Dispatch frame{message, wParam, lParam, dispatch_};
    dispatch_ = &frame;
    struct Restore {
        CWnd* self;
        const Dispatch* outer;
        ~Restore() { self->dispatch_ = outer; }
    } restore{this, frame.outer};

    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const UINT flags = static_cast<UINT>(wParam);
    switch (message) {
    case WM_COMMAND:
        // FALSE from OnCommand means not handled and passes the message to the default handling; a
        // handled command returns 0.
        return OnCommand(wParam, lParam) ? 0 : Default();
    case WM_NOTIFY: {
        LRESULT result = 0;
        // The base OnNotify stores Default()'s result and claims the message, so the fallback here
        // runs only when an override returns FALSE.
        if (OnNotify(wParam, lParam, &result))
            return result;
        return Default();
    }
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_SIZE:
        // lParam packs the client width in its low word and the height in its high word. For
        // example, 0x01E00280 gives cx 640 and cy 480.
        OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam)));
        return 0;
    case WM_GETMINMAXINFO:
        if (lParam)
            OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // ctlColor is the message's offset from WM_CTLCOLORMSGBOX. wParam carries the control's
        // CDC, and lParam its handle, mapped to its object or nullptr.
        return reinterpret_cast<LRESULT>(OnCtlColor(reinterpret_cast<CDC*>(wParam), FromHandle(reinterpret_cast<HWND>(lParam)),
                                                    message - WM_CTLCOLORMSGBOX));
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return OnEraseBkgnd(reinterpret_cast<CDC*>(wParam));
    case WM_MOUSEMOVE:
        OnMouseMove(flags, point);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(flags, point);
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(flags, point);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(flags, point);
        return 0;
    case WM_RBUTTONDOWN:
        OnRButtonDown(flags, point);
        return 0;
    case WM_RBUTTONUP:
        OnRButtonUp(flags, point);
        return 0;
    case WM_MOUSEWHEEL:
        return OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam), point);
    case WM_SETFOCUS:
        // wParam names the window losing focus (for WM_KILLFOCUS, the one gaining it); FromHandle
        // gives nullptr when that window has no object.
        OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        return 0;
    case WM_KILLFOCUS:
        OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        return 0;
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(OnQueryDragIcon());
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

// The one base handler that does not call Default(): returning FALSE makes WindowProc call it
// instead.
BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT* result)
{
    *result = Default();
    return TRUE;
}
// Each remaining base handler forwards to Default(), so an override that skips that call
// suppresses the window class's own behaviour for the message.
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseMove(UINT, POINT) { Default(); }
void CWnd::OnLButtonDown(UINT, POINT) { Default(); }
void CWnd::OnLButtonUp(UINT, POINT) { Default(); }
void CWnd::OnLButtonDblClk(UINT, POINT) { Default(); }
void CWnd::OnRButtonDown(UINT, POINT) { Default(); }
void CWnd::OnRButtonUp(UINT, POINT) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, POINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnClose() { Default(); }
HICON CWnd::OnQueryDragIcon() { return reinterpret_cast<HICON>(Default()); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return plat::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return plat::PostMessage(m_hWnd, message, wParam, lParam);
}

// ---- Geometry --------------------------------------------------------------------------

namespace {

// Converts an inclusive QRect to a RECT with exclusive right and bottom edges. A QRect at (10, 20)
// of 100 x 50 gives {10, 20, 110, 70}, where QRect::right() would say 109.
RECT rectOf(const QRect& r)
{
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace

void CWnd::GetWindowRect(RECT* rect) const
{
    WindowRecord* r = RecordOf(m_hWnd);
    // A null rect returns at once; otherwise rect is zeroed first, so a dead window yields an
    // empty rectangle.
    if (!rect)
        return;
    *rect = RECT{};
    if (!r || !r->outer)
        return;
    QWidget* outer = r->outer;
    // A top-level window reports its frame rectangle. A child maps its own top-left to the screen
    // and adds its size.
    if (outer->isWindow()) {
        *rect = rectOf(outer->frameGeometry());
        return;
    }
    const QPoint origin = outer->mapToGlobal(QPoint(0, 0));
    *rect = rectOf(QRect(origin, outer->size()));
}

void CWnd::GetClientRect(RECT* rect) const
{
    WindowRecord* r = RecordOf(m_hWnd);
    if (!rect)
        return;
    *rect = RECT{};
    if (r && r->client)
        *rect = RECT{0, 0, r->client->width(), r->client->height()};
}

void CWnd::ScreenToClient(POINT* point) const
{
    WindowRecord* r = RecordOf(m_hWnd);
    if (!point || !r || !r->client)
        return;
    const QPoint local = r->client->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{local.x(), local.y()};
}

void CWnd::ScreenToClient(RECT* rect) const
{
    if (!rect)
        return;
    POINT topLeft{rect->left, rect->top};
    POINT bottomRight{rect->right, rect->bottom};
    ScreenToClient(&topLeft);
    ScreenToClient(&bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    WindowRecord* r = RecordOf(m_hWnd);
    if (!r || !r->outer)
        return;
    QWidget* outer = r->outer;
    width = std::max(0, width);
    height = std::max(0, height);
    if (outer->isWindow()) {
        // The rectangle includes the frame; Qt places the client area.
        const QMargins frame = [&] {
            const QRect f = outer->frameGeometry();
            const QRect g = outer->geometry();
            return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
        }();
        const QSize clientSize(std::max(0, width - frame.left() - frame.right()),
                               std::max(0, height - frame.top() - frame.bottom()));
        // A window the user may not resize has a fixed size; the program still may change it.
        if (outer->minimumSize() == outer->maximumSize())
            outer->setFixedSize(clientSize);
        outer->setGeometry(x + frame.left(), y + frame.top(), clientSize.width(), clientSize.height());
    } else {
        outer->setGeometry(x, y, width, height);
    }
    if (r->client && r->client != outer)
        r->client->setGeometry(outer->contentsRect());
    // The window hears of its new size at once, shown or not.
    ReportSizeIfChanged(*r);
    // ReportSizeIfChanged may run handlers that destroy the window, so the record is looked up
    // again before repainting.
    if (repaint && RecordOf(m_hWnd) == r && r->outer)
        r->outer->update();
}

void CWnd::MoveWindow(const RECT* rect, BOOL repaint)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

void CWnd::Invalidate(BOOL erase)
{
    InvalidateRect(nullptr, erase);
}

// The erase flag is not used; rect is in client coordinates, with width right - left.
void CWnd::InvalidateRect(const RECT* rect, BOOL)
{
    WindowRecord* r = RecordOf(m_hWnd);
    if (!r || !r->client)
        return;
    if (rect)
        r->client->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        r->client->update();
    // Children of a window are part of its picture.
    if (!rect && r->outer)
        r->outer->update();
}

void CWnd::UpdateWindow()
{
    // What is waiting to be painted is painted now, and nothing else.
    WindowRecord* r = RecordOf(m_hWnd);
    // Hidden windows are skipped. Only pending UpdateRequest events of the top-level widget are
    // delivered, so queued repaints happen without other posted events.
    if (r && r->client && r->client->isVisible())
        QCoreApplication::sendPostedEvents(r->client->window(), QEvent::UpdateRequest);
}

void CWnd::SetRedraw(BOOL redraw)
{
    SendMessage(WM_SETREDRAW, redraw ? TRUE : FALSE, 0);
}

// ---- State ------------------------------------------------------------------------------

BOOL CWnd::ShowWindow(int command)
{
    WindowRecord* r = RecordOf(m_hWnd);
    if (!r || !r->outer)
        return FALSE;
    QWidget* outer = r->outer;
    const BOOL wasVisible = outer->isVisible() ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        outer->hide();
        r->style &= ~static_cast<DWORD>(WS_VISIBLE);
        return wasVisible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        // Minimising, maximising and restoring apply only to top-level widgets; a child is just
        // shown.
        if (outer->isWindow())
            outer->showMinimized();
        else
            outer->show();
        break;
    case SW_SHOWMAXIMIZED:
        if (outer->isWindow())
            outer->showMaximized();
        else
            outer->show();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        if (outer->isWindow())
            outer->showNormal();
        else
            outer->show();
        break;
    default:
        outer->show();
        break;
    }
    r->style |= static_cast<DWORD>(WS_VISIBLE);
    // Showing can run handlers that destroy the window, so the size is reported only if the record
    // is still the live one.
    if (RecordOf(m_hWnd) == r)
        ReportSizeIfChanged(*r);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    WindowRecord* r = RecordOf(m_hWnd);
    return r && r->outer && r->outer->isVisible() ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const
{
    WindowRecord* r = RecordOf(m_hWnd);
    return r && r->outer && r->outer->isWindow() && r->outer->isMinimized() ? TRUE : FALSE;
}

CWnd* CWnd::SetFocus()
{
    CWnd* previous = GetFocus();
    WindowRecord* r = RecordOf(m_hWnd);
    if (r && r->client) {
        // Focus goes to outer when it is a separate widget that accepts focus, otherwise to the
        // client.
        QWidget* target = r->outer && r->outer != r->client && r->outer->focusPolicy() != Qt::NoFocus ? r->outer.data()
                                                                                                    : r->client.data();
        target->setFocus(Qt::OtherFocusReason);
    }
    return previous;
}

CWnd* CWnd::GetFocus()
{
    if (!QApplication::instance())
        return nullptr;
    WindowRecord* r = RecordOfWidget(QApplication::focusWidget());
    return r ? r->owner : nullptr;
}

DWORD CWnd::GetStyle() const
{
    WindowRecord* r = RecordOf(m_hWnd);
    if (!r)
        return 0;
    // Visibility and minimisation come from the widgets' live state, not the stored bits. For
    // example, a stored WS_VISIBLE on a hidden widget is reported without it.
    DWORD style = r->style & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE);
    if (r->outer && r->outer->isVisible())
        style |= static_cast<DWORD>(WS_VISIBLE);
    if (IsIconic())
        style |= static_cast<DWORD>(WS_MINIMIZE);
    return style;
}

DWORD CWnd::GetExStyle() const
{
    WindowRecord* r = RecordOf(m_hWnd);
    return r ? r->exStyle : 0;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    WindowRecord* r = RecordOf(m_hWnd);
    if (!r)
        return nullptr;
    // Only direct children are searched, in creation order, so the first created wins among
    // duplicate ids. A matching child with no owner ends the search with nullptr.
    for (HWND child : r->children) {
        WindowRecord* c = RecordOf(child);
        if (c && c->controlId == id)
            return c->owner;
    }
    return nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    WindowRecord* r = RecordOf(m_hWnd);
    return r ? r->controlId : 0;
}

void CWnd::SetWindowText(const std::string& text)
{
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string CWnd::GetWindowText() const
{
    const HWND hwnd = m_hWnd;
    // The length comes first, then a buffer one larger for the terminator: a length of 5 gives 6
    // bytes. The string is cut to the count WM_GETTEXT returns, with negatives treated as 0.
    const LRESULT length = plat::SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0)
        return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    const LRESULT copied = plat::SendMessage(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    return std::string(buffer.data(), static_cast<std::size_t>(std::max<LRESULT>(0, copied)));
}

void CWnd::SetDlgItemText(int id, const std::string& text)
{
    if (CWnd* item = GetDlgItem(id))
        item->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const
{
    CWnd* item = GetDlgItem(id);
    return item ? item->GetWindowText() : std::string();
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    return plat::SetTimer(m_hWnd, id, elapseMs, proc);
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    return plat::KillTimer(m_hWnd, id);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const
{
    WindowRecord* r = RecordOf(m_hWnd);
    if (!r)
        return nullptr;
    return bigIcon ? r->bigIcon : r->smallIcon;
}

CMenu* CWnd::GetSystemMenu(BOOL revert)
{
    WindowRecord* r = RecordOf(m_hWnd);
    if (!r || r->parent || !(r->style & WS_SYSMENU))
        return nullptr;
    if (revert) {
        r->systemMenu.reset();
        return nullptr;
    }
    // The menu is created on first use and owned by the record, so later calls return the same
    // CMenu until revert drops it.
    if (!r->systemMenu)
        r->systemMenu = std::make_unique<CMenu>();
    return r->systemMenu.get();
}

RECT rectInParent(const CWnd& child, const CWnd& parent)
{
    RECT rect{};
    child.GetWindowRect(&rect);
    // A child at screen (150, 220) in a parent whose client starts at (100, 200) gives left 50 and
    // top 20.
    parent.ScreenToClient(&rect);
    return rect;
}

BOOL PtInRect(const RECT* rect, POINT point)
{
    // Right and bottom are exclusive: in {0, 0, 10, 10}, (9, 9) is inside and (10, 5) is not. A
    // null rect contains nothing.
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom
               ? TRUE
               : FALSE;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    const QPoint at = QCursor::pos();
    *point = POINT{at.x(), at.y()};
    return TRUE;
}

} // namespace plat
