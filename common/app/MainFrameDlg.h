// What both programs' main windows have around their contents: the program icon (on the
// window, drawn in the middle of it while minimised, and given for dragging), the About entry
// on the system menu (offered on the context menu and F1) that opens the program's About box,
// and the home-page link.
#pragma once

#include "common/app/AboutDlg.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Icon.h"

namespace hv {

class CMainFrameDlg : public plat::CDialog {
public:
    // templateId: the main window's template; aboutBox: the program's About box; homeLinkId:
    // the window's own home-page link.
    CMainFrameDlg(plat::UINT templateId, const AboutBoxData& aboutBox, int homeLinkId, plat::CWnd* parent);

    plat::HICON icon = nullptr;

protected:
    // Adds the About entry and gives the window its icon; a main window calls it before its
    // own initialisation.
    plat::BOOL OnInitDialog() override;
    void OnSysCommand(plat::UINT id, plat::LPARAM lParam) override;
    void OnPaint() override;
    plat::HICON OnQueryDragIcon() override;
    plat::BOOL OnNotify(plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT* result) override;

private:
    AboutBoxData aboutBox_;
    int homeLinkId_ = 0;
};

} // namespace hv
