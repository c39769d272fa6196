/*
 * Edits the connection settings: the host name moves through data exchange, while the port is
 * pushed into the up-down control on opening and read back on OK, so the caller sets both before
 * showing the dialog.
 */
#include "Vistelle/ComPropatyDlg.h"

#include "Vistelle/VistelleTemplates.h"
#include "platform/ui/DataExchange.h"

namespace hv::vistelle {

using namespace plat;

namespace {

constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

} // namespace

CComPropatyDlg::CComPropatyDlg(CWnd* parent) : CDialog(IDD_COM_PROPERTY, parent) {}

void CComPropatyDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_HOST_EDIT, hostName);
    DDX_Control(dx, IDC_PORT_SPIN, portSpin);
}

BOOL CComPropatyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    portSpin.SetRange32(kLowestPort, kHighestPort);
    portSpin.SetPos32(port);
    return TRUE;
}

void CComPropatyDlg::OnOK()
{
    // Copies the edit's text into hostName; without it, OK would return the opening host name.
    UpdateData(TRUE);
    // The position the up-down control reports, which its range keeps within 1 to 65535.
    port = portSpin.GetPos32();
    EndDialog(IDOK);
}

} // namespace hv::vistelle
