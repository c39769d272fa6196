#include "Hostara/ComPropatyDlg.h"

#include "Hostara/HostaraTemplates.h"
#include "platform/ui/DataExchange.h"

namespace hv::hostara {

using namespace plat;

CComPropatyDlg::CComPropatyDlg(CWnd* parent) : CDialog(IDD_COM_PROPERTY, parent) {}

void CComPropatyDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PORT_SPIN, portSpin);
    DDX_Check(dx, IDC_LOCAL_ONLY, localOnly);
}

BOOL CComPropatyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    portSpin.SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(MIN_PORT), MAX_PORT);
    portSpin.SendMessage(UDM_SETPOS32, 0, port);
    return TRUE;
}

void CComPropatyDlg::OnOK()
{
    port = static_cast<int>(portSpin.SendMessage(UDM_GETPOS32, 0, 0));
    CDialog::OnOK();
}

} // namespace hv::hostara
