// The viewer's main window: its minimum size, the layout that keeps every child at fixed
// distances from the edges, the About entry and the home-page link.
#include "common/app/AboutDlg.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ShellExecute.h"
#include "tests/Vistelle/ViewerFixture.h"

#include <QWidget>

using namespace hv;
using namespace hv::vistelle;
using namespace plat;
using namespace vtest;

namespace {

// Right and bottom are exclusive, so a rectangle from 0 to 200 is 200 wide.
int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

} // namespace

// The POINT holds width then height, so the limit is 200 wide and 300 high. Moving the window to
// 120 by 150 must leave it at least that large.
TEST_F(ViewerTest, TheMainWindowCannotBeMadeSmallerThan200By300)
{
    EXPECT_EQ(main->minTrackSize, (POINT{200, 300}));
    main->MoveWindow(0, 0, 120, 150);
    RECT window;
    main->GetWindowRect(&window);
    EXPECT_GE(width(window), 200);
    EXPECT_GE(height(window), 300);
}

TEST_F(ViewerTest, ExtraWidthGoesToTheListAndTheViewAndExtraHeightToTheView)
{
    CWnd& link = *main->GetDlgItem(IDC_HOME_LINK);
    CControlDlg& panel = main->controlPanel;
    // The five rectangles, by index: the link and the panel inside the main window, the controller
    // inside the panel, the list inside the controller, and the view inside the panel. Each is
    // measured against its own parent, so a child that only moves along with its parent shows no
    // change.
    const auto measure = [&] {
        return std::vector<RECT>{rectInParent(link, *main), rectInParent(panel, *main), rectInParent(com(), panel),
                                 rectInParent(com().windowList, com()), rectInParent(view(), panel)};
    };
    RECT client;
    main->GetClientRect(&client);
    const std::vector<RECT> before = measure();
    const int d = 90;
    // The layout is driven by a WM_SIZE that reports the client area 90 larger in both directions.
    main->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right + d, client.bottom + d));
    const std::vector<RECT> after = measure();

    // The link moves by the full 90 and keeps its width, so it stays the same distance from the
    // right edge.
    EXPECT_EQ(after[0].left, before[0].left + d);           // the link moves right
    EXPECT_EQ(width(after[0]), width(before[0]));
    // Panel, controller, list and view keep their top-left corners, and each takes all 90 of the
    // extra width.
    for (int i : {1, 2, 3, 4}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].left, before[i].left);
        EXPECT_EQ(after[i].top, before[i].top);
        EXPECT_EQ(width(after[i]), width(before[i]) + d);
    }
    // Only the panel and the view take the extra height. The controller and the list keep theirs.
    EXPECT_EQ(height(after[1]), height(before[1]) + d);     // panel
    EXPECT_EQ(height(after[2]), height(before[2]));         // controller
    EXPECT_EQ(height(after[3]), height(before[3]));         // list
    EXPECT_EQ(height(after[4]), height(before[4]) + d);     // view

    // Minimising changes nothing; restoring lays out for the restored size.
    main->SendMessage(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
    // A minimised WM_SIZE reports 0 by 0, yet the view keeps the grown width.
    EXPECT_EQ(width(rectInParent(view(), panel)), width(after[4]));
    // Restoring with the original client size brings the view back to its first width.
    main->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    EXPECT_EQ(width(rectInParent(view(), panel)), width(before[4]));
}

TEST_F(ViewerTest, TheSystemMenuOffersTheAboutBoxAndTheLinkOpensTheHomePage)
{
    CMenu* menu = main->GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->entries().size(), 2u);
    const auto& entries = menu->entries();
    // The About entry comes last, with a separator just before it. In its text, "&A" marks A as
    // the menu's access key.
    EXPECT_EQ(entries[entries.size() - 2].flags, MF_SEPARATOR);
    EXPECT_EQ(entries.back().id, IDM_ABOUTBOX);
    EXPECT_EQ(entries.back().text, "バージョン情報 Vistelle(&A)...");

    std::vector<std::string> opened;
    // The hook collects the file argument of each shell-execute call. It is cleared again right
    // after the click, so later tests get no hook.
    SetShellExecuteHook([&](const std::string&, const std::string& file) {
        opened.push_back(file);
        return true;
    });
    // The NMHDR fields are sender handle, sender id and code, so this is a click notification as
    // if it came from the link control.
    NMHDR click{main->GetDlgItem(IDC_HOME_LINK)->GetSafeHwnd(), IDC_HOME_LINK, NM_CLICK};
    main->SendMessage(WM_NOTIFY, IDC_HOME_LINK, reinterpret_cast<LPARAM>(&click));
    SetShellExecuteHook({});
    EXPECT_EQ(opened, std::vector<std::string>{HOME_PAGE_URL});
}

TEST_F(ViewerTest, ClosingTheMainWindowClosesTheConnectionAndDestroysTheManager)
{
    connect();
    main->DestroyWindow();
    EXPECT_TRUE(runLoopUntil([&] { return host.closed(); }));
    // A view without a listener is what this test takes as the sign that the manager is gone.
    EXPECT_EQ(view().listener, nullptr);
}

TEST_F(ViewerTest, AHostFromTheCommandLineIsConnectedAtOnceAndNotWritten)
{
    // The fixture's window is destroyed first, so that the new one is the only dialog talking to
    // the host.
    main.reset();
    // The ini file is set to port 1 beforehand. The connection still reaches the host's real port,
    // and the final check shows the file still holds 1.
    writeSetting(CONNECT_PORT_KEY, "1");   // the command line's port wins
    main = std::make_unique<CVistelleDlg>();
    // The start connection is set before Create, so the dialog has it when it is created.
    main->startConnection = StartConnection{"127.0.0.1", static_cast<std::uint16_t>(host.port)};
    ASSERT_TRUE(main->Create(IDD_VISTELLE_DIALOG));
    ASSERT_TRUE(runLoopUntil([&] { return host.connected() && manager().comState == COM_CONNECTED; }));
    EXPECT_EQ(text(IDC_STATE_TEXT), "ONLINE");
    EXPECT_EQ(text(IDC_PORT_TEXT), std::to_string(host.port));
    // With a default of 0, a result of 1 can only come from the value written before the dialog
    // was made.
    EXPECT_EQ(GetPrivateProfileIntW(SETTINGS_SECTION, CONNECT_PORT_KEY, 0, iniPath()), 1u);
}
