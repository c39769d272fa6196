#include "platform/ui/DataExchange.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessages.h"
#include "platform/ui/Wnd.h"

#include <cctype>
#include <climits>
#include <string>

namespace plat {

namespace {

CWnd* controlOf(CDataExchange* dx, int id)
{
    return dx && dx->m_pDlgWnd ? dx->m_pDlgWnd->GetDlgItem(id) : nullptr;
}

} // namespace

bool ParseDecimalInt(const std::string& text, int* value)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t digitsStart = i;
    long long magnitude = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            return false;
        ++i;
    }
    if (i == digitsStart)
        return false;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i != text.size())
        return false;
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN)
        return false;
    *value = static_cast<int>(signedValue);
    return true;
}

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

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    CWnd* control = controlOf(dx, id);
    if (!control)
        return;
    if (!dx->m_bSaveAndValidate) {
        control->SetWindowText(std::to_string(value));
        return;
    }
    int parsed = 0;
    if (!ParseDecimalInt(control->GetWindowText(), &parsed)) {
        MessageBox(dx->m_pDlgWnd->GetSafeHwnd(), kEnterIntegerText);
        control->SetFocus();
        dx->Fail();
        return;
    }
    value = parsed;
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
    if (!dx || !dx->m_pDlgWnd || control.GetSafeHwnd())
        return;
    control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

} // namespace plat
