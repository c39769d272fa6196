// The host's dialogs built from their templates: every control where and as the windows need
// it, the nesting of main window, panel, controller and information list, the settings
// dialog's port field, and the about box. With HV_SCREENSHOT_DIR set, each dialog is also
// saved as a PNG.
#include "Hostara/HostaraTemplates.h"
#include "common/app/AboutDlg.h"
#include "common/app/VersionText.h"
#include "common/app/WindowListColumns.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/ShellExecute.h"
#include "platform/ui/SpinButtonCtrl.h"
#include "platform/ui/WidgetAccess.h"
#include "tests/support/DialogChecks.h"
#include "tests/support/EventLoop.h"
#include "tests/support/Screenshots.h"

#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace plat;
using namespace hv;
using namespace hv::hostara;
using hvtest::expectControls;
using hvtest::insideClientArea;
using hvtest::saveScreenshot;

namespace {
// Each test runs with the host's resources loaded, so the dialog ids below resolve to the host's
// templates.
class HostaraTemplates : public hvtest::WithResources<hostaraResources> {};
} // namespace

TEST_F(HostaraTemplates, MainWindowHoldsThePanelWithTheControllerAndTheListBelowIt)
{
    // A plain CDialog rather than the host's dialog class, so only what the template itself
    // creates is checked.
    CDialog main(IDD_HOSTARA_DIALOG);
    ASSERT_TRUE(main.Create(IDD_HOSTARA_DIALOG, nullptr));
    EXPECT_FALSE(main.IsWindowVisible()) << "shown by its modal run, not by its template";
    main.ShowWindow(SW_SHOW);
    EXPECT_EQ(main.GetWindowText(), "Zavora_Server");
    // A minimize box but no thick frame, so the window cannot be resized by dragging.
    EXPECT_TRUE(main.GetTemplate()->style & WS_MINIMIZEBOX);
    EXPECT_FALSE(main.GetTemplate()->style & WS_THICKFRAME);
    EXPECT_TRUE(main.GetExStyle() & WS_EX_APPWINDOW);
    // expectControls checks each listed control's id, class and text.
    expectControls(main, {{IDC_HOME_LINK, ControlClass::SysLink, ""}});

    CDialog info(IDD_INFO);
    ASSERT_TRUE(info.Create(IDD_INFO, &main));
    info.ShowWindow(SW_SHOW);
    expectControls(info, {{IDC_WINDOW_LIST, ControlClass::ListView, ""}});
    EXPECT_TRUE(info.GetExStyle() & WS_EX_CLIENTEDGE);

    // The panel is a child of the main window, and the controller below is a child of the panel.
    CDialog panel(IDD_CONTROL);
    ASSERT_TRUE(panel.Create(IDD_CONTROL, &main));
    panel.ShowWindow(SW_SHOW);
    expectControls(panel, {{IDC_INFO_LINE, ControlClass::Static, ""}});
    EXPECT_TRUE(panel.GetDlgItem(IDC_INFO_LINE)->GetStyle() & SS_SUNKEN);

    CDialog controller(IDD_COM);
    ASSERT_TRUE(controller.Create(IDD_COM, &panel));
    controller.ShowWindow(SW_SHOW);
    expectControls(controller, {
        {IDC_WAIT_CONNECT, ControlClass::Button, "接続待ち"},
        {IDC_SETTINGS, ControlClass::Button, "設定"},
        {IDC_STATE_TEXT, ControlClass::Static, ""},
        {IDC_PEER_TEXT, ControlClass::Static, ""},
        {IDC_PORT_TEXT, ControlClass::Static, "65535"},
    });
    // BS_PUSHLIKE draws the wait button as a push button that stays pressed while checked.
    EXPECT_TRUE(controller.GetDlgItem(IDC_WAIT_CONNECT)->GetStyle() & BS_PUSHLIKE);

    // Each child must lie within its parent's client area.
    EXPECT_TRUE(insideClientArea(panel, main));
    EXPECT_TRUE(insideClientArea(info, main));
    EXPECT_TRUE(insideClientArea(controller, panel));
    EXPECT_TRUE(insideClientArea(*main.GetDlgItem(IDC_HOME_LINK), main));
    // The controller sits above the info line, and the list below the panel.
    RECT controllerRect, lineRect, panelRect, infoRect;
    // All four rectangles are in screen coordinates, so they can be compared although they belong
    // to different parents.
    controller.GetWindowRect(&controllerRect);
    panel.GetDlgItem(IDC_INFO_LINE)->GetWindowRect(&lineRect);
    panel.GetWindowRect(&panelRect);
    info.GetWindowRect(&infoRect);
    EXPECT_LE(controllerRect.bottom, lineRect.top);
    EXPECT_LE(panelRect.bottom, infoRect.top);

    // A picture of it as the host shows it in debug mode.
    controller.GetDlgItem(IDC_STATE_TEXT)->SetWindowText("ONLINE");
    controller.GetDlgItem(IDC_PEER_TEXT)->SetWindowText("127.0.0.1");
    controller.GetDlgItem(IDC_PORT_TEXT)->SetWindowText("54000");
    panel.GetDlgItem(IDC_INFO_LINE)->SetWindowText("HWND=0x00000001Command=2, SubCommand=0, BITMAP:Type=0, ");
    auto* list = static_cast<CListCtrl*>(info.GetDlgItem(IDC_WINDOW_LIST));
    // The columns are added before any row, since the rows' texts go into those columns.
    addWindowListColumns(*list);
    list->InsertItem(0, "DESKTOP");
    list->SetItemText(0, 1, "DESKTOP");
    list->SetItemText(0, 2, "0x00000001");
    list->InsertItem(1, "時計");
    list->SetItemText(1, 1, "XCLOCK");
    list->SetItemText(1, 2, "0x00c00007");
    saveScreenshot(main, "hostara_main");
    // Destroying the main window also destroys its children and the panel's child, so neither the
    // controller nor the list remains a window.
    main.DestroyWindow();
    EXPECT_FALSE(IsWindow(controller.GetSafeHwnd()));
    EXPECT_FALSE(IsWindow(info.GetSafeHwnd()));
}

TEST_F(HostaraTemplates, SettingsDialogKeepsThePortWithinRangeBesideItsField)
{
    CDialog settings(IDD_COM_PROPERTY);
    ASSERT_TRUE(settings.Create(IDD_COM_PROPERTY, nullptr));
    settings.ShowWindow(SW_SHOW);
    EXPECT_EQ(settings.GetWindowText(), "通信設定");
    expectControls(settings, {
        {IDC_PORT_EDIT, ControlClass::Edit, ""},
        {IDC_PORT_SPIN, ControlClass::UpDown, ""},
        {IDC_LOCAL_ONLY, ControlClass::Button, "local接続に限定"},
        {IDOK, ControlClass::Button, "OK"},
        {IDCANCEL, ControlClass::Button, "キャンセル"},
    });
    // GetDlgItem returns a CWnd, so the cast is needed to reach the spin control's own calls.
    auto* spin = static_cast<CSpinButtonCtrl*>(settings.GetDlgItem(IDC_PORT_SPIN));
    CWnd* edit = settings.GetDlgItem(IDC_PORT_EDIT);
    // The template pairs the spin control with the port field as its buddy.
    EXPECT_EQ(spin->GetBuddy(), edit);
    // UDS_ALIGNRIGHT: the arrows end where the field's template place ends.
    RECT spinRect, editRect;
    spin->GetWindowRect(&spinRect);
    edit->GetWindowRect(&editRect);
    EXPECT_EQ(editRect.right, spinRect.left);
    settings.ScreenToClient(&spinRect);
    // Compared in client coordinates after ScreenToClient; the expected edge is the sum of 30 and
    // 60 dialog units, each converted to pixels with the dialog's own base units.
    EXPECT_EQ(spinRect.right, DialogUnitsToPixelsX(30, settings.GetBaseUnits()) + DialogUnitsToPixelsX(60, settings.GetBaseUnits()));

    // Range 1 to 65535, and a starting position of 54000 within it.
    spin->SetRange32(1, 65535);
    spin->SetPos32(54000);
    settings.GetDlgItem(IDC_LOCAL_ONLY)->SendMessage(BM_SETCHECK, BST_CHECKED);
    saveScreenshot(settings, "hostara_settings");
    // Typing 65536 into the field, one above the range, leaves the spin control at its maximum of
    // 65535.
    edit->SetWindowText("65536");
    EXPECT_EQ(spin->GetPos32(), 65535);
    settings.DestroyWindow();
}

TEST_F(HostaraTemplates, AboutBoxShowsTheVersionLineAndOpensTheHomePage)
{
    // This string resource is the text of the About entry in the main window's system menu.
    EXPECT_EQ(LoadResourceString(IDS_ABOUTBOX), "バージョン情報 Hostara(&A)...");
    std::vector<std::string> opened;
    SetShellExecuteHook([&](const std::string& verb, const std::string& file) {
        opened.push_back(verb + " " + file);
        return true;
    });
    // The dialog is built from the host's about-box description and created from the host's about
    // template.
    CAboutDlg about(hostaraAboutBox());
    ASSERT_TRUE(about.Create(hostaraDialogTemplate(IDD_ABOUTBOX), nullptr));
    EXPECT_EQ(about.GetWindowText(), "Zavora_Server");
    // The text must match what aboutTextFor builds from the title and versionText.
    EXPECT_EQ(about.GetDlgItem(IDC_ABOUT_TEXT)->GetWindowText(), aboutTextFor("Zavora_Server", versionText()));
    // The link's Qt widget is fetched so its signal can be emitted directly; if it is not a QLabel
    // the cast gives null and the test stops.
    auto* link = qobject_cast<QLabel*>(WidgetOfWindow(about.GetDlgItem(IDC_HOME_LINK)->GetSafeHwnd()));
    ASSERT_NE(link, nullptr);
    about.ShowWindow(SW_SHOW);
    saveScreenshot(about, "hostara_about");
    // The link is given "#0" as its target, yet what is expected to open is HOME_PAGE_URL.
    emit link->linkActivated(QStringLiteral("#0"));
    // Cleared before checking, as in the main window test.
    SetShellExecuteHook({});
    EXPECT_EQ(opened, std::vector<std::string>{std::string("open ") + HOME_PAGE_URL});
    about.DestroyWindow();
}
