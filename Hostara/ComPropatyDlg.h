// The host's settings dialog: the listen port (an edit field with arrows that keep it within
// 1 to 65535) and whether only connections from this machine are accepted. The caller fills
// port and localOnly before running it and reads them after OK.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/SpinButtonCtrl.h"

namespace hv::hostara {

class CComPropatyDlg : public plat::CDialog {
public:
    static constexpr int MIN_PORT = 1;
    static constexpr int MAX_PORT = 0xFFFF;

    explicit CComPropatyDlg(plat::CWnd* parent = nullptr);

    int port = 54000;
    plat::CSpinButtonCtrl portSpin;
    int localOnly = 0;

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    plat::BOOL OnInitDialog() override;
    // The port is the arrows' position as read back from the edit field.
    void OnOK() override;
};

} // namespace hv::hostara
