// A host panel that refreshes itself once a second: the timer runs refresh() and is set again
// only after it, so a slow refresh never queues up turns. A child of the main window, the
// panel ignores Enter and Escape.
#pragma once

#include "common/app/PanelDlg.h"

namespace hv::hostara {

class CRefreshingPanelDlg : public CPanelDlg {
public:
    static constexpr plat::UINT_PTR REFRESH_TIMER = 101;
    static constexpr plat::UINT REFRESH_MS = 1000;

    using CPanelDlg::CPanelDlg;

protected:
    // What the panel brings up to date each second.
    virtual void refresh() = 0;
    // The first turn comes REFRESH_MS after this.
    void startRefreshing();

    void OnTimer(plat::UINT_PTR id) override;
    void OnOK() override {}
    void OnCancel() override {}
};

} // namespace hv::hostara
