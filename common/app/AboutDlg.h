// The about box of both programs and the home-page link that it and the main windows share.
#pragma once

#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"

#include <string>

namespace hv {

// The system-menu entry that opens the about box (its command id; the low four bits of a
// WM_SYSCOMMAND are the system's own).
inline constexpr plat::UINT IDM_ABOUTBOX = 0x0010;

// The maker's home page, opened by the link controls.
inline constexpr char HOME_PAGE_URL[] = "https://www.bramblewick.example/";

// The link handler of the about box and of the main windows: opens the home page with the
// desktop's handler for window.
void openHomePage(plat::HWND window);

// What tells one program's about box from the other's: its template (100) and the ids and
// caption that go with it.
struct AboutBoxData {
    const plat::DialogTemplate* dialogTemplate = nullptr;
    int textControlId = 0;    // the static that shows aboutText
    int linkControlId = 0;    // the home-page link
    std::string caption;      // "Zavora_Client" in the viewer, "Zavora_Server" in the host
};

// The text the about box shows: the caption, a blank, the version text with "," turned into
// "-" and ";" into ".", a blank.
std::string aboutTextFor(const std::string& caption, const std::string& versionText);

class CAboutDlg : public plat::CDialog {
public:
    explicit CAboutDlg(const AboutBoxData& data, plat::CWnd* parent = nullptr);

    std::string aboutText;

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    plat::BOOL OnInitDialog() override;
    plat::BOOL OnNotify(plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT* result) override;

private:
    AboutBoxData data_;
};

} // namespace hv
