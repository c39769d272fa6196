// The control panel (template 129): the communication controller at the top and the remote
// view below it, which takes over static 1001. All extra width goes to the controller's list
// and the view, all extra height to the view.
#pragma once

#include "Vistelle/ComDlg.h"
#include "Vistelle/DispImage.h"
#include "common/app/PanelDlg.h"

namespace hv::vistelle {

class CControlDlg : public CPanelDlg {
public:
    explicit CControlDlg(plat::CWnd* parent = nullptr);
    ~CControlDlg() override;

    // Tears the controller down first (its connection and timers), then the panel and the view.
    plat::BOOL DestroyWindow() override;

    CComDlg controllerDialog;
    CDispImage view;
    int controllerRightMargin = 0;
    int viewLeft = 0;
    int viewTop = 0;
    int viewRightMargin = 0;
    int viewBottomMargin = 0;

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    plat::BOOL OnInitDialog() override;
    void OnSize(plat::UINT type, int cx, int cy) override;
};

} // namespace hv::vistelle
