// The viewer's dialogs built from their templates: every control where and as the windows
// need it, the nesting of main window, panel and controller, the settings dialog's port
// field, and the about box. With HV_SCREENSHOT_DIR set, each dialog is also saved as a PNG.
#include "Vistelle/VistelleTemplates.h"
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
using namespace hv::vistelle;
using hvtest::expectControls;
using hvtest::insideClientArea;
using hvtest::saveScreenshot;

namespace {
class VistelleTemplates : public hvtest::WithResources<vistelleResources> {};
} // namespace

TEST_F(VistelleTemplates, MainWindowHoldsThePanelWhichHoldsTheControllerAboveTheView)
{
    CDialog main(IDD_VISTELLE_DIALOG);
    ASSERT_TRUE(main.Create(IDD_VISTELLE_DIALOG, nullptr));
    EXPECT_EQ(main.GetWindowText(), "Zavora_Client");
    const DWORD style = main.GetTemplate()->style;
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(main.GetExStyle() & WS_EX_APPWINDOW);
    expectControls(main, {{IDC_HOME_LINK, ControlClass::SysLink, "", true}});

    CDialog panel(IDD_CONTROL);
    ASSERT_TRUE(panel.Create(IDD_CONTROL, &main));
    panel.ShowWindow(SW_SHOW);
    expectControls(panel, {{IDC_VIEW, ControlClass::Static, "", true}});
    EXPECT_TRUE(panel.GetDlgItem(IDC_VIEW)->GetStyle() & SS_NOTIFY);

    CDialog controller(IDD_COM);
    ASSERT_TRUE(controller.Create(IDD_COM, &panel));
    controller.ShowWindow(SW_SHOW);
    expectControls(controller, {
        {IDC_CONNECT, ControlClass::Button, "接続", true},
        {IDC_SETTINGS, ControlClass::Button, "設定", true},
        {IDC_AUTO_UPDATE, ControlClass::Button, "自動更新", false},
        {IDC_STATE_TEXT, ControlClass::Static, "", true},
        {IDC_FPS_TEXT, ControlClass::Static, "", true},
        {IDC_HOST_TEXT, ControlClass::Static, "", true},
        {IDC_PORT_TEXT, ControlClass::Static, "", true},
        {IDC_PROGRESS, ControlClass::Progress, "", true},
        {IDC_WINDOW_LIST, ControlClass::ListView, "", true},
    });
    EXPECT_TRUE(controller.GetDlgItem(IDC_CONNECT)->GetStyle() & BS_PUSHLIKE);

    // Each child lies inside its parent's client area, so the resize rules start from
    // margins of zero or more.
    EXPECT_TRUE(insideClientArea(panel, main));
    EXPECT_TRUE(insideClientArea(controller, panel));
    EXPECT_TRUE(insideClientArea(*panel.GetDlgItem(IDC_VIEW), panel));
    EXPECT_TRUE(insideClientArea(*main.GetDlgItem(IDC_HOME_LINK), main));

    // A picture of it as the running viewer shows it.
    controller.GetDlgItem(IDC_STATE_TEXT)->SetWindowText("OFFLINE");
    // These texts only dress the screenshot, so it looks like the running viewer; no check below
    // depends on them.
    controller.GetDlgItem(IDC_FPS_TEXT)->SetWindowText("0 f/s");
    controller.GetDlgItem(IDC_HOST_TEXT)->SetWindowText("127.0.0.1");
    controller.GetDlgItem(IDC_PORT_TEXT)->SetWindowText("54000");
    // The cast rests on the template giving this id a ListView, which expectControls has just
    // checked.
    auto* list = static_cast<CListCtrl*>(controller.GetDlgItem(IDC_WINDOW_LIST));
    // Columns must exist before SetItemText can fill subitems 1 and 2; without them those calls
    // have no column to write into.
    addWindowListColumns(*list);
    list->InsertItem(0, "DESKTOP");
    list->SetItemText(0, 1, "DESKTOP");
    // Column 2 holds the handle as eight hex digits with a 0x prefix, matching how the window list
    // test reads its rows.
    list->SetItemText(0, 2, "0x00000001");
    list->InsertItem(1, "端末 - xterm");
    list->SetItemText(1, 1, "XTERM");
    list->SetItemText(1, 2, "0x00a001b2");
    main.ShowWindow(SW_SHOW);
    saveScreenshot(main, "vistelle_main");
    main.DestroyWindow();
    // Destroying the main window also destroys its descendants, so the controller's handle is no
    // longer a window even though its CDialog object still exists.
    EXPECT_FALSE(IsWindow(controller.GetSafeHwnd()));
}

TEST_F(VistelleTemplates, ConnectionSettingsEditTheHostAndAPortKeptWithinRange)
{
    CDialog settings(IDD_COM_PROPERTY);
    ASSERT_TRUE(settings.Create(IDD_COM_PROPERTY, nullptr));
    EXPECT_EQ(settings.GetWindowText(), "接続設定");
    settings.ShowWindow(SW_SHOW);
    expectControls(settings, {
        {IDC_HOST_EDIT, ControlClass::Edit, "", true},
        {IDC_PORT_EDIT, ControlClass::Edit, "", true},
        {IDC_PORT_SPIN, ControlClass::UpDown, "", true},
        {IDOK, ControlClass::Button, "OK", true},
        {IDCANCEL, ControlClass::Button, "キャンセル", true},
    });
    auto* spin = static_cast<CSpinButtonCtrl*>(settings.GetDlgItem(IDC_PORT_SPIN));
    EXPECT_EQ(spin->GetBuddy(), settings.GetDlgItem(IDC_PORT_EDIT));
    // The template gives no range or position. SetPos32 writes the value into the buddy edit,
    // which the next line reads back as text.
    spin->SetRange32(1, 65535);
    spin->SetPos32(54000);
    EXPECT_EQ(settings.GetDlgItem(IDC_PORT_EDIT)->GetWindowText(), "54000");
    settings.GetDlgItem(IDC_HOST_EDIT)->SetWindowText("192.168.0.10");
    saveScreenshot(settings, "vistelle_settings");
    // A buddy text one past the top of the range must read back as 65535, so the port can never
    // leave 1 to 65535 through the edit.
    settings.GetDlgItem(IDC_PORT_EDIT)->SetWindowText("65536");
    EXPECT_EQ(spin->GetPos32(), 65535);
    settings.DestroyWindow();
}

TEST_F(VistelleTemplates, AboutBoxShowsTheVersionLineAndOpensTheHomePage)
{
    // The version text is reshaped: the comma becomes a dash and the semicolon a dot, as
    // "Ver.:1,0;1" gives "Ver.:1-0.1". A space follows the name and another ends the line, so an
    // empty version leaves two spaces.
    EXPECT_EQ(aboutTextFor("Zavora_Client", "Ver.:1,0;1"), "Zavora_Client Ver.:1-0.1 ");
    EXPECT_EQ(aboutTextFor("Zavora_Client", ""), "Zavora_Client  ");
    EXPECT_EQ(LoadResourceString(IDS_ABOUTBOX), "バージョン情報 Vistelle(&A)...");

    std::vector<std::string> opened;
    // The hook records the verb and file instead of launching anything. It is cleared before the
    // check so later tests do not inherit it.
    SetShellExecuteHook([&](const std::string& verb, const std::string& file) {
        opened.push_back(verb + " " + file);
        return true;
    });
    CAboutDlg about(vistelleAboutBox());
    ASSERT_TRUE(about.Create(vistelleDialogTemplate(IDD_ABOUTBOX), nullptr));
    EXPECT_EQ(about.GetWindowText(), "Zavora_Client");
    // The expected text is built from versionText() rather than a literal, so the test holds for
    // any build's version.
    EXPECT_EQ(about.aboutText, aboutTextFor("Zavora_Client", versionText()));
    EXPECT_EQ(about.GetDlgItem(IDC_ABOUT_TEXT)->GetWindowText(), about.aboutText);
    // The link is reached through the Qt widget behind its window handle, since the test needs the
    // label's rich text and its linkActivated signal.
    auto* link = qobject_cast<QLabel*>(WidgetOfWindow(about.GetDlgItem(IDC_HOME_LINK)->GetSafeHwnd()));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->text().contains(QString::fromUtf8("Bramblewickホームページ")));
    bool showsIcon = false;
    // The icon has no control id of its own here, so any QLabel under the client widget that
    // carries a pixmap counts.
    for (QLabel* label : ClientWidgetOfWindow(about.GetSafeHwnd())->findChildren<QLabel*>())
        showsIcon = showsIcon || !label->pixmap().isNull();
    EXPECT_TRUE(showsIcon) << "the program icon at the top left";
    about.ShowWindow(SW_SHOW);
    saveScreenshot(about, "vistelle_about");
    // Emitting linkActivated stands in for a click. The one recorded call must be "open" with
    // HOME_PAGE_URL, whatever href the label carries.
    emit link->linkActivated(QStringLiteral("#0"));
    SetShellExecuteHook({});
    EXPECT_EQ(opened, std::vector<std::string>{std::string("open ") + HOME_PAGE_URL});
    about.DestroyWindow();
}

TEST_F(VistelleTemplates, AboutBoxRunsModallyAndEndsWithOk)
{
    // The subclass lets DoModal return without user input, by having the dialog press OK on itself
    // once initialised.
    struct QuickAbout : CAboutDlg {
        using CAboutDlg::CAboutDlg;
        BOOL OnInitDialog() override
        {
            CAboutDlg::OnInitDialog();
            // PostMessage queues the click, so it is handled only after the modal loop starts; a
            // direct send would run before DoModal's loop existed.
            PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return TRUE;
        }
    } about(vistelleAboutBox());
    EXPECT_EQ(about.DoModal(), IDOK);
}
