/*
 * The constructor makes one solid brush in panelColour, and the destructor deletes it. OnCtlColor
 * hands that brush out for button and dialog backgrounds.
 */
#include "common/app/PanelDlg.h"

#include "platform/gdi/Brush.h"

namespace hv {

using namespace plat;

CPanelDlg::CPanelDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent)
{
    // Member initialisers run first, so this uses PANEL_COLOUR; a later change to panelColour
    // leaves the brush unchanged.
    panelBrush = CreateSolidBrush(panelColour);
}

CPanelDlg::~CPanelDlg()
{
    DeleteObject(panelBrush);
}

HBRUSH CPanelDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor)
{
    const HBRUSH standard = CDialog::OnCtlColor(dc, wnd, ctlColor);
    if (ctlColor == CTLCOLOR_BTN || ctlColor == CTLCOLOR_DLG)
        return panelBrush;
    return standard;
}

} // namespace hv
