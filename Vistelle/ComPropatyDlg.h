// The connection settings dialog (template 133): the host name or address and the port
// (1 to 65535, through the up-down control). The caller sets both before opening it and
// reads both after OK.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/SpinButtonCtrl.h"

#include <string>

namespace hv::vistelle {

class CComPropatyDlg : public plat::CDialog {
public:
    explicit CComPropatyDlg(plat::CWnd* parent = nullptr);

    int port = 54000;
    std::string hostName;
    plat::CSpinButtonCtrl portSpin;

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    plat::BOOL OnInitDialog() override;
    void OnOK() override;
};

} // namespace hv::vistelle
