#include "Vistelle/VistelleDlg.h"

#include "Vistelle/VistelleTemplates.h"
#include "common/app/AboutDlg.h"
#include "platform/core/Debug.h"
#include "platform/gdi/Brush.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PaintDC.h"

namespace hv {

using namespace plat;

CVistelleDlg::CVistelleDlg(CWnd* parent) : CDialog(IDD_VISTELLE_DIALOG, parent), controlPanel(this)
{
    icon = LoadIcon(IDR_MAINFRAME);
}

CVistelleDlg::~CVistelleDlg()
{
    if (GetSafeHwnd() && IsWindow(GetSafeHwnd()))
        DestroyWindow();
}

BOOL CVistelleDlg::OnInitDialog()
{
    DebugPrintf("CVistelleDlg::OnInitDialog()\n");
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        const std::string about = LoadResourceString(IDS_ABOUTBOX);
        if (!about.empty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);

    controlPanel.Create(IDD_CONTROL, this);
    controlPanel.ShowWindow(SW_SHOW);

    RECT client;
    GetClientRect(&client);
    const RECT panel = rectInParent(controlPanel, *this);
    panelLeft = panel.left;
    panelTop = panel.top;
    panelRightMargin = client.right - panel.right;
    panelBottomMargin = client.bottom - panel.bottom;
    if (CWnd* link = GetDlgItem(IDC_HOME_LINK))
        linkRightMargin = client.right - rectInParent(*link, *this).right;

    if (startConnection)
        PostMessage(WM_CONNECT_ON_START);
    Invalidate(TRUE);
    return TRUE;
}

LRESULT CVistelleDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CONNECT_ON_START) {
        if (startConnection)
            controlPanel.controllerDialog.connectAtOnce(startConnection->hostName, startConnection->port);
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CVistelleDlg::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    if (minTrackSize.x == 0 && minTrackSize.y == 0) {
        // The first size comes while the window is made: from now on it has a minimum.
        minTrackSize = POINT{MIN_TRACK_WIDTH, MIN_TRACK_HEIGHT};
        return;
    }
    CWnd* link = GetDlgItem(IDC_HOME_LINK);
    if (!controlPanel.GetSafeHwnd() || !link || type != SIZE_RESTORED)
        return;
    const RECT place = rectInParent(*link, *this);
    const int linkWidth = place.right - place.left;
    link->MoveWindow(cx - linkRightMargin - linkWidth, place.top, linkWidth, place.bottom - place.top, TRUE);
    DebugPrintf("Top=%d, left%d, offset_x=%d, offset_y=%d\n", panelTop, panelLeft, panelRightMargin, panelBottomMargin);
    controlPanel.MoveWindow(panelLeft, panelTop, cx - panelRightMargin - panelLeft, cy - panelBottomMargin - panelTop,
                            TRUE);
}

void CVistelleDlg::OnGetMinMaxInfo(MINMAXINFO* info)
{
    DebugPrintf("CVistelleDlg::OnGetMinMaxInfo() x=%d, y=%d\n", minTrackSize.x, minTrackSize.y);
    if (minTrackSize.x != 0 && minTrackSize.y != 0)
        info->ptMinTrackSize = minTrackSize;
    CDialog::OnGetMinMaxInfo(info);
}

void CVistelleDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(vistelleAboutBox(), this);
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(id, lParam);
}

void CVistelleDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    RECT client;
    GetClientRect(&client);
    const int x = (client.right - client.left - ICON_SIZE + 1) / 2;
    const int y = (client.bottom - client.top - ICON_SIZE + 1) / 2;
    dc.DrawIcon(x, y, icon);
}

HICON CVistelleDlg::OnQueryDragIcon()
{
    return icon;
}

BOOL CVistelleDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == NM_CLICK && static_cast<int>(wParam) == IDC_HOME_LINK) {
        openHomePage(GetSafeHwnd());
        *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CVistelleDlg::DestroyWindow()
{
    if (!IsWindow(GetSafeHwnd()))
        return FALSE;
    controlPanel.DestroyWindow();
    return CDialog::DestroyWindow();
}

} // namespace hv
