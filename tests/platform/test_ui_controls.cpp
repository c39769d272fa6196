// The controls a template makes: up-down with its buddy edit, progress bar, list view, push
// buttons and check boxes, link control and static texts, and their notifications.
#include "platform/ui/Button.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/LinkCtrl.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/SpinButtonCtrl.h"
#include "platform/ui/Static.h"
#include "tests/platform/UiTestSupport.h"

#include <QLabel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat;
using uitest::kChild;
using uitest::kPopup;

namespace {

// Tests the controls a dialog template creates and the notifications they send to the dialog.
// ControlsDialog is built from one shared template, binds its spin, list and progress members to
// control ids through data exchange, and records every WM_COMMAND and selected NM_CLICK
// notifications in vectors that the tests inspect. ControlsTest creates the dialog before each
// test and destroys it after. rebuild mimics a list refresh that restores the selection mark by
// row number, and rowCentre finds a row's on-screen point so clicks can be simulated. The
// remaining tests cover up-down range and buddy behaviour, progress clamping, list bounds,
// buttons, link markup and text truncation.
const DialogTemplate& controlsTemplate()
{
    // Built once as a function-local static, so the constructor and Create in SetUp refer to the
    // same object. Control 1014 uses bare WS_CHILD instead of kChild, which is why the button test
    // finds it hidden.
    static const DialogTemplate t = uitest::dialogTemplate(
        710, kPopup, 260, 200,
        {
            {IDC_STATIC, ControlClass::Button, "ポート", kChild | BS_GROUPBOX, 4, 4, 110, 30},
            {1005, ControlClass::Edit, "", kChild | ES_CENTER | WS_BORDER, 10, 14, 60, 14},
            {1006, ControlClass::UpDown, "",
             kChild | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 70, 14, 10, 14},
            {1020, ControlClass::Progress, "", kChild | WS_BORDER, 4, 40, 100, 8},
            {1000, ControlClass::ListView, "", kChild | LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER, 4, 52, 250, 80},
            {1008, ControlClass::Button, "接続", kChild | BS_AUTOCHECKBOX | BS_PUSHLIKE, 4, 140, 40, 20},
            {1003, ControlClass::Button, "設定", kChild | BS_PUSHBUTTON, 50, 140, 40, 20},
            {1014, ControlClass::Button, "自動更新", WS_CHILD | BS_AUTOCHECKBOX, 100, 140, 40, 10},
            {1016, ControlClass::SysLink, "Go <a>first</a> or <a href=\"https://x.example/\" id=\"two\">second</a>", kChild,
             4, 170, 150, 10},
            {1009, ControlClass::Static, "", kChild | SS_CENTER, 160, 140, 60, 10},
        });
    return t;
}

// Keeps what the controls tell their parent.
class ControlsDialog : public uitest::RecordingDialog {
public:
    ControlsDialog() : RecordingDialog(&controlsTemplate()) {}
    CSpinButtonCtrl spin;
    CListCtrl list;
    CProgressCtrl progress;
    // One entry per WM_COMMAND, in the order they arrive.
    std::vector<std::pair<int, UINT>> commands;     // id, notification
    std::vector<NMITEMACTIVATE> listClicks;
    std::vector<int> linkClicks;
    std::vector<std::string> linkUrls;

protected:
    // Binding happens when the dialog initialises; until then spin, list and progress are not
    // attached to controls 1006, 1000 and 1020.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, 1006, spin);
        DDX_Control(dx, 1000, list);
        DDX_Control(dx, 1020, progress);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // The low word of wParam is the control id and the high word is the notification code,
        // e.g. {1008, BN_CLICKED}.
        commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        // Passed on after recording, so the base class's own command handling still runs.
        return CDialog::OnCommand(wParam, lParam);
    }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // wParam carries the sender's id, so the list (1000) and the link (1016) are told apart
        // before the header is cast to the larger structure.
        if (header->code == NM_CLICK && wParam == 1000) {
            // Copied by value because the notification structure is gone once the handler returns.
            listClicks.push_back(*reinterpret_cast<const NMITEMACTIVATE*>(lParam));
            *result = 0;
            return TRUE;
        }
        if (header->code == NM_CLICK && wParam == 1016) {
            const auto* link = reinterpret_cast<const NMLINK*>(lParam);
            linkClicks.push_back(link->item.iLink);
            // szUrl is empty for a link without href; the link test relies on this.
            linkUrls.emplace_back(link->item.szUrl);
            *result = 0;
            // Returning TRUE keeps these two notifications away from the base handler.
            return TRUE;
        }
        return CDialog::OnNotify(wParam, lParam, result);
    }
};

class ControlsTest : public ::testing::Test {
protected:
    // ASSERT inside SetUp stops the test body from running against a dialog that failed to create.
    void SetUp() override { ASSERT_TRUE(dialog.Create(&controlsTemplate(), nullptr)); }
    void TearDown() override { dialog.DestroyWindow(); }
    ControlsDialog dialog;
};

// The window-list refresh as the host's information list and the viewer's list do it: remember
// the mark, switch drawing off, rebuild, restore mark, selection and hot item by row number.
void rebuild(CListCtrl& list, const std::vector<std::string>& titles)
{
    // Read before DeleteAllItems, which resets the mark to -1.
    const int mark = list.GetSelectionMark();
    // Drawing is switched off for the rebuild; the list test checks it is back on afterwards.
    list.SetRedraw(FALSE);
    list.DeleteAllItems();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        list.InsertItem(static_cast<int>(i), titles[i]);
        list.SetItemText(static_cast<int>(i), 1, "PROGRAM");
        // Row i gets "0x0000000" followed by i, e.g. row 2 gives "0x00000002" as the test expects.
        list.SetItemText(static_cast<int>(i), 2, "0x0000000" + std::to_string(i));
        list.SetItemText(static_cast<int>(i), 3, "");
    }
    // With no rows there is nothing to restore, so the mark stays -1. A mark beyond the new row
    // count is passed on as is.
    if (mark >= 0 && !titles.empty()) {
        list.SetSelectionMark(mark);
        list.SetItemState(mark, LVIS_SELECTED, LVIS_SELECTED);
        list.SetHotItem(mark);
        list.EnsureVisible(mark, FALSE);
    }
    list.SetRedraw(TRUE);
}

QPoint rowCentre(CListCtrl& list, int row)
{
    // The list control is backed by a QTreeWidget, so its row geometry is read from that widget.
    auto* tree = qobject_cast<QTreeWidget*>(WidgetOfWindow(list.GetSafeHwnd()));
    return tree->visualItemRect(tree->topLevelItem(row)).center();
}

} // namespace

TEST_F(ControlsTest, UpDownKeepsItsPositionInRangeAndShowsItInTheBuddy)
{
    dialog.spin.SetRange32(1, 65535);
    // SetPos32 returns the previous position, 0 for a freshly made control.
    EXPECT_EQ(dialog.spin.SetPos32(54000), 0);
    CWnd* edit = dialog.GetDlgItem(1005);
    EXPECT_EQ(edit->GetWindowText(), "54000");
    EXPECT_EQ(dialog.spin.GetBuddy(), edit);

    // What the user types is read back within the range; what is no number keeps the last
    // position. The error flag tells both apart from a good number.
    const struct {
        const char* typed;
        int pos;
        BOOL error;
    } cases[] = {
        {"65535", 65535, FALSE}, {"65536", 65535, TRUE}, {"0", 1, TRUE},          {"-5", 1, TRUE},
        {" 1234 ", 1234, FALSE}, {"abc", 1234, TRUE},   {"", 1234, TRUE},          {"12x", 1234, TRUE},
        {"99999999999999999999", 65535, TRUE},           {"8,080", 8080, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        edit->SetWindowText(c.typed);
        // Starts at -1, neither TRUE nor FALSE, so the check proves GetPos32 wrote the flag.
        BOOL error = -1;
        EXPECT_EQ(dialog.spin.GetPos32(&error), c.pos);
        EXPECT_EQ(error, c.error);
    }
    // A text longer than any number is refused without being read in full.
    edit->SetWindowText(std::string(5000, '7'));
    // The 5000 digits are too long to be a number, and the reported position is 65535.
    EXPECT_EQ(dialog.spin.GetPos32(), 65535);

    // A position outside the range is taken as its nearest end, without thousands separators.
    dialog.spin.SetPos32(70000);
    // UDS_NOTHOUSANDS in the template is what keeps the separator out of "65535".
    EXPECT_EQ(edit->GetWindowText(), "65535");
    dialog.spin.SetPos32(-3);
    EXPECT_EQ(edit->GetWindowText(), "1");
}

TEST_F(ControlsTest, UpDownStepsWithTheArrowKeysOfItsBuddyAndSitsAtItsRightEnd)
{
    dialog.spin.SetRange32(1, 65535);
    dialog.spin.SetPos32(65534);
    QWidget* edit = WidgetOfWindow(dialog.GetDlgItem(1005)->GetSafeHwnd());
    // The first Up from 65534 reaches the top of the range; the second Up must not go past it.
    uitest::key(edit, QEvent::KeyPress, Qt::Key_Up, 103 + 8, 0xff52);
    EXPECT_EQ(dialog.spin.GetPos32(), 65535);
    uitest::key(edit, QEvent::KeyPress, Qt::Key_Up, 103 + 8, 0xff52);
    EXPECT_EQ(dialog.spin.GetPos32(), 65535) << "no wrap at the top";
    uitest::key(edit, QEvent::KeyPress, Qt::Key_Down, 108 + 8, 0xff54);
    EXPECT_EQ(dialog.GetDlgItem(1005)->GetWindowText(), "65534");

    // UDS_ALIGNRIGHT: the arrows take the right end of the edit's template place.
    QWidget* arrows = WidgetOfWindow(dialog.spin.GetSafeHwnd());
    const DialogBaseUnits units = dialog.GetBaseUnits();
    // Each term is converted on its own, so the arrows' right edge is x plus width of the edit (10
    // + 60 dialog units) in pixels.
    EXPECT_EQ(arrows->geometry().right() + 1, DialogUnitsToPixelsX(10, units) + DialogUnitsToPixelsX(60, units));
    // The edit is narrowed so that it ends exactly where the arrows begin, with no gap or overlap.
    EXPECT_EQ(edit->geometry().right() + 1, arrows->geometry().left());
}

TEST_F(ControlsTest, ProgressBarPositionStaysBetweenZeroAndAHundred)
{
    // SetPos returns the previous position. 150 is stored as 100, and the next call reports 33,
    // the value before it.
    EXPECT_EQ(dialog.progress.SetPos(33), 0);
    EXPECT_EQ(dialog.progress.SetPos(150), 33);
    EXPECT_EQ(dialog.progress.GetPos(), 100);
    dialog.progress.SetPos(-5);
    EXPECT_EQ(dialog.progress.GetPos(), 0);
}

TEST_F(ControlsTest, ListSelectionMarkAndHotItemSurviveARebuildByRowNumber)
{
    CListCtrl& list = dialog.list;
    // Returns the previous extended style, 0 on a new list.
    EXPECT_EQ(list.SetExtendedStyle(LVS_EX_FULLROWSELECT), 0u);
    EXPECT_EQ(list.InsertColumn(0, "Window Title", LVCFMT_LEFT, 200), 0);
    EXPECT_EQ(list.InsertColumn(1, "ProgramName", LVCFMT_LEFT, 100), 1);
    EXPECT_EQ(list.InsertColumn(2, "Window Handle  ", LVCFMT_LEFT, 100), 2);
    // InsertColumn returns the index it used, here equal to the requested one because columns are
    // appended in order.
    EXPECT_EQ(list.InsertColumn(3, "", LVCFMT_LEFT, 10), 3);
    EXPECT_EQ(list.GetColumnWidth(0), 200);
    EXPECT_EQ(list.GetColumnWidth(3), 10);

    // Nothing marked: a rebuild marks nothing.
    rebuild(list, {"DESKTOP", "端末", "時計"});
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetSelectionMark(), -1);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    EXPECT_EQ(list.GetItemText(1, 0), "端末");
    EXPECT_EQ(list.GetItemText(2, 2), "0x00000002");

    // The user clicks row 1: it is marked, selected, and the parent hears NM_CLICK with it.
    uitest::click(list.GetSafeHwnd(), rowCentre(list, 1));
    EXPECT_EQ(list.GetSelectionMark(), 1);
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), LVIS_SELECTED);
    ASSERT_EQ(dialog.listClicks.size(), 1u);
    EXPECT_EQ(dialog.listClicks[0].iItem, 1);
    EXPECT_EQ(dialog.listClicks[0].hdr.idFrom, 1000u);
    EXPECT_EQ(dialog.listClicks[0].hdr.hwndFrom, list.GetSafeHwnd());

    // Deleting the rows forgets the mark; the rebuild puts it back on the same row number.
    rebuild(list, {"DESKTOP", "別の窓", "時計", "四つ目"});
    // The row at index 1 now holds different text, but the mark follows the row number and not the
    // content.
    EXPECT_EQ(list.GetSelectionMark(), 1);
    EXPECT_EQ(list.GetHotItem(), 1);
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), LVIS_SELECTED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list.GetItemText(1, 0), "別の窓");
    auto* tree = qobject_cast<QTreeWidget*>(WidgetOfWindow(list.GetSafeHwnd()));
    EXPECT_TRUE(tree->updatesEnabled()) << "drawing is back on after the rebuild";

    // A click beside the rows tells NM_CLICK with -1 and leaves the mark.
    uitest::click(list.GetSafeHwnd(), QPoint(5, tree->viewport()->height() - 2));
    ASSERT_EQ(dialog.listClicks.size(), 2u);
    EXPECT_EQ(dialog.listClicks[1].iItem, -1);
    EXPECT_EQ(list.GetSelectionMark(), 1);

    // A mark past the end of a shorter table selects nothing.
    list.SetSelectionMark(3);
    // DeleteAllItems resets both the mark and the hot item to -1.
    list.DeleteAllItems();
    EXPECT_EQ(list.GetSelectionMark(), -1);
    EXPECT_EQ(list.GetHotItem(), -1);
}

TEST_F(ControlsTest, ListRefusesRowsAndCellsThatDoNotExist)
{
    CListCtrl& list = dialog.list;
    list.InsertColumn(0, "A", LVCFMT_LEFT, 50);
    list.InsertColumn(1, "B", LVCFMT_LEFT, 50);
    // Index 99 on an empty list appends, so the row lands at index 0.
    EXPECT_EQ(list.InsertItem(99, "appended"), 0) << "an index past the end appends";
    EXPECT_FALSE(list.SetItemText(1, 0, "no such row"));
    EXPECT_FALSE(list.SetItemText(0, 2, "no such column"));
    EXPECT_FALSE(list.SetItemText(-1, 0, "negative"));
    EXPECT_FALSE(list.EnsureVisible(5, FALSE));
    EXPECT_FALSE(list.SetItemState(7, LVIS_SELECTED, LVIS_SELECTED));
    // Reading a row that does not exist gives an empty string rather than failing.
    EXPECT_EQ(list.GetItemText(4, 0), "");
    EXPECT_EQ(list.SetSelectionMark(12), -1);
    EXPECT_EQ(list.GetSelectionMark(), -1) << "a mark beyond the rows is not taken";
}

TEST_F(ControlsTest, ButtonsTellTheirParentAndCheckBoxesKeepTheirState)
{
    auto* toggle = static_cast<CButton*>(dialog.GetDlgItem(1008));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->GetCheck(), BST_UNCHECKED);
    // BS_AUTOCHECKBOX with BS_PUSHLIKE toggles on click while looking like a push button, and
    // still sends BN_CLICKED.
    uitest::click(toggle->GetSafeHwnd(), QPoint(5, 5));
    EXPECT_EQ(toggle->GetCheck(), BST_CHECKED);
    uitest::click(dialog.GetDlgItem(1003)->GetSafeHwnd(), QPoint(5, 5));
    // Commands are recorded in click order: the toggle first, then the push button 1003.
    EXPECT_EQ(dialog.commands, (std::vector<std::pair<int, UINT>>{{1008, BN_CLICKED}, {1003, BN_CLICKED}}));
    // Set by message, the state changes without a notification.
    toggle->SetCheck(BST_UNCHECKED);
    EXPECT_EQ(toggle->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(dialog.commands.size(), 2u);
    // A check box made without WS_VISIBLE stays hidden but keeps a state.
    CWnd* hidden = dialog.GetDlgItem(1014);
    EXPECT_FALSE(hidden->IsWindowVisible());
    // BM_SETCHECK and BM_GETCHECK work the same on a hidden control.
    hidden->SendMessage(BM_SETCHECK, BST_CHECKED);
    EXPECT_EQ(hidden->SendMessage(BM_GETCHECK), BST_CHECKED);
}

TEST_F(ControlsTest, LinkClicksNameTheLinkAndItsAddress)
{
    // The link control is backed by a QLabel; a null result would mean some other widget type.
    auto* label = qobject_cast<QLabel*>(WidgetOfWindow(dialog.GetDlgItem(1016)->GetSafeHwnd()));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains("first"));
    EXPECT_FALSE(label->text().contains("<a>")) << "the markup is turned into links";
    // Emitting the label's signal stands in for a user click; "#1" names the second link, counting
    // from 0.
    emit label->linkActivated(QStringLiteral("#1"));
    emit label->linkActivated(QStringLiteral("#0"));
    EXPECT_EQ(dialog.linkClicks, (std::vector<int>{1, 0}));
    // The second link's href is passed through, while the first link, which has none, gives an
    // empty address.
    EXPECT_EQ(dialog.linkUrls, (std::vector<std::string>{"https://x.example/", ""}));
}

TEST(LinkMarkup, PartsAreReadFromTheMarkup)
{
    const auto parts = ParseLinkMarkup("<a>Bramblewickホームページ</a>");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(parts[0].link);
    EXPECT_EQ(parts[0].text, "Bramblewickホームページ");

    // An unclosed <a> is not a link. It joins the plain text before it, so the "<b>" tags and the
    // stray "<a>" end up in one plain part.
    const auto mixed = ParseLinkMarkup("see <a href='u' id=\"i\">here</a> & <b>there</b> <a>unclosed");
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[0].text, "see ");
    EXPECT_EQ(mixed[1].url, "u");
    EXPECT_EQ(mixed[1].id, "i");
    EXPECT_FALSE(mixed[2].link);
    EXPECT_EQ(mixed[2].text, " & <b>there</b> <a>unclosed");
}

TEST_F(ControlsTest, WindowTextsRoundTripAndAreCutOnlyBetweenCharacters)
{
    CWnd* label = dialog.GetDlgItem(1009);
    label->SetWindowText("ONLINE 接続中");
    EXPECT_EQ(label->GetWindowText(), "ONLINE 接続中");
    // A buffer too small for the last character gets only whole characters.
    char buffer[10];
    // The text is UTF-8: "ONLINE " is 7 bytes and the next character takes 3, so with the NUL, 11
    // bytes would be needed. The 10-byte buffer therefore stops before that character and returns
    // 7.
    const LRESULT copied = label->SendMessage(WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    EXPECT_EQ(copied, 7);
    EXPECT_STREQ(buffer, "ONLINE ");
    // A buffer size of 0 copies nothing and returns 0.
    EXPECT_EQ(label->SendMessage(WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 0);
    dialog.SetWindowText("キャプション");
    EXPECT_EQ(dialog.GetWindowText(), "キャプション");
}
