/*
 * Moves values between dialog members and the controls found by id. Each function returns without
 * change when the dialog or control is missing. m_bSaveAndValidate picks the direction.
 */
#include "platform/ui/DataExchange.h"

#include "platform/ui/WindowMessages.h"
#include "platform/ui/Wnd.h"

#include <string>

namespace plat {

namespace {

CWnd* controlOf(CDataExchange* dx, int id)
{
    return dx && dx->m_pDlgWnd ? dx->m_pDlgWnd->GetDlgItem(id) : nullptr;
}

} // namespace

void DDX_Text(CDataExchange* dx, int id, std::string& value)
{
    CWnd* control = controlOf(dx, id);
    if (!control)
        return;
    if (dx->m_bSaveAndValidate)
        value = control->GetWindowText();
    else
        control->SetWindowText(value);
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    CWnd* control = controlOf(dx, id);
    if (!control)
        return;
    if (dx->m_bSaveAndValidate)
        value = control->SendMessage(BM_GETCHECK) == BST_CHECKED ? 1 : 0;
    else
        control->SendMessage(BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // An object that already has a window is left alone, so repeated exchanges subclass only once.
    if (!dx || !dx->m_pDlgWnd || control.GetSafeHwnd())
        return;
    control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

} // namespace plat
