/*
 * Answers the messages the host sends to shared-desktop windows by asking the active backend. The
 * hit test is worked out here from the window's outer and client rectangles. The system commands
 * become show-window calls. WM_SETREDRAW and WM_NULL pass straight to the backend. Every message
 * returns 0 except the hit test.
 */
#include "platform/desktop/DesktopMessages.h"

#include "platform/desktop/DesktopBackend.h"

#include <algorithm>

namespace plat::desk {

namespace {

bool contains(const RECT& r, POINT p)
{
    // Half-open: the right and bottom edges are outside, so a point at x == client.right falls in
    // the frame.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The frame around the client area: the band above it is the caption, except an outer strip
// as thick as the thinnest side border, which with the sides and the bottom sizes the window.
LRESULT hitTestFrame(const RECT& outer, const RECT& client, POINT p)
{
    if (!contains(outer, p))
        return HTNOWHERE;
    if (contains(client, p))
        return HTCLIENT;
    // For example, outer {0,0,100,100} and client {4,24,96,96} give border 4: (50,2) is HTTOP,
    // (50,10) HTCAPTION, (2,10) HTLEFT and (2,98) HTBOTTOMLEFT. A client reaching past the window
    // would make a side negative, hence the floor of 0.
    const LONG border = std::max<LONG>(0, std::min({client.left - outer.left, outer.right - client.right,
                                                    outer.bottom - client.bottom}));
    // The column indexes the three-entry tables below, so its order must match theirs.
    enum { Left, Centre, Right } column = p.x < client.left ? Left : p.x >= client.right ? Right : Centre;
    if (p.y >= client.bottom) {
        static constexpr LRESULT bottom[] = {HTBOTTOMLEFT, HTBOTTOM, HTBOTTOMRIGHT};
        return bottom[column];
    }
    if (p.y < client.top && p.y < outer.top + border) {
        static constexpr LRESULT top[] = {HTTOPLEFT, HTTOP, HTTOPRIGHT};
        return top[column];
    }
    if (p.y < client.top && column == Centre)
        return HTCAPTION;
    return column == Left ? HTLEFT : HTRIGHT;
}

LRESULT hitTest(HWND hwnd, LPARAM lParam)
{
    RECT outer;
    RECT client;
    // A window whose rectangles the backend cannot give hits nothing.
    if (!desktop().windowRect(hwnd, outer) || !desktop().clientRect(hwnd, client))
        return HTNOWHERE;
    return hitTestFrame(outer, client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
}

void systemCommand(HWND hwnd, WPARAM command)
{
    // The low four bits of the command are masked off before matching; any other command is
    // ignored.
    switch (command & 0xFFF0) {
    case SC_MINIMIZE:
        desktop().showWindow(hwnd, SW_MINIMIZE);
        break;
    case SC_MAXIMIZE:
        desktop().showWindow(hwnd, SW_MAXIMIZE);
        break;
    case SC_RESTORE:
        desktop().showWindow(hwnd, SW_RESTORE);
        break;
    default:
        break;
    }
}

// How long WM_NULL waits for a window's owner.
constexpr int kNullMessageTimeoutMs = 1000;

} // namespace

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd || !desktop().isWindow(hwnd))
        return 0;
    switch (message) {
    case WM_NCHITTEST:
        return hitTest(hwnd, lParam);
    case WM_SETREDRAW:
        desktop().setRedraw(hwnd, wParam != 0);
        return 0;
    case WM_SYSCOMMAND:
        systemCommand(hwnd, wParam);
        return 0;
    case WM_NULL:
        desktop().waitForWindow(hwnd, kNullMessageTimeoutMs);
        return 0;
    default:
        return 0;
    }
}

} // namespace plat::desk
