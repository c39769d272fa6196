// The vocabulary both programs write their dialog templates in: the styles every control and
// every pop-up dialog has, and the two dialog fonts.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/WindowMessages.h"

namespace hv {

// Every control is a visible child; a template adds what each kind has besides.
inline constexpr plat::DWORD kChild = plat::WS_CHILD | plat::WS_VISIBLE;
inline constexpr plat::DWORD kPopupDialog = plat::DS_MODALFRAME | plat::WS_POPUP | plat::WS_CAPTION | plat::WS_SYSMENU;
inline const plat::DialogFont kShellDlg8{"MS Shell Dlg", 8};
inline const plat::DialogFont kUiGothic9{"MS UI Gothic", 9};

} // namespace hv
