// The host's main window: the dialog that runs for the whole life of the program. It carries
// the control panel and, below it, the window information list, which only a debug run shows
// (otherwise the window is made too short for it).
#pragma once

#include "Hostara/ControlDlg.h"
#include "Hostara/InfoDlg.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Icon.h"

namespace hv {

class CHostaraDlg : public plat::CDialog {
public:
    // Outside debug mode the window loses at least this many pixels at the bottom, where the
    // list sits, and always enough that none of the list shows.
    static constexpr int NON_DEBUG_HEIGHT_CUT = 155;

    explicit CHostaraDlg(plat::CWnd* parent = nullptr);
    ~CHostaraDlg() override;

    plat::BOOL DestroyWindow() override;

    plat::HICON icon = nullptr;
    CControlDlg controlDlg;
    CInfoDlg infoDlg;

protected:
    plat::BOOL OnInitDialog() override;
    void OnSysCommand(plat::UINT id, plat::LPARAM lParam) override;
    void OnPaint() override;
    plat::HICON OnQueryDragIcon() override;
    plat::BOOL OnNotify(plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT* result) override;

private:
    int nonDebugHeightCut() const;
};

} // namespace hv
