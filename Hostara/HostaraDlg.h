// The host's main window: the dialog that runs for the whole life of the program. It carries
// the control panel and, below it, the window information list, which only a debug run shows
// (otherwise the window is made too short for it). The icon, the About entry and the home-page
// link are the frame both programs' main windows share.
#pragma once

#include "Hostara/ControlDlg.h"
#include "Hostara/InfoDlg.h"
#include "common/app/MainFrameDlg.h"

namespace hv::hostara {

class CHostaraDlg : public CMainFrameDlg {
public:
    // Outside debug mode the window loses at least this many pixels at the bottom, where the
    // list sits, and always enough that none of the list shows.
    static constexpr int NON_DEBUG_HEIGHT_CUT = 155;

    explicit CHostaraDlg(plat::CWnd* parent = nullptr);
    ~CHostaraDlg() override;

    plat::BOOL DestroyWindow() override;

    CControlDlg controlDlg;
    CInfoDlg infoDlg;

protected:
    plat::BOOL OnInitDialog() override;

private:
    int nonDebugHeightCut() const;
};

} // namespace hv::hostara
