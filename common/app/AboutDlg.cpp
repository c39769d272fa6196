/*
 * Builds the about box's text and answers its link. OnInitDialog sets the window caption, composes
 * aboutText from that caption and the version text, then pushes it into the text control with
 * UpdateData(FALSE), which runs DoDataExchange. A click notification from the link control opens
 * the home page; every other notification goes to the base dialog.
 */
#include "common/app/AboutDlg.h"

#include "common/app/VersionText.h"
#include "platform/ui/ShellExecute.h"

namespace hv {

namespace {

// Takes the text by value and returns the changed copy, so the caller's string is left as it was.
std::string replaceAll(std::string text, char from, char to)
{
    for (char& c : text)
        if (c == from)
            c = to;
    return text;
}

} // namespace

void openHomePage(plat::HWND window)
{
    plat::ShellExecuteW(window, "open", HOME_PAGE_URL, nullptr, nullptr, plat::SW_SHOWNORMAL);
}

std::string aboutTextFor(const std::string& caption, const std::string& versionText)
{
    // Example: "Ver.:1,0;2" becomes "Ver.:1-0;2" after the first pass and "Ver.:1-0.2" after the
    // second.
    const std::string version = replaceAll(replaceAll(versionText, ',', '-'), ';', '.');
    // The caption's format has a second slot that is always given the empty text.
    return caption + " " + version + " " + std::string();
}

CAboutDlg::CAboutDlg(const AboutBoxData& data, plat::CWnd* parent)
    : plat::CDialog(data.dialogTemplate, parent), data_(data)
{
}

void CAboutDlg::DoDataExchange(plat::CDataExchange* dx)
{
    plat::CDialog::DoDataExchange(dx);
    // The same binding serves both directions; OnInitDialog uses it to copy aboutText into the
    // control.
    plat::DDX_Text(dx, data_.textControlId, aboutText);
}

plat::BOOL CAboutDlg::OnInitDialog()
{
    plat::CDialog::OnInitDialog();
    SetWindowText(data_.caption);
    aboutText = aboutTextFor(data_.caption, versionText());
    // Must follow the assignment above, or the control would show aboutText's earlier, empty
    // value.
    UpdateData(plat::FALSE);
    return plat::TRUE;
}

plat::BOOL CAboutDlg::OnNotify(plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT* result)
{
    const auto* header = reinterpret_cast<const plat::NMHDR*>(lParam);
    // lParam may be null, so it is checked before reading the code; wParam carries the sending
    // control's id.
    if (header && header->code == plat::NM_CLICK && static_cast<int>(wParam) == data_.linkControlId) {
        openHomePage(GetSafeHwnd());
        *result = 0;
        return plat::TRUE;
    }
    return plat::CDialog::OnNotify(wParam, lParam, result);
}

} // namespace hv
