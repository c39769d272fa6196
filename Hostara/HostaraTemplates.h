// The host's resources: its dialog templates, string table and icon, and the ids that name
// them and their controls.
#pragma once

#include "common/app/AboutDlg.h"
#include "common/app/ProgramResources.h"
#include "platform/ui/Resources.h"

namespace hv::hostara {

// Templates. The ids both programs number alike (the about box 100, its entry's string 101, the
// socket message 103, the icon 128) are in common/app/ProgramResources.h.
inline constexpr plat::UINT IDD_HOSTARA_DIALOG = 102;     // main window
inline constexpr plat::UINT IDD_CONTROL = 129;            // control panel
inline constexpr plat::UINT IDD_COM = 131;                // communication controller
inline constexpr plat::UINT IDD_COM_PROPERTY = 132;       // settings
inline constexpr plat::UINT IDD_INFO = 133;               // window information list

// Controls.
inline constexpr int IDC_WINDOW_LIST = 1001;   // 133: the window table
inline constexpr int IDC_SETTINGS = 1003;      // 131: "設定"
inline constexpr int IDC_PORT_TEXT = 1004;     // 131: listen port
inline constexpr int IDC_PORT_EDIT = 1005;     // 132: port, buddy of 1006
inline constexpr int IDC_PORT_SPIN = 1006;     // 132: up-down for the port
inline constexpr int IDC_WAIT_CONNECT = 1007;  // 131: "接続待ち" toggle
inline constexpr int IDC_STATE_TEXT = 1008;    // 131: connection state
inline constexpr int IDC_INFO_LINE = 1009;     // 129: the info line
inline constexpr int IDC_HOME_LINK = 1013;     // 100 and 102: home-page link
inline constexpr int IDC_ABOUT_TEXT = 1014;    // 100: version line
inline constexpr int IDC_PEER_TEXT = 1015;     // 131: the peer's address
inline constexpr int IDC_LOCAL_ONLY = 1016;    // 132: "local接続に限定"

// The host's resource table (SetResources takes it at start-up).
const plat::ResourceTable& hostaraResources();
// One of its templates; nullptr for an id it does not have.
const plat::DialogTemplate* hostaraDialogTemplate(plat::UINT id);
// What the host's about box needs (template 100 and its ids).
AboutBoxData hostaraAboutBox();

} // namespace hv::hostara
