// Dialogs built from templates: the modal run and its result, the order of creation and
// destruction, child dialogs, window timers, posted messages and data exchange.
#include "platform/ui/DataExchange.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ThreadTimer.h"
#include "tests/platform/UiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace plat;
using uitest::kChild;
using uitest::kPopup;
using uitest::RecordingDialog;

namespace {

// Tests dialogs built from templates: modal runs and how they end, data exchange between members
// and controls, child dialogs, destruction order, posted messages and window timers. FormDialog
// joins the shared form template to members through DDX and inherits message recording and an
// onInit hook from RecordingDialog, which the modal tests use to act from inside the run.
// ChildDialog writes its WM_DESTROY into a shared Journal and records its timers and posted WM_APP
// messages. ParentDialog creates two such children in OnInitDialog and destroys them in its
// DestroyWindow override before itself, so the journal shows the order.
const DialogTemplate& formTemplate()
{
    static const DialogTemplate t = uitest::dialogTemplate(
        700, kPopup, 160, 90,
        {
            {1001, ControlClass::Edit, "", kChild | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 80, 14},
            {1002, ControlClass::Edit, "", kChild | WS_BORDER, 10, 30, 80, 14},
            {1003, ControlClass::Button, "local", kChild | BS_AUTOCHECKBOX, 10, 50, 60, 10},
            {1004, ControlClass::Static, "", kChild | SS_CENTER, 100, 10, 50, 10},
            {IDOK, ControlClass::Button, "OK", kChild | BS_DEFPUSHBUTTON, 10, 70, 50, 14},
            {IDCANCEL, ControlClass::Button, "キャンセル", kChild | BS_PUSHBUTTON, 70, 70, 50, 14},
        });
    return t;
}

class FormDialog : public RecordingDialog {
public:
    FormDialog() : RecordingDialog(&formTemplate()) {}
    // Starting values that OnInitDialog pushes into the controls, as the data exchange test checks
    // first.
    std::string host = "127.0.0.1";
    std::string port = "54000";
    int localOnly = 1;
    std::string label = "未接続";

protected:
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 1001, host);
        // The port is exchanged as text, so " -42 " comes back unchanged with no number check.
        DDX_Text(dx, 1002, port);
        // An int exchanged with the check box: 1 shows checked, an unchecked box reads back as 0.
        DDX_Check(dx, 1003, localOnly);
        DDX_Text(dx, 1004, label);
    }
};

// A child dialog that records when it hears of its end and whether its handle still lived.
struct Journal {
    // Entries are appended in the order the windows receive WM_DESTROY.
    std::vector<std::string> entries;
};

class ChildDialog : public CDialog {
public:
    ChildDialog(const DialogTemplate* t, Journal& journal, std::string name) : CDialog(t), journal_(journal), name_(std::move(name)) {}
    std::vector<UINT_PTR> timerIds;
    std::vector<UINT> posted;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Only messages from WM_APP upward are recorded, so system traffic does not fill the list.
        if (message >= WM_APP)
            posted.push_back(message);
        // Logged before the base handles the message, while the handle is still valid.
        if (message == WM_DESTROY)
            journal_.entries.push_back(name_ + " destroyed");
        return CDialog::WindowProc(message, wParam, lParam);
    }

protected:
    void OnTimer(UINT_PTR id) override
    {
        timerIds.push_back(id);
        CDialog::OnTimer(id);
    }

private:
    Journal& journal_;
    std::string name_;
};

const DialogTemplate& childTemplate()
{
    static const DialogTemplate t = uitest::dialogTemplate(
        701, WS_CHILD | DS_CONTROL, 100, 40, {{1009, ControlClass::Static, "info", kChild | SS_SUNKEN, 4, 4, 90, 20}},
        {"MS Shell Dlg", 8}, 5, 15, WS_EX_STATICEDGE);
    return t;
}

const DialogTemplate& parentTemplate()
{
    static const DialogTemplate t = uitest::dialogTemplate(702, kPopup | WS_MINIMIZEBOX, 200, 160, {}, {"MS UI Gothic", 9});
    return t;
}

// A main window that makes two child dialogs in OnInitDialog and, when it goes, destroys
// them itself before it goes: panel first, then the list, then itself.
class ParentDialog : public CDialog {
public:
    explicit ParentDialog(Journal& journal)
        : CDialog(&parentTemplate()), panel(&childTemplate(), journal, "panel"), list(&childTemplate(), journal, "list"),
          journal_(journal)
    {
    }
    // Both children use the same template and differ only by name in the journal.
    ChildDialog panel;
    ChildDialog list;

    BOOL DestroyWindow() override
    {
        // Panel is destroyed before list, the reverse of the creation order in OnInitDialog, and
        // both go before the base destroys the main window.
        panel.DestroyWindow();
        list.DestroyWindow();
        return CDialog::DestroyWindow();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DESTROY)
            journal_.entries.push_back(std::string("main destroyed, panel alive=") + (IsWindow(panel.GetSafeHwnd()) ? "1" : "0"));
        return CDialog::WindowProc(message, wParam, lParam);
    }

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Created after the base OnInitDialog, so the parent window exists to hold the children.
        list.Create(&childTemplate(), this);
        list.ShowWindow(SW_SHOW);
        panel.Create(&childTemplate(), this);
        panel.ShowWindow(SW_SHOW);
        return TRUE;
    }

private:
    Journal& journal_;
};

} // namespace

TEST(Dialog, ModalRunEndsWithTheCommandPostedToItAndDestroysTheWindow)
{
    FormDialog dialog;
    HWND seen = nullptr;
    dialog.onInit = [&](RecordingDialog& d) {
        seen = d.GetSafeHwnd();
        // The controls exist before OnInitDialog runs.
        EXPECT_NE(d.GetDlgItem(1001), nullptr);
        EXPECT_NE(d.GetDlgItem(IDOK), nullptr);
        // Posted, not sent, so the IDOK arrives once the modal loop is running.
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.initCount, 1);
    // The handle seen during init is no longer a window once DoModal has returned.
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    // The window heard its size before WM_INITDIALOG, and its end last.
    const int size = dialog.indexOf(WM_SIZE);
    const int init = dialog.indexOf(WM_INITDIALOG);
    ASSERT_GE(size, 0);
    ASSERT_GE(init, 0);
    EXPECT_LT(size, init);
    EXPECT_EQ(dialog.messages.back().message, WM_DESTROY);
}

TEST(Dialog, CloseEscapeAndTheCancelButtonEndTheRunWithIdcancel)
{
    const std::vector<std::function<void(RecordingDialog&)>> endings = {
        [](RecordingDialog& d) { d.PostMessage(WM_CLOSE); },
        [](RecordingDialog& d) { d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); },
        [](RecordingDialog& d) {
            QWidget* edit = WidgetOfWindow(d.GetDlgItem(1001)->GetSafeHwnd());
            // Escape in the edit, with no cancel command posted, is enough to end the run with
            // IDCANCEL.
            uitest::key(edit, QEvent::KeyPress, Qt::Key_Escape, 1 + 8, 0xff1b);
        },
    };
    for (std::size_t i = 0; i < endings.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh dialog for each ending, so no earlier run leaves state behind.
        FormDialog dialog;
        dialog.onInit = endings[i];
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
}

TEST(Dialog, EnterChoosesTheDefaultButtonUnlessAnotherPushButtonHasTheFocus)
{
    FormDialog dialog;
    dialog.onInit = [](RecordingDialog& d) {
        QWidget* edit = WidgetOfWindow(d.GetDlgItem(1001)->GetSafeHwnd());
        uitest::key(edit, QEvent::KeyPress, Qt::Key_Return, 28 + 8, 0xff0d);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);

    FormDialog focused;
    focused.onInit = [](RecordingDialog& d) {
        // The dialog is shown and activated first, because focus cannot move to a button in a
        // window that is not active.
        d.ShowWindow(SW_SHOW);
        WidgetOfWindow(d.GetSafeHwnd())->activateWindow();
        d.GetDlgItem(IDCANCEL)->SetFocus();
        QWidget* button = WidgetOfWindow(d.GetDlgItem(IDCANCEL)->GetSafeHwnd());
        // Waits for Qt to move the focus, with a limit of 1000, before pressing Return on the
        // cancel button.
        hvtest::runLoopUntil([&] { return button->hasFocus(); }, 1000);
        uitest::key(button, QEvent::KeyPress, Qt::Key_Return, 28 + 8, 0xff0d);
    };
    EXPECT_EQ(focused.DoModal(), IDCANCEL);
}

TEST(Dialog, AMissingTemplateMakesNoWindow)
{
    // With no resources set, template 9999 cannot be found.
    SetResources(nullptr);
    CDialog dialog(9999u);
    // DoModal returns -1 and Create fails, and neither leaves a handle behind.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create(9999u, nullptr));
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

TEST(Dialog, DataExchangeMovesTextsAndChecksBothWays)
{
    FormDialog dialog;
    dialog.onInit = [](RecordingDialog& base) {
        auto& d = static_cast<FormDialog&>(base);
        // OnInitDialog pushed the members into the controls.
        EXPECT_EQ(d.GetDlgItem(1001)->GetWindowText(), "127.0.0.1");
        EXPECT_EQ(d.GetDlgItem(1002)->GetWindowText(), "54000");
        EXPECT_EQ(d.GetDlgItem(1003)->SendMessage(BM_GETCHECK), BST_CHECKED);
        EXPECT_EQ(d.GetDlgItem(1004)->GetWindowText(), "未接続");
        // The user's changes come back on UpdateData(TRUE).
        d.GetDlgItem(1001)->SetWindowText("ホスト.example");
        d.GetDlgItem(1002)->SetWindowText(" -42 ");
        d.GetDlgItem(1003)->SendMessage(BM_SETCHECK, BST_UNCHECKED);
        // UpdateData(TRUE) reads the controls back into the members through DoDataExchange.
        EXPECT_TRUE(d.UpdateData(TRUE));
        EXPECT_EQ(d.host, "ホスト.example");
        EXPECT_EQ(d.port, " -42 ");
        EXPECT_EQ(d.localOnly, 0);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST(Dialog, ChildDialogsLiveInTheirParentAndAreDestroyedFirst)
{
    Journal journal;
    {
        ParentDialog main(journal);
        ASSERT_TRUE(main.Create(&parentTemplate(), nullptr));
        ASSERT_TRUE(IsWindow(main.panel.GetSafeHwnd()));
        // A child dialog is placed in the parent's client widget, not directly in its top-level
        // widget.
        EXPECT_EQ(WidgetOfWindow(main.panel.GetSafeHwnd())->parentWidget(), ClientWidgetOfWindow(main.GetSafeHwnd()));
        EXPECT_EQ(main.panel.GetStyle() & WS_CHILD, static_cast<DWORD>(WS_CHILD));

        // The child sits at its template place inside the parent's client area.
        RECT panelRect;
        main.panel.GetWindowRect(&panelRect);
        // Converts the child's screen rectangle into the parent's client coordinates so it can be
        // compared with the template place.
        main.ScreenToClient(&panelRect);
        const DialogBaseUnits units = main.panel.GetBaseUnits();
        EXPECT_EQ(panelRect.left, DialogUnitsToPixelsX(5, units));
        EXPECT_EQ(panelRect.top, DialogUnitsToPixelsY(15, units));
        RECT client;
        main.panel.GetClientRect(&client);
        EXPECT_EQ(client.right, DialogUnitsToPixelsX(100, units));
        EXPECT_EQ(client.bottom, DialogUnitsToPixelsY(40, units));

        const HWND panel = main.panel.GetSafeHwnd();
        const HWND list = main.list.GetSafeHwnd();
        const HWND window = main.GetSafeHwnd();
        // The timer and both posted messages are queued just before destruction; none may be
        // delivered afterwards.
        main.panel.SetTimer(101, 10);
        main.PostMessage(WM_APP + 1);
        main.panel.PostMessage(WM_APP + 2);
        EXPECT_TRUE(main.DestroyWindow());
        // KillTimer failing on the old handle shows the timer was removed along with the window.
        EXPECT_FALSE(KillTimer(panel, 101)) << "the child's timer went with it";
        EXPECT_FALSE(IsWindow(panel));
        EXPECT_FALSE(IsWindow(list));
        EXPECT_FALSE(IsWindow(window));
        // Posting to the handle of a destroyed window fails.
        EXPECT_FALSE(PostMessage(panel, WM_APP + 3, 0, 0));
        // Nothing queued or timed reaches a destroyed window.
        hvtest::runLoopFor(60);
        EXPECT_TRUE(main.panel.posted.empty());
        EXPECT_TRUE(main.panel.timerIds.empty());
    }
    // The children's entries come before the main window's, in the order the override destroys
    // them.
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"panel destroyed", "list destroyed", "main destroyed, panel alive=0"}));
}

TEST(Dialog, TheBaseDestroyWindowTakesChildrenTheOverrideLeftAlive)
{
    Journal journal;
    const DialogTemplate& t = parentTemplate();
    CDialog main(&t);
    ASSERT_TRUE(main.Create(&t, nullptr));
    ChildDialog child(&childTemplate(), journal, "child");
    ASSERT_TRUE(child.Create(&childTemplate(), &main));
    child.SetTimer(5, 10);
    const HWND childHwnd = child.GetSafeHwnd();
    // A plain CDialog has no override, yet destroying it still destroys the child created with it
    // as parent.
    main.DestroyWindow();
    EXPECT_FALSE(IsWindow(childHwnd));
    EXPECT_FALSE(KillTimer(childHwnd, 5)) << "the child's timer went with it";
    // The child's wrapper is detached from its handle once the parent takes the child down.
    EXPECT_EQ(child.GetSafeHwnd(), nullptr);
    EXPECT_EQ(journal.entries, std::vector<std::string>{"child destroyed"});
}

TEST(Dialog, WindowTimersDeliverWmTimerWithTheirIdsUntilKilled)
{
    Journal journal;
    CDialog main(&parentTemplate());
    ASSERT_TRUE(main.Create(&parentTemplate(), nullptr));
    ChildDialog child(&childTemplate(), journal, "child");
    ASSERT_TRUE(child.Create(&childTemplate(), &main));
    // SetTimer returns the id it was given when the timer is created.
    EXPECT_EQ(child.SetTimer(101, 30), 101u);
    EXPECT_EQ(child.SetTimer(103, 10), 103u);
    ASSERT_TRUE(hvtest::runLoopUntil([&] {
        const auto count = [&](UINT_PTR id) { return std::count(child.timerIds.begin(), child.timerIds.end(), id); };
        // The 10-interval timer fires more often than the 30-interval one, hence four ticks
        // against two.
        return count(101) >= 2 && count(103) >= 4;
    }));
    EXPECT_TRUE(child.KillTimer(103));
    // Cleared after the kill, so any id recorded from here on was delivered later.
    child.timerIds.clear();
    hvtest::runLoopFor(80);
    EXPECT_EQ(std::count(child.timerIds.begin(), child.timerIds.end(), UINT_PTR{103}), 0);
    EXPECT_GE(std::count(child.timerIds.begin(), child.timerIds.end(), UINT_PTR{101}), 1);
    // Destroying the parent also takes the child, ending the timer still running.
    main.DestroyWindow();
}
