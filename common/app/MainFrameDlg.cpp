/*
 * Frame behaviour shared by both main windows. The constructor loads the program icon once, and
 * OnInitDialog, OnPaint and OnQueryDragIcon all reuse it. OnInitDialog appends the About entry to
 * the system menu, and OnSysCommand opens a modal about box from the stored AboutBoxData when that
 * entry is chosen. OnNotify opens the home page for clicks on the window's own link.
 */
#include "common/app/MainFrameDlg.h"

#include "common/app/ProgramResources.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PaintDC.h"
#include "platform/ui/Resources.h"

namespace hv {

using namespace plat;

CMainFrameDlg::CMainFrameDlg(UINT templateId, const AboutBoxData& aboutBox, int homeLinkId, CWnd* parent)
    : CDialog(templateId, parent), aboutBox_(aboutBox), homeLinkId_(homeLinkId)
{
    // Kept in the public icon member, which the title bar, the minimised painting and the drag
    // image all share.
    icon = LoadIcon(IDR_MAINFRAME);
}

BOOL CMainFrameDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        const std::string aboutEntry = LoadResourceString(IDS_ABOUTBOX);
        // An empty resource string adds neither the separator nor the entry.
        if (!aboutEntry.empty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutEntry);
        }
    }
    // TRUE sets the large icon and FALSE the small one; both are set from the same handle.
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    return TRUE;
}

void CMainFrameDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    // The low four bits belong to the system, so they are masked off before comparing with the
    // command id.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(aboutBox_, this);
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(id, lParam);
}

void CMainFrameDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    // The background is erased before the icon is drawn over it.
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    RECT client{};
    GetClientRect(&client);
    // The +1 rounds an odd leftover up: a leftover of 3 puts the icon 2 units in.
    const int x = (client.right - client.left - ICON_SIZE + 1) / 2;
    const int y = (client.bottom - client.top - ICON_SIZE + 1) / 2;
    dc.DrawIcon(x, y, icon);
}

HICON CMainFrameDlg::OnQueryDragIcon()
{
    return icon;
}

BOOL CMainFrameDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == NM_CLICK && static_cast<int>(wParam) == homeLinkId_) {
        openHomePage(GetSafeHwnd());
        *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

} // namespace hv
