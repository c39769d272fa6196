#include "Vistelle/VistelleDlg.h"

#include "Vistelle/VistelleTemplates.h"
#include "platform/core/Debug.h"

namespace hv::vistelle {

using namespace plat;

CVistelleDlg::CVistelleDlg(CWnd* parent)
    : CMainFrameDlg(IDD_VISTELLE_DIALOG, vistelleAboutBox(), IDC_HOME_LINK, parent), controlPanel(this)
{
}

CVistelleDlg::~CVistelleDlg()
{
    if (GetSafeHwnd() && IsWindow(GetSafeHwnd()))
        DestroyWindow();
}

BOOL CVistelleDlg::OnInitDialog()
{
    DebugPrintf("CVistelleDlg::OnInitDialog()\n");
    CMainFrameDlg::OnInitDialog();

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
    return CMainFrameDlg::WindowProc(message, wParam, lParam);
}

void CVistelleDlg::OnSize(UINT type, int cx, int cy)
{
    CMainFrameDlg::OnSize(type, cx, cy);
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
    CMainFrameDlg::OnGetMinMaxInfo(info);
}

BOOL CVistelleDlg::DestroyWindow()
{
    if (!IsWindow(GetSafeHwnd()))
        return FALSE;
    controlPanel.DestroyWindow();
    return CMainFrameDlg::DestroyWindow();
}

} // namespace hv::vistelle
