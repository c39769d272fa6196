#include "Vistelle/ControlDlg.h"

#include "Vistelle/VistelleTemplates.h"
#include "platform/ui/DataExchange.h"

namespace hv::vistelle {

using namespace plat;

CControlDlg::CControlDlg(CWnd* parent) : CPanelDlg(IDD_CONTROL, parent), controllerDialog(this)
{
}

CControlDlg::~CControlDlg()
{
    if (GetSafeHwnd() && IsWindow(GetSafeHwnd()))
        DestroyWindow();
}

void CControlDlg::DoDataExchange(CDataExchange* dx)
{
    CPanelDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_VIEW, view);
}

BOOL CControlDlg::OnInitDialog()
{
    CPanelDlg::OnInitDialog();   // attaches the view to static 1001
    // The controller finds the view when it starts.
    controllerDialog.view = &view;
    controllerDialog.Create(IDD_COM, this);
    controllerDialog.ShowWindow(SW_SHOW);
    view.backgroundColour = panelColour;

    RECT client;
    GetClientRect(&client);
    const RECT controller = rectInParent(controllerDialog, *this);
    controllerRightMargin = client.right - controller.right;
    const RECT picture = rectInParent(view, *this);
    viewLeft = picture.left;
    viewTop = picture.top;
    viewRightMargin = client.right - picture.right;
    viewBottomMargin = client.bottom - picture.bottom;
    return TRUE;
}

void CControlDlg::OnSize(UINT type, int cx, int cy)
{
    CPanelDlg::OnSize(type, cx, cy);
    if (!view.GetSafeHwnd() || !controllerDialog.GetSafeHwnd())
        return;
    const RECT controller = rectInParent(controllerDialog, *this);
    controllerDialog.MoveWindow(controller.left, controller.top, cx - controllerRightMargin - controller.left,
                                controller.bottom - controller.top, TRUE);
    view.MoveWindow(viewLeft, viewTop, cx - viewRightMargin - viewLeft, cy - viewBottomMargin - viewTop, TRUE);
    view.Invalidate(TRUE);
}

BOOL CControlDlg::DestroyWindow()
{
    if (!IsWindow(GetSafeHwnd()))
        return FALSE;
    controllerDialog.DestroyWindow();
    return CPanelDlg::DestroyWindow();
}

} // namespace hv::vistelle
