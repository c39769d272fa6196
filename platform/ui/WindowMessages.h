// Window messages, notification codes, styles and the small records that travel with them.
// The values are the ones the window system defines, so that code written against them
// reads as the steps it implements and messages carry the numbers a peer would expect.
#pragma once

#include "platform/core/Types.h"
#include "platform/core/WindowConstants.h"

#include <cstdint>

namespace plat {

using INT_PTR = std::intptr_t;

// ---- Window messages ------------------------------------------------------------------
inline constexpr UINT WM_DESTROY = 0x0002;
// wParam is one of the SIZE_ kinds below; lParam packs the client width in the low word and the
// height in the high word.
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
// lParam points at NUL-terminated text.
inline constexpr UINT WM_SETTEXT = 0x000C;
// wParam is the buffer size including the terminator; the result is the count copied.
inline constexpr UINT WM_GETTEXT = 0x000D;
// The length excludes the terminator, so callers allocate one more byte.
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
// lParam points at a MINMAXINFO for the handler to fill.
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
// lParam points at a record that begins with NMHDR.
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
// The low word of wParam is the control id, the high word a notification code such as BN_CLICKED.
inline constexpr UINT WM_COMMAND = 0x0111;
// WM_TIMER (0x0113) is in Types.h.
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
// These messages are consecutive, so the offset from WM_CTLCOLORMSGBOX is the CTLCOLOR kind:
// 0x0135 - 0x0132 = 3 = CTLCOLOR_BTN, and 0x0138 gives 6 = CTLCOLOR_STATIC.
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// wParam carries the signed delta in its high word and MK_ key state in its low word.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;

// ---- Message parameters ---------------------------------------------------------------
inline constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Example: HIWORD(0x00780000) is 0x0078.
inline constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Each half is cut to 16 bits: MAKEWPARAM(5, 0x12345) is 0x23450005.
inline constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high)
{
    return static_cast<WPARAM>(static_cast<DWORD>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
// The high word is read as signed: 0xFF88 gives -120.
inline constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<short>(HIWORD(wp)); }
inline constexpr WORD GET_KEYSTATE_WPARAM(WPARAM wp) { return LOWORD(wp); }


// Mouse key-state flags (wParam of mouse messages).
inline constexpr UINT MK_LBUTTON = 0x0001;
// The flags combine; the left button with Ctrl held is 0x0009.
inline constexpr UINT MK_RBUTTON = 0x0002;
inline constexpr UINT MK_SHIFT = 0x0004;
inline constexpr UINT MK_CONTROL = 0x0008;
inline constexpr UINT MK_MBUTTON = 0x0010;

// WM_SIZE types.
inline constexpr UINT SIZE_RESTORED = 0;
inline constexpr UINT SIZE_MINIMIZED = 1;
// ReportSizeIfChanged picks one of these three for WM_SIZE.
inline constexpr UINT SIZE_MAXIMIZED = 2;

// WM_SYSCOMMAND commands (the low four bits are the system's own).
inline constexpr UINT SC_CLOSE = 0xF060;

// WM_SETICON kinds.
inline constexpr WPARAM ICON_SMALL = 0;
// Kinds for the small and the large icon.
inline constexpr WPARAM ICON_BIG = 1;

// WM_CTLCOLOR kinds as OnCtlColor receives them.
inline constexpr UINT CTLCOLOR_BTN = 3;
// Kind for a dialog's own background.
inline constexpr UINT CTLCOLOR_DLG = 4;
inline constexpr UINT CTLCOLOR_STATIC = 6;

// Background modes of a drawing context.
inline constexpr int TRANSPARENT = 1;
// TRANSPARENT leaves the background under drawn text; OPAQUE fills it.
inline constexpr int OPAQUE = 2;


// Dialog results and standard command ids (IDOK is in Types.h).
inline constexpr int IDCANCEL = 2;

// ---- Styles -----------------------------------------------------------------------------
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
// ApplyMinMaxInfo acts only on windows with this style.
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
// Same bit as WS_MINIMIZEBOX; which meaning applies depends on whether the style belongs to a
// control or a top-level window.
inline constexpr DWORD WS_GROUP = 0x00020000;
// Same bit as WS_MAXIMIZEBOX, read the same way.
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
// Gives Qt::Window even to an owned window in WindowFlagsFor.
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_CONTROL = 0x0400;

// SS_LEFT through SS_ICON are values within SS_TYPEMASK, not flags. Because SS_LEFT is 0, test
// (style & SS_TYPEMASK) == SS_LEFT.
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_ICON = 0x0003;
// The low five bits hold the static type.
inline constexpr DWORD SS_TYPEMASK = 0x001F;
// Flags such as SS_NOTIFY lie outside the mask and may be tested bit by bit.
inline constexpr DWORD SS_NOTIFY = 0x0100;
inline constexpr DWORD SS_CENTERIMAGE = 0x0200;
inline constexpr DWORD SS_SUNKEN = 0x1000;

inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_CHECKBOX = 0x0002;
// 3 is BS_DEFPUSHBUTTON | BS_CHECKBOX as bits, so a button type must be compared after masking
// with BS_TYPEMASK.
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_TYPEMASK = 0x000F;
// Lies outside BS_TYPEMASK and combines with any type.
inline constexpr DWORD BS_PUSHLIKE = 0x1000;

inline constexpr DWORD ES_CENTER = 0x0001;
// ES_LEFT would be 0; the alignment values are exclusive.
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;

// Stepping past an end jumps to the other end.
inline constexpr DWORD UDS_WRAP = 0x0001;
// The position is written to the buddy as text and read back from it.
inline constexpr DWORD UDS_SETBUDDYINT = 0x0002;
// UDS_ALIGNRIGHT and UDS_ALIGNLEFT place the arrows over that end of the buddy.
inline constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
inline constexpr DWORD UDS_ALIGNLEFT = 0x0008;
// The buddy is the sibling created just before the control.
inline constexpr DWORD UDS_AUTOBUDDY = 0x0010;
inline constexpr DWORD UDS_ARROWKEYS = 0x0020;
// Shows the number without thousands separators.
inline constexpr DWORD UDS_NOTHOUSANDS = 0x0080;


// LVS_ styles go in the window style; LVS_EX_ styles go through LVM_SETEXTENDEDLISTVIEWSTYLE
// instead.
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_ALIGNLEFT = 0x0800;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;

// ---- Control messages and notifications -------------------------------------------------
// WM_COMMAND notification codes.
inline constexpr UINT BN_CLICKED = 0;

// Buttons.
inline constexpr UINT BM_GETCHECK = 0x00F0;
// wParam is BST_CHECKED or BST_UNCHECKED.
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

// Up-down control.
inline constexpr UINT UDM_GETBUDDY = 0x046A;
// wParam is the lower limit and lParam the upper; either order is allowed.
inline constexpr UINT UDM_SETRANGE32 = 0x046F;
// lParam is the new position, and the previous one is returned.
inline constexpr UINT UDM_SETPOS32 = 0x0471;
// lParam is an optional BOOL* that reports an unreadable or clamped buddy text.
inline constexpr UINT UDM_GETPOS32 = 0x0472;

// Progress bar.
inline constexpr UINT PBM_SETPOS = 0x0402;
// Returns the current position.
inline constexpr UINT PBM_GETPOS = 0x0408;

// List view.
inline constexpr UINT LVM_GETITEMCOUNT = 0x1004;
inline constexpr UINT LVM_DELETEALLITEMS = 0x1009;
// With LVNI_SELECTED it finds the next selected row after the one given.
inline constexpr UINT LVM_GETNEXTITEM = 0x100C;
inline constexpr UINT LVM_ENSUREVISIBLE = 0x1013;
inline constexpr UINT LVM_GETCOLUMNWIDTH = 0x101D;
inline constexpr UINT LVM_SETITEMSTATE = 0x102B;
inline constexpr UINT LVM_GETITEMSTATE = 0x102C;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036;
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037;
inline constexpr UINT LVM_SETHOTITEM = 0x103C;
inline constexpr UINT LVM_GETHOTITEM = 0x103D;
inline constexpr UINT LVM_GETSELECTIONMARK = 0x1042;
inline constexpr UINT LVM_SETSELECTIONMARK = 0x1043;
inline constexpr UINT LVM_INSERTITEM = 0x104D;
inline constexpr UINT LVM_INSERTCOLUMN = 0x1061;
inline constexpr UINT LVM_SETITEMTEXT = 0x1074;

// LVIF_ bits say which LVITEM fields are valid.
inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
// Equal in value to LVIS_SELECTED, but it is a search flag, not a state bit.
inline constexpr UINT LVNI_SELECTED = 0x0002;
// LVCF_ bits say which LVCOLUMN fields are valid.
inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
// One of these goes in LVCOLUMN::fmt.
inline constexpr int LVCFMT_CENTER = 0x0002;

// WM_NOTIFY codes.
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2);

// ---- Records ----------------------------------------------------------------------------
struct MSG {
    // Every field starts at zero or null.
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct MINMAXINFO {
    // No initializers; ApplyMinMaxInfo value-initializes the record with {}.
    POINT ptMaxSize;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// The head of every WM_NOTIFY record.
struct NMHDR {
    HWND hwndFrom = nullptr;
    // The sending control's id.
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

// NM_CLICK of a list view: the row clicked (-1 outside the rows).
struct NMITEMACTIVATE {
    NMHDR hdr;
    // Keeps -1 when the click is outside the rows.
    int iItem = -1;
    int iSubItem = 0;
    POINT ptAction;
};

// NM_CLICK of a link control: which link, and its id and address if the markup gave them
// (UTF-8, NUL-terminated).
struct LITEM {
    UINT mask = 0;
    int iLink = 0;
    UINT state = 0;
    UINT stateMask = 0;
    // Holds at most 47 bytes plus the NUL.
    char szID[48] = {};
    // Holds at most 2083 bytes plus the NUL.
    char szUrl[2084] = {};
};
struct NMLINK {
    NMHDR hdr;
    LITEM item;
};

// List-view rows and columns. Texts are UTF-8; pszText may be null where no text is given.
struct LVITEM {
    // Only the fields named by LVIF_ bits are read.
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    // Borrowed, not owned; it must outlive the message that carries it.
    const char* pszText = nullptr;
};
struct LVCOLUMN {
    UINT mask = 0;
    int fmt = LVCFMT_LEFT;
    // Column width in pixels.
    int cx = 0;
    const char* pszText = nullptr;
    // Read only when LVCF_SUBITEM is set.
    int iSubItem = 0;
};

} // namespace plat
