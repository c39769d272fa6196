// The viewer's main window (template 102): resizable, at least 200 x 300 pixels once shown,
// holding the control panel at fixed distances from its edges and the home-page link at a
// fixed distance from its right edge. The icon, the About entry (the About box opens from it)
// and the home-page link are the frame both programs' main windows share.
#pragma once

#include "Vistelle/ControlDlg.h"
#include "common/app/MainFrameDlg.h"

#include <cstdint>
#include <optional>
#include <string>

namespace hv::vistelle {

// The smallest size the user can give the main window once it exists.
inline constexpr plat::LONG MIN_TRACK_WIDTH = 200;
inline constexpr plat::LONG MIN_TRACK_HEIGHT = 300;

// Posted to the main window when it should connect as soon as it runs.
inline constexpr plat::UINT WM_CONNECT_ON_START = plat::WM_APP + 1;

// A host to connect to as soon as the window runs (from the command line).
struct StartConnection {
    std::string hostName;
    std::uint16_t port = 0;   // 0: the configured port
};

class CVistelleDlg : public CMainFrameDlg {
public:
    explicit CVistelleDlg(plat::CWnd* parent = nullptr);
    ~CVistelleDlg() override;

    // Destroys the control panel first, then the window.
    plat::BOOL DestroyWindow() override;

    plat::POINT minTrackSize;
    int panelLeft = 0;
    int panelTop = 0;
    int panelRightMargin = 0;
    int panelBottomMargin = 0;
    int linkRightMargin = 0;
    CControlDlg controlPanel;
    std::optional<StartConnection> startConnection;

protected:
    plat::BOOL OnInitDialog() override;
    void OnSize(plat::UINT type, int cx, int cy) override;
    void OnGetMinMaxInfo(plat::MINMAXINFO* info) override;
    plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) override;
};

} // namespace hv::vistelle
