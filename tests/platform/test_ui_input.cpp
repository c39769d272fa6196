// Input as a window sees it: mouse messages in client coordinates, the wheel with a screen
// point, focus changes, key messages that PreTranslateMessage sees first, geometry, and the
// About entry reached from the context menu and F1.
#include "platform/ui/DataExchange.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ShellExecute.h"
#include "platform/ui/Static.h"
#include "tests/platform/UiTestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <vector>

using namespace plat;
using uitest::kChild;
using uitest::kPopup;
using uitest::Message;

namespace {

// Built on first call and kept in a function-local static, so the fixture's dialog constructor and
// Create get the same template object. It holds a notifying static at 1001 that the test class
// takes over, a plain label at 1002 that has no SS_NOTIFY, and a bordered edit field at 1005.
const DialogTemplate& viewTemplate()
{
    static const DialogTemplate t = uitest::dialogTemplate(
        720, kPopup | WS_MINIMIZEBOX, 220, 160,
        {
            {1001, ControlClass::Static, "", kChild | SS_NOTIFY, 10, 10, 120, 90},
            {1002, ControlClass::Static, "label", kChild, 140, 10, 60, 10},
            {1005, ControlClass::Edit, "", kChild | WS_BORDER, 140, 30, 60, 14},
        });
    return t;
}

// A static that takes over control 1001 and keeps every message, as the remote view does.
class ViewStatic : public CStatic {
public:
    // Every message WindowProc received, in arrival order, recorded before the base class handles
    // it; tests pick one kind out of it with of().
    std::vector<Message> messages;
    // When true, PreTranslateMessage claims key messages, so they are never dispatched to
    // WindowProc.
    bool swallowKeys = false;
    // Key messages seen by PreTranslateMessage, recorded whether or not they are then swallowed.
    std::vector<Message> preTranslated;

    // Records first and then forwards, so a message counts even when the base class does nothing
    // with it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back({message, wParam, lParam});
        return CStatic::WindowProc(message, wParam, lParam);
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        // WM_KEYDOWN through WM_SYSKEYUP also spans the character messages that lie between them
        // in Win32's numbering, so those are recorded and swallowed too.
        if (msg->message >= WM_KEYDOWN && msg->message <= WM_SYSKEYUP) {
            preTranslated.push_back({msg->message, msg->wParam, msg->lParam});
            // TRUE tells the message loop the message is handled, so it is not dispatched to the
            // window; otherwise the base class decides.
            if (swallowKeys)
                return TRUE;
        }
        return CStatic::PreTranslateMessage(msg);
    }
    // Copies the recorded messages of one kind in their order; the result is empty when none
    // arrived.
    std::vector<Message> of(UINT message) const
    {
        std::vector<Message> found;
        for (const Message& m : messages)
            if (m.message == message)
                found.push_back(m);
        return found;
    }
};

// Binds its view member to control 1001 through DDX_Control, so the ViewStatic above receives that
// control's messages while the dialog keeps recording its own.
class ViewDialog : public uitest::RecordingDialog {
public:
    ViewDialog() : RecordingDialog(&viewTemplate()) {}
    ViewStatic view;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1001, view); }
};

// SetUp creates, shows and activates the dialog, then waits up to 2000 ms until Qt reports its
// widget as the active window; the focus and key tests need an active window. TearDown destroys
// the dialog after each test.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dialog.Create(&viewTemplate(), nullptr));
        dialog.ShowWindow(SW_SHOW);
        WidgetOfWindow(dialog.GetSafeHwnd())->activateWindow();
        // The wait's result is not asserted; if the window never becomes active, the later focus
        // checks fail on their own.
        hvtest::runLoopUntil([&] { return QApplication::activeWindow() == WidgetOfWindow(dialog.GetSafeHwnd()); }, 2000);
    }
    void TearDown() override { dialog.DestroyWindow(); }
    ViewDialog dialog;
};

} // namespace

// Each press carries the buttons held after the event plus the modifiers, so Shift with the left
// button gives MK_LBUTTON | MK_SHIFT, and each release, with nothing held, gives 0. The second
// press of a double click arrives as WM_LBUTTONDBLCLK instead of a second WM_LBUTTONDOWN.
TEST_F(InputTest, MouseMessagesCarryClientCoordinatesAndKeyStates)
{
    const HWND view = dialog.view.GetSafeHwnd();
    uitest::mouse(view, QEvent::MouseMove, {12, 34});
    uitest::mouse(view, QEvent::MouseButtonPress, {40, 30}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    uitest::mouse(view, QEvent::MouseButtonRelease, {41, 31}, Qt::LeftButton, Qt::NoButton);
    uitest::mouse(view, QEvent::MouseButtonDblClick, {41, 31}, Qt::LeftButton, Qt::LeftButton);
    uitest::mouse(view, QEvent::MouseButtonRelease, {41, 31}, Qt::LeftButton, Qt::NoButton);
    uitest::mouse(view, QEvent::MouseButtonPress, {5, 6}, Qt::RightButton, Qt::RightButton);
    uitest::mouse(view, QEvent::MouseButtonRelease, {5, 6}, Qt::RightButton, Qt::NoButton);

    // Keeps only WM_MOUSEMOVE through WM_MBUTTONDBLCLK, dropping the other messages the view
    // records along the way.
    std::vector<Message> mouse;
    for (const Message& m : dialog.view.messages)
        if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK)
            mouse.push_back(m);
    const struct {
        UINT message;
        WPARAM flags;
        int x, y;
    } expected[] = {
        {WM_MOUSEMOVE, 0, 12, 34},           {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 40, 30},
        {WM_LBUTTONUP, 0, 41, 31},           {WM_LBUTTONDBLCLK, MK_LBUTTON, 41, 31},
        {WM_LBUTTONUP, 0, 41, 31},           {WM_RBUTTONDOWN, MK_RBUTTON, 5, 6},
        {WM_RBUTTONUP, 0, 5, 6},
    };
    // Asserted rather than expected, so the indexing below stays in range.
    ASSERT_EQ(mouse.size(), std::size(expected));
    for (std::size_t i = 0; i < mouse.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mouse[i].message, expected[i].message);
        EXPECT_EQ(mouse[i].wParam, expected[i].flags);
        // GET_X_LPARAM and GET_Y_LPARAM sign-extend the low and high words; the points come back
        // exactly as given, in the view's client coordinates.
        EXPECT_EQ(GET_X_LPARAM(mouse[i].lParam), expected[i].x);
        EXPECT_EQ(GET_Y_LPARAM(mouse[i].lParam), expected[i].y);
    }
    // A message goes to one window: the dialog under the view heard none of them.
    EXPECT_TRUE(dialog.of(WM_LBUTTONDOWN).empty());
}

// The label at 1002 has no SS_NOTIFY and is transparent to the mouse, so a click at its centre
// reaches the dialog as one WM_LBUTTONDOWN at that x.
TEST_F(InputTest, AStaticWithoutNotifyLetsTheMouseThroughToTheDialog)
{
    QWidget* label = WidgetOfWindow(dialog.GetDlgItem(1002)->GetSafeHwnd());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    uitest::click(dialog.GetSafeHwnd(), label->geometry().center());
    const auto downs = dialog.of(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), label->geometry().center().x());
}

// The wheel's signed delta sits in the high word of wParam, so -120 and 240 read back unchanged;
// its lParam is a screen point, unlike the other mouse messages.
TEST_F(InputTest, TheWheelCarriesItsSignedDeltaAndTheScreenPoint)
{
    const HWND view = dialog.view.GetSafeHwnd();
    uitest::wheel(view, {20, 25}, -120);
    uitest::wheel(view, {20, 25}, 240);
    const auto wheels = dialog.view.of(WM_MOUSEWHEEL);
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[0].wParam), -120);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[1].wParam), 240);
    RECT window;
    dialog.view.GetWindowRect(&window);   // the view has no frame: its client area starts there
    // The screen point is the window origin plus the client point, for example window.left + 20.
    EXPECT_EQ(GET_X_LPARAM(wheels[0].lParam), window.left + 20);
    EXPECT_EQ(GET_Y_LPARAM(wheels[0].lParam), window.top + 25);
}

// WM_MOUSEWHEEL is the vertical wheel's message: a sideways turn (a touchpad's horizontal
// scroll) sends none, and a diagonal one only its vertical part.
TEST_F(InputTest, ASidewaysTurnIsNoVerticalWheel)
{
    // (-120, 0) has no vertical part and produces no message; (90, -30) produces one message
    // carrying only -30, so exactly one arrives.
    const HWND view = dialog.view.GetSafeHwnd();
    uitest::wheel(view, {20, 25}, QPoint(-120, 0));
    uitest::wheel(view, {20, 25}, QPoint(90, -30));
    const auto wheels = dialog.view.of(WM_MOUSEWHEEL);
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[0].wParam), -30);
}

TEST_F(InputTest, KeysGoThroughPreTranslateMessageFirstAndCanBeKeptFromTheWindow)
{
    dialog.view.SetFocus();
    // SetFocus takes effect through Qt's event loop, so the test waits up to 2000 ms before
    // checking focus.
    ASSERT_TRUE(hvtest::runLoopUntil([&] { return CWnd::GetFocus() == &dialog.view; }, 2000));
    EXPECT_FALSE(dialog.view.of(WM_SETFOCUS).empty());
    QWidget* viewWidget = WidgetOfWindow(dialog.view.GetSafeHwnd());

    // 30 + 8 is the X keycode of the A key; the message carries the virtual key 'A', upper case,
    // although the character typed is 'a'.
    uitest::key(viewWidget, QEvent::KeyPress, Qt::Key_A, 30 + 8, 'a', Qt::NoModifier, "a");
    ASSERT_EQ(dialog.view.preTranslated.size(), 1u);
    EXPECT_EQ(dialog.view.of(WM_KEYDOWN).size(), 1u) << "not taken: the window gets it";
    EXPECT_EQ(dialog.view.of(WM_KEYDOWN)[0].wParam, WPARAM{'A'});

    // From here PreTranslateMessage claims keys. Alt+F arrives there as WM_SYSKEYDOWN and
    // WM_SYSKEYUP, but none reaches WindowProc, so the WM_KEYDOWN count stays at 1.
    dialog.view.swallowKeys = true;
    uitest::key(viewWidget, QEvent::KeyPress, Qt::Key_F, 33 + 8, 'f', Qt::AltModifier, "f");
    uitest::key(viewWidget, QEvent::KeyRelease, Qt::Key_F, 33 + 8, 'f', Qt::AltModifier, "f");
    ASSERT_EQ(dialog.view.preTranslated.size(), 3u);
    EXPECT_EQ(dialog.view.preTranslated[1].message, WM_SYSKEYDOWN);
    EXPECT_EQ(dialog.view.preTranslated[2].message, WM_SYSKEYUP);
    EXPECT_EQ(dialog.view.of(WM_KEYDOWN).size(), 1u) << "taken: the window never sees it";
    EXPECT_TRUE(dialog.view.of(WM_SYSKEYDOWN).empty());
    // Escape taken by the view does not end the dialog either.
    uitest::key(viewWidget, QEvent::KeyPress, Qt::Key_Escape, 1 + 8, 0xff1b);
    // The Escape key also went into preTranslated, raising its count to 4.
    EXPECT_TRUE(dialog.IsWindowVisible());

    // Focus moving to the edit field tells the view it lost it; keys typed there are text.
    CWnd* edit = dialog.GetDlgItem(1005);
    // Moving focus to the edit field sends WM_KILLFOCUS to the view through the event loop, hence
    // the wait.
    edit->SetFocus();
    ASSERT_TRUE(hvtest::runLoopUntil([&] { return !dialog.view.of(WM_KILLFOCUS).empty(); }, 2000));
    QWidget* editWidget = WidgetOfWindow(edit->GetSafeHwnd());
    uitest::key(editWidget, QEvent::KeyPress, Qt::Key_X, 45 + 8, 'x', Qt::NoModifier, "x");
    EXPECT_EQ(edit->GetWindowText(), "x");
    // Four entries are A, the Alt+F press and release, and Escape; the key typed in the edit field
    // adds none.
    EXPECT_EQ(dialog.view.preTranslated.size(), 4u) << "a key in the edit field is not the view's";
}

// The view has no frame, so its client rectangle starts at 0 and is as wide as its window
// rectangle. ScreenToClient subtracts the window origin, turning (left + 7, top + 9) into (7, 9).
TEST_F(InputTest, ClientAndScreenCoordinatesConvertBothWays)
{
    RECT window, client;
    dialog.view.GetWindowRect(&window);
    dialog.view.GetClientRect(&client);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(window.right - window.left, client.right);
    POINT p{window.left + 7, window.top + 9};
    dialog.view.ScreenToClient(&p);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 9);

    // Right and bottom edges are outside.
    const RECT r{0, 0, 10, 5};
    // PtInRect treats the rectangle as half-open: x must lie in [left, right) and y in [top,
    // bottom). (9, 4) is the last point inside, while (10, 4) and (9, 5) fall just outside.
    EXPECT_TRUE(PtInRect(&r, {0, 0}));
    EXPECT_TRUE(PtInRect(&r, {9, 4}));
    EXPECT_FALSE(PtInRect(&r, {10, 4}));
    EXPECT_FALSE(PtInRect(&r, {9, 5}));
    EXPECT_FALSE(PtInRect(&r, {-1, 0}));
}

// The recorded messages are cleared first, so only the WM_SIZE caused by this move is counted.
TEST_F(InputTest, MovingAChildTellsItsNewSizeAtOnce)
{
    dialog.view.messages.clear();
    dialog.view.MoveWindow(4, 6, 150, 70, TRUE);
    const auto sizes = dialog.view.of(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, SIZE_RESTORED);
    // LPARAM is signed, so it is cast to an unsigned width before taking the words: the low word
    // is the width (150) and the high word the height (70).
    EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(sizes[0].lParam)), 150);
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(sizes[0].lParam)), 70);
    RECT r;
    dialog.view.GetWindowRect(&r);
    // Converts the view's screen rectangle into the dialog's client coordinates, where MoveWindow
    // placed it, so the corner reads back as (4, 6).
    dialog.ScreenToClient(&r);
    EXPECT_EQ(r.left, 4);
    EXPECT_EQ(r.top, 6);
    // The same place again is no change.
    dialog.view.MoveWindow(4, 6, 150, 70, TRUE);
    // A second identical move sends no WM_SIZE, so the count stays at 1.
    EXPECT_EQ(dialog.view.of(WM_SIZE).size(), 1u);
}

// The hook stands in for showing the menu: it receives the entries offered and returns the chosen
// id. Here it always picks the last entry, the one appended just above.
TEST_F(InputTest, TheAboutEntryIsOnTheContextMenuAndOnF1)
{
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0x0010, "バージョン情報 Test(&A)...");

    std::vector<MenuEntry> offered;
    SetContextMenuHook([&](const std::vector<MenuEntry>& entries) {
        offered = entries;
        return entries.back().id;
    });
    // A right click on the dialog's background offers the menu; on a control it does not.
    QWidget* client = ClientWidgetOfWindow(dialog.GetSafeHwnd());
    // The point (200, 140) lies on the dialog's client widget away from its controls; the event
    // carries both the local point and the screen point.
    QContextMenuEvent onBackground(QContextMenuEvent::Mouse, QPoint(200, 140), client->mapToGlobal(QPoint(200, 140)));
    QApplication::sendEvent(client, &onBackground);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.back().text, "バージョン情報 Test(&A)...");
    EXPECT_TRUE(offered[offered.size() - 2].flags & MF_SEPARATOR);
    // Choosing the entry sends WM_SYSCOMMAND. The wParam is masked with 0xFFF0 because Win32 keeps
    // the low four bits of a system command for itself.
    auto commands = dialog.of(WM_SYSCOMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam & 0xFFF0, 0x0010u);

    offered.clear();
    // A right click on the view offers no menu, so offered stays empty. The hook is cleared
    // afterwards so no later event reaches this lambda.
    QWidget* view = ClientWidgetOfWindow(dialog.view.GetSafeHwnd());
    QContextMenuEvent onView(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &onView);
    EXPECT_TRUE(offered.empty());
    SetContextMenuHook({});

    // F1 anywhere in the dialog chooses the entry too.
    uitest::key(WidgetOfWindow(dialog.GetDlgItem(1005)->GetSafeHwnd()), QEvent::KeyPress, Qt::Key_F1, 59 + 8, 0xffbe);
    // F1 pressed in the edit field sends a second WM_SYSCOMMAND whose wParam is exactly the
    // entry's id, with nothing in the low bits.
    commands = dialog.of(WM_SYSCOMMAND);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].wParam, 0x0010u);
}

// The iconic state changes through the event loop, so each step waits up to 2000 ms. The last
// WM_SIZE tells the new state: SIZE_MINIMIZED, then SIZE_RESTORED.
TEST_F(InputTest, SystemCommandsMinimiseAndRestore)
{
    ASSERT_FALSE(dialog.IsIconic());
    dialog.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(hvtest::runLoopUntil([&] { return dialog.IsIconic() == TRUE; }, 2000));
    EXPECT_FALSE(dialog.of(WM_SIZE).empty());
    EXPECT_EQ(dialog.of(WM_SIZE).back().wParam, SIZE_MINIMIZED);
    dialog.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(hvtest::runLoopUntil([&] { return dialog.IsIconic() == FALSE; }, 2000));
    EXPECT_EQ(dialog.of(WM_SIZE).back().wParam, SIZE_RESTORED);
}

// Only "open" with a non-empty file reaches the hook. A result above 32 means success in Win32's
// convention, and every other case returns SE_ERR_NOASSOC without calling the hook.
TEST(ShellExecute, OpeningAnAddressGoesToTheHookAndOtherVerbsAreRefused)
{
    std::vector<std::string> opened;
    SetShellExecuteHook([&](const std::string& verb, const std::string& file) {
        opened.push_back(verb + " " + file);
        return true;
    });
    EXPECT_GT(ShellExecuteW(nullptr, "open", "https://example.org/", nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_EQ(ShellExecuteW(nullptr, "print", "https://example.org/", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
    EXPECT_EQ(ShellExecuteW(nullptr, "open", "", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
    EXPECT_EQ(ShellExecuteW(nullptr, "open", nullptr, nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
    // The hook is cleared before the check, so no later call reaches a lambda that captures this
    // test's local vector.
    SetShellExecuteHook({});
    EXPECT_EQ(opened, std::vector<std::string>{"open https://example.org/"});
}
