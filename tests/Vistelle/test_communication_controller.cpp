// The communication controller against a scripted host: the connect toggle and the state it
// shows, the reset when a connection ends, the settings and their INI file, the window-list
// request and the frames-per-second text of the one-second tick, and the state colours.
#include "Vistelle/ComPropatyDlg.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/ui/Button.h"
#include "platform/ui/PaintDC.h"
#include "platform/ui/Static.h"
#include "tests/Vistelle/ViewerFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

using namespace hv;
using namespace hv::vistelle;
using namespace plat;
using namespace vtest;

namespace {

// The connect button's check state read through BM_GETCHECK: checked while the toggle is down,
// unchecked once it is up.
int toggleCheck(CComDlg& com)
{
    return static_cast<int>(com.GetDlgItem(IDC_CONNECT)->SendMessage(BM_GETCHECK));
}

// The brush WM_CTLCOLORSTATIC gives a control of the controller, as its colour.
COLORREF staticColour(CComDlg& com, int id)
{
    // A default CDC is enough because only the returned brush is used; GetObjectW fills the
    // LOGBRUSH, and its lbColor is what the tests compare, for example 0x00FF00 while online and
    // 0xFFFFFF while offline.
    CDC dc;
    const auto brush = reinterpret_cast<HBRUSH>(
        com.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                        reinterpret_cast<LPARAM>(com.GetDlgItem(id)->GetSafeHwnd())));
    LOGBRUSH description;
    GetObjectW(brush, sizeof description, &description);
    return description.lbColor;
}

} // namespace

TEST_F(ViewerTest, StartsWithTheSettingsOfTheIniFileAndNoStateText)
{
    EXPECT_EQ(text(IDC_HOST_TEXT), "127.0.0.1");
    EXPECT_EQ(text(IDC_PORT_TEXT), std::to_string(host.port));
    EXPECT_EQ(text(IDC_STATE_TEXT), "");
    EXPECT_EQ(toggleCheck(com()), BST_UNCHECKED);
    EXPECT_EQ(com().autoUpdateCheck.GetCheck(), BST_CHECKED);
    EXPECT_FALSE(com().autoUpdateCheck.IsWindowVisible());
}

TEST_F(ViewerTest, TheToggleConnectsAndDisconnectsAndTheCloseResetsTheViewer)
{
    const MessageHeader request = startPictures({window(0x10, u"Desktop", 80, 60)});
    showPicture(request, countingPicture(request.bitmap.bmWidth, request.bitmap.bmHeight));
    EXPECT_EQ(text(IDC_STATE_TEXT), "ONLINE");
    EXPECT_EQ(toggleCheck(com()), BST_CHECKED);
    EXPECT_EQ(staticColour(com(), IDC_STATE_TEXT), 0x00FF00u);
    // notifyFocus(1) marks the view as focused, which turns the frame-rate text green; after the
    // disconnect below it is expected white again with viewHasFocus back at 0.
    com().notifyFocus(1);
    EXPECT_EQ(staticColour(com(), IDC_FPS_TEXT), 0x00FF00u);
    ASSERT_EQ(com().windowList.GetItemCount(), 1);

    // A second press while connected disconnects; once the host sees the close, every piece of
    // per-connection state must be cleared: target, both window lists, the list control,
    // outstanding requests, the picture and the progress bar.
    pressConnect();
    ASSERT_TRUE(runLoopUntil([&] { return host.closed(); }));
    EXPECT_EQ(manager().comState, COM_IDLE);
    EXPECT_EQ(text(IDC_STATE_TEXT), "OFFLINE");
    EXPECT_EQ(toggleCheck(com()), BST_UNCHECKED);
    EXPECT_EQ(staticColour(com(), IDC_STATE_TEXT), 0xFFFFFFu);
    EXPECT_EQ(com().target.handle, 0u);
    EXPECT_TRUE(com().receivedWindows.empty());
    EXPECT_TRUE(com().shownWindows.empty());
    EXPECT_EQ(com().windowList.GetItemCount(), 0);
    EXPECT_EQ(com().pictures.requestsOut(), false);
    EXPECT_TRUE(view().picture().IsNull());
    EXPECT_EQ(com().progress.GetPos(), 0);
    EXPECT_EQ(com().viewHasFocus, 0);
    EXPECT_EQ(staticColour(com(), IDC_FPS_TEXT), 0xFFFFFFu);
    // An orderly disconnect shows no message box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewerTest, AHostThatGoesAwayPopsTheToggleUp)
{
    connect();
    // The host closes its side; the viewer must fall back to COM_IDLE and pop the toggle up
    // without a press.
    host.drop();
    ASSERT_TRUE(runLoopUntil([&] { return manager().comState == COM_IDLE; }));
    EXPECT_EQ(text(IDC_STATE_TEXT), "OFFLINE");
    EXPECT_EQ(toggleCheck(com()), BST_UNCHECKED);
}

TEST_F(ViewerTest, AConnectThatFailsAtOnceLeavesTheToggleDownUntilPressedAgain)
{
    // The window is reopened with an empty host name so the connect fails at once: one box with
    // CONNECT_FAILED_TEXT, the toggle stays checked and no state text; only the second press pops
    // it up and shows OFFLINE.
    main.reset();
    writeSetting(HOST_NAME_KEY, "");
    openMainWindow();
    pressConnect();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], CONNECT_FAILED_TEXT);
    EXPECT_EQ(toggleCheck(com()), BST_CHECKED);
    EXPECT_EQ(text(IDC_STATE_TEXT), "");

    pressConnect();
    EXPECT_EQ(toggleCheck(com()), BST_UNCHECKED);
    EXPECT_EQ(text(IDC_STATE_TEXT), "OFFLINE");
}

TEST_F(ViewerTest, ThePortKeepsItsLow16BitsAndMissingKeysGiveTheDefaults)
{
    main.reset();
    writeSetting(CONNECT_PORT_KEY, "70000");
    openMainWindow();
    EXPECT_EQ(com().port, 4464);

    main.reset();
    std::filesystem::remove(iniPath());
    openMainWindow();
    EXPECT_EQ(com().port, 54000);
    EXPECT_EQ(com().hostName, "127.0.0.1");
}

TEST_F(ViewerTest, SettingsAreRefusedWhileTheToggleIsDown)
{
    // While connected, pressing Settings only shows SETTINGS_LOCKED_TEXT.
    connect();
    com().GetDlgItem(IDC_SETTINGS)->SendMessage(BM_CLICK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], SETTINGS_LOCKED_TEXT);
}

TEST_F(ViewerTest, SettingsClosedWithOkAreShownAndWritten)
{
    // The settings dialog runs modally; once it is up, a new host and port are typed and OK
    // pressed.
    bool sawCurrentPort = false;
    // The settings dialog runs a modal loop, so this lambda is queued with a zero delay to run
    // inside it; it waits for the active modal widget, finds the edits by their current text (the
    // port, then the host), replaces them and presses OK.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = nullptr;
        runLoopUntil([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; });
        if (!dialog)
            return;
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
            if (edit->text() == QString::number(host.port)) {
                sawCurrentPort = true;
                edit->setText("5901");
            } else if (edit->text() == "127.0.0.1") {
                edit->setText("viewer.example");
            }
        }
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "OK")
                button->click();
    });
    // Returns only after the queued lambda has pressed OK and the dialog has closed.
    com().GetDlgItem(IDC_SETTINGS)->SendMessage(BM_CLICK);
    EXPECT_TRUE(sawCurrentPort);
    EXPECT_EQ(text(IDC_HOST_TEXT), "viewer.example");
    EXPECT_EQ(text(IDC_PORT_TEXT), "5901");
    char buffer[64];
    GetPrivateProfileStringW(SETTINGS_SECTION, HOST_NAME_KEY, "", buffer, sizeof buffer, iniPath());
    EXPECT_STREQ(buffer, "viewer.example");
    EXPECT_EQ(GetPrivateProfileIntW(SETTINGS_SECTION, CONNECT_PORT_KEY, 0, iniPath()), 5901u);
}

TEST_F(ViewerTest, TheTickAsksForTheListOnlyWhileConnectedAndShowsTheFrameRate)
{
    // Unconnected, the tick asks for nothing but still shows the frame rate, "0 f/s".
    tick();
    EXPECT_EQ(text(IDC_FPS_TEXT), "0 f/s");
    connect();
    // With the host silent, the single list request is the only traffic counted; it must be a bare
    // header with no data and window handle 0.
    host.answerWindowLists = false;
    tick();
    ASSERT_TRUE(runLoopUntil([&] { return host.listRequests().size() == 1; }));
    const MessageHeader request = host.listRequests()[0];
    EXPECT_EQ(request.headerSize, HEADER_SIZE);
    EXPECT_EQ(request.dataSize, 0u);
    EXPECT_EQ(request.hwnd, 0u);
    // The tick shows frameCount as frames per second and sets it back to 0, so 7 gives "7 f/s".
    com().frameCount = 7;
    tick();
    EXPECT_EQ(text(IDC_FPS_TEXT), "7 f/s");
    EXPECT_EQ(com().frameCount, 0);
}

TEST_F(ViewerTest, NoTargetMeansNoImageRequest)
{
    connect();
    // Without a window list no tick has chosen a target, so no image request may go out.
    runLoopFor(350);   // several image polls
    EXPECT_TRUE(host.imageRequests().empty());
}

TEST_F(ViewerTest, AReceiveNotificationAfterTheCloseLeavesTheRingAlone)
{
    connect();
    host.sendWindowList({window(0x10, u"Desktop", 80, 60)});
    ASSERT_TRUE(runLoopUntil([&] { return !com().receivedWindows.empty(); }));
    // Emptied so that the check below sees only the list that waits in the ring.
    com().receivedWindows.clear();
    // A list waits in the ring while the viewer is not connected.
    manager().comState = COM_WAITING;
    host.sendWindowList({window(0x11, u"Other", 80, 60)});
    ASSERT_TRUE(runLoopUntil([&] { return manager().activeStream->receiveRing.size() == 1; }));
    com().SendMessage(WM_TCP_RECEIVED);
    EXPECT_TRUE(com().receivedWindows.empty());
    manager().comState = COM_CONNECTED;
    com().SendMessage(WM_TCP_RECEIVED);
    ASSERT_EQ(com().receivedWindows.size(), 1u);
    EXPECT_EQ(com().receivedWindows[0].handle, 0x11u);
}
