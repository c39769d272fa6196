// A child dialog on the programs' dark-grey panels: its own background and its buttons'
// backgrounds are painted with the panel's brush.
#pragma once

#include "platform/ui/Dialog.h"

namespace hv {

// The panels' dark grey (red in the low byte).
inline constexpr plat::COLORREF PANEL_COLOUR = 0x646464;

class CPanelDlg : public plat::CDialog {
public:
    explicit CPanelDlg(plat::UINT templateId, plat::CWnd* parent = nullptr);
    ~CPanelDlg() override;

    plat::COLORREF panelColour = PANEL_COLOUR;
    plat::HBRUSH panelBrush = nullptr;

protected:
    plat::HBRUSH OnCtlColor(plat::CDC* dc, plat::CWnd* wnd, plat::UINT ctlColor) override;
};

} // namespace hv
