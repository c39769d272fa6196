// The host's main window with its control panel and window information list: the height
// rule of debug mode, the list's one-second refresh that keeps the selected row, the About
// entry, the home-page link, and the info line that other parts write to.
#include "Hostara/HostaraDlg.h"
#include "Hostara/HostaraTemplates.h"
#include "Hostara/InfoLine.h"
#include "Hostara/WindowEnumeration.h"
#include "common/app/AboutDlg.h"
#include "common/app/Startup.h"
#include "common/net/TcpCom.h"
#include "platform/desktop/SimDesktop.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ShellExecute.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat;
using namespace hv;
using namespace hv::hostara;
using hvtest::runLoopUntil;

namespace {

// Process id that every window from addWindow belongs to; SetUp registers xclock under it, so each
// such row names that process.
constexpr DWORD kClockPid = 20;

class HostWindows : public testing::Test, protected hvtest::ProgramSandbox {
protected:
    void SetUp() override
    {
        open("hostara-windows", hostaraResources());
        // Registered before any window refers to it, so rows for these windows can show the
        // process name, which the list prints as "XCLOCK".
        sim->addProcess(kClockPid, desk::SimProcess{u"xclock", u"/usr/bin/xclock"});
    }
    void TearDown() override
    {
        // debugMode is global and tests change it; putting it back to 0 lets the next test start
        // in non-debug mode.
        debugMode = 0;
        close();
    }

    HWND addWindow(std::u16string title)
    {
        desk::SimWindow w;
        w.title = std::move(title);
        w.processId = kClockPid;
        // Returns the window's handle so a test can remove that window later.
        return sim->addWindow(std::move(w));
    }

    // Outer height from the window rectangle, frame included, not the client height.
    static int heightOf(const CWnd& window)
    {
        RECT r;
        window.GetWindowRect(&r);
        return r.bottom - r.top;
    }

    // The rows of the list that are selected.
    static std::vector<int> selectedRows(const CListCtrl& list)
    {
        // GetNextItem from -1 starts at the first row and returns -1 when no selected row is left,
        // so the rows come out in ascending order.
        std::vector<int> rows;
        for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = list.GetNextItem(i, LVNI_SELECTED))
            rows.push_back(i);
        return rows;
    }

    desk::ScopedSimDesktop sim;
};

} // namespace

TEST_F(HostWindows, OnlyDebugModeLeavesRoomForTheWindowList)
{
    // Indexed by mode, 0 and 1.
    int heights[2] = {};
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        debugMode = mode;
        // A new dialog in each pass, created after debugMode is set, so each measured height
        // belongs to its mode.
        CHostaraDlg host;
        ASSERT_TRUE(host.Create(IDD_HOSTARA_DIALOG, nullptr));
        host.ShowWindow(SW_SHOW);
        heights[mode] = heightOf(host);
        RECT client, list;
        host.GetClientRect(&client);
        // The list's rectangle is in screen coordinates; ScreenToClient moves it into the host's
        // client coordinates so it can be compared with the client rectangle.
        host.infoDlg.GetWindowRect(&list);
        host.ScreenToClient(&list);
        if (mode == 1)
            EXPECT_LE(list.bottom, client.bottom) << "the list is inside the window";
        else
            EXPECT_GE(list.top, client.bottom) << "none of it shows";
        host.DestroyWindow();
    }
    // Leaving out the list must make the window at least NON_DEBUG_HEIGHT_CUT shorter than in
    // debug mode.
    EXPECT_GE(heights[1] - heights[0], CHostaraDlg::NON_DEBUG_HEIGHT_CUT);
}

TEST_F(HostWindows, TheListShowsTheTableEverySecondAndKeepsTheSelectedRowByNumber)
{
    debugMode = 1;
    // A non-ASCII title, checked later to reach the list unchanged.
    const HWND clock = addWindow(u"時計");
    addWindow(u"hv-term-1");
    CHostaraDlg host;
    ASSERT_TRUE(host.Create(IDD_HOSTARA_DIALOG, nullptr));
    host.ShowWindow(SW_SHOW);
    CListCtrl& list = host.infoDlg.list;
    EXPECT_EQ(list.GetItemCount(), 0) << "filled on the first tick, a second later";
    // Three rows: the desktop row plus the two added windows; the loop waits at most 3000 ms.
    ASSERT_TRUE(runLoopUntil([&] { return list.GetItemCount() == 3; }, 3000));

    EXPECT_EQ(list.GetItemText(0, 0), "DESKTOP");
    EXPECT_EQ(list.GetItemText(0, 1), "DESKTOP");
    EXPECT_EQ(list.GetItemText(0, 2), "0x00000200");
    EXPECT_EQ(list.GetItemText(2, 0), "時計");
    EXPECT_EQ(list.GetItemText(2, 1), "XCLOCK");
    // Handles are written as 0x followed by eight hex digits.
    EXPECT_EQ(list.GetItemText(2, 2), "0x00a00001");
    EXPECT_EQ(list.GetItemText(2, 3), "");
    EXPECT_TRUE(selectedRows(list).empty()) << "nothing selected, nothing selects itself";
    hvtest::saveScreenshot(host, "hostara_debug_list");

    // Row 2 is selected both by mark and by state, and updateList is called directly rather than
    // waiting for a tick; row 2 still exists, so both stay.
    list.SetSelectionMark(2);
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    host.infoDlg.updateList();
    EXPECT_EQ(selectedRows(list), std::vector<int>{2});
    EXPECT_EQ(list.GetSelectionMark(), 2);

    // The table shrinks: row 2 no longer exists and nothing is selected.
    sim->removeWindow(clock);
    // refreshWindowEntries re-reads the simulated desktop into the panel's entries, which
    // updateList then shows as two rows.
    refreshWindowEntries(host.controlDlg.windowEntries);
    host.infoDlg.updateList();
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_TRUE(selectedRows(list).empty());
    host.DestroyWindow();
}

TEST_F(HostWindows, TheSystemMenuOffersTheAboutBoxAndTheLinkOpensTheHomePage)
{
    CHostaraDlg host;
    ASSERT_TRUE(host.Create(IDD_HOSTARA_DIALOG, nullptr));
    // The loaded icon is used as both the large and the small icon.
    EXPECT_NE(host.icon, nullptr);
    EXPECT_EQ(host.GetIcon(TRUE), host.icon);
    EXPECT_EQ(host.GetIcon(FALSE), host.icon);
    const std::vector<MenuEntry>& entries = host.GetSystemMenu(FALSE)->entries();
    ASSERT_GE(entries.size(), 2u);
    // The About entry comes last, right after a separator.
    EXPECT_EQ(entries[entries.size() - 2].flags, MF_SEPARATOR);
    EXPECT_EQ(entries.back().id, IDM_ABOUTBOX);
    EXPECT_EQ(entries.back().text, "バージョン情報 Hostara(&A)...");

    std::vector<std::string> opened;
    // The hook records verb and file instead of opening anything, and reports success.
    SetShellExecuteHook([&](const std::string& verb, const std::string& file) {
        opened.push_back(verb + " " + file);
        return true;
    });
    // A click notification built the way the link control sends it to its parent.
    NMHDR click;
    click.hwndFrom = host.GetDlgItem(IDC_HOME_LINK)->GetSafeHwnd();
    click.idFrom = IDC_HOME_LINK;
    click.code = NM_CLICK;
    host.SendMessage(WM_NOTIFY, IDC_HOME_LINK, reinterpret_cast<LPARAM>(&click));
    // Cleared before checking, so later code is not recorded.
    SetShellExecuteHook({});
    EXPECT_EQ(opened, std::vector<std::string>{std::string("open ") + HOME_PAGE_URL});
    host.DestroyWindow();
}

TEST_F(HostWindows, TheInfoLineLivesWithThePanel)
{
    // With no host created there is no line to write to, so the text goes nowhere.
    setInfoText("dropped");
    EXPECT_EQ(infoTarget(), nullptr);
    CHostaraDlg host;
    ASSERT_TRUE(host.Create(IDD_HOSTARA_DIALOG, nullptr));
    CWnd* line = host.controlDlg.GetDlgItem(IDC_INFO_LINE);
    // Creating the host makes the panel's line the target.
    EXPECT_EQ(infoTarget(), line->GetSafeHwnd());
    EXPECT_EQ(line->GetWindowText(), "");
    setInfoText("HWND=0x00000200Command=4, ");
    EXPECT_EQ(line->GetWindowText(), "HWND=0x00000200Command=4, ") << "a first text is shown at once";
    appendInfoText("Complerss=0.1, totalsize=20");
    // infoText holds the set text with the appended text joined on directly, without a separator.
    EXPECT_EQ(infoText(), "HWND=0x00000200Command=4, Complerss=0.1, totalsize=20");
    // Texts coming faster than the line is repainted: only the latest is shown, soon.
    for (int i = 0; i < 50; ++i)
        setInfoText("request " + std::to_string(i));
    // Right after the burst the line still shows the earlier text, while the stored text is
    // already the last one.
    EXPECT_EQ(line->GetWindowText(), "HWND=0x00000200Command=4, ");
    EXPECT_EQ(infoText(), "request 49");
    // Within 2000 ms of running the event loop, only the last of the 50 texts is written to the
    // line.
    EXPECT_TRUE(hvtest::runLoopUntil([&] { return line->GetWindowText() == "request 49"; }, 2000));
    host.DestroyWindow();
    // Destroying the host removes the target again.
    EXPECT_EQ(infoTarget(), nullptr);
    appendInfoText("after");   // dropped, nothing to write to
}
