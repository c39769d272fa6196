// Input on the remote view reaching the host: points scaled from the shown picture to the
// window, a double click as a second press, the release when the pointer leaves, the wheel's
// sign, keys with the target's handle, the release of held keys on every focus loss, and
// pointer moves sent once per picture.
#include "tests/Vistelle/ViewerFixture.h"
#include "tests/platform/UiTestSupport.h"

#include <QCursor>
#include <QWidget>

using namespace hv;
using namespace hv::vistelle;
using namespace plat;
using namespace vtest;

namespace {

// An 800 x 600 window shown at 400 x 300, connected, its first picture painted.
class InputTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        sizeView(400, 300);
        const MessageHeader first = startPictures({window(0x10, u"Desktop", 800, 600)});
        showPicture(first, flatPicture(400, 300, 0x1234));
        nextRequest(1);
        ASSERT_EQ(view().paintedSize(), (PixelSize{400, 300}));
    }

    HWND viewWindow() { return view().GetSafeHwnd(); }

    // The input messages the host has after `before` of them, once they stop coming.
    std::vector<MessageHeader> inputsAfter(std::size_t before)
    {
        runLoopFor(60);
        const std::vector<MessageHeader> all = host.inputs();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
    }

    // The pointer goes there (so that the pointer-out poll finds it over the picture) and the
    // view hears of it.
    void move(QPoint at)
    {
        QCursor::setPos(ClientWidgetOfWindow(viewWindow())->mapToGlobal(at));
        uitest::mouse(viewWindow(), QEvent::MouseMove, at, Qt::NoButton);
    }
};

struct Sent {
    std::uint32_t action;
    std::int32_t x;
    std::int32_t y;
};

void expectMouse(const std::vector<MessageHeader>& got, std::initializer_list<Sent> wanted)
{
    ASSERT_EQ(got.size(), wanted.size());
    std::size_t i = 0;
    for (const Sent& w : wanted) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].command, CMD_NONE);
        EXPECT_EQ(got[i].hwnd, 0x10u);
        EXPECT_EQ(got[i].mouseAction, w.action);
        EXPECT_EQ(got[i].mouseX, w.x);
        EXPECT_EQ(got[i].mouseY, w.y);
        EXPECT_EQ(got[i].keyMessage, 0u);
        ++i;
    }
}

} // namespace

TEST_F(InputTest, ClicksAreScaledFromTheShownPictureToTheWindow)
{
    const struct {
        QPoint at;
        std::int32_t x, y;
    } cases[] = {{{100, 50}, 200, 100}, {{1, 1}, 2, 2}, {{400, 300}, 800, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const std::size_t before = host.inputs().size();
        move(c.at);
        // The poll counts the painted picture's right and bottom edges as outside; the pointer
        // itself stays over the picture.
        QCursor::setPos(ClientWidgetOfWindow(viewWindow())->mapToGlobal(QPoint(200, 150)));
        uitest::click(viewWindow(), c.at);
        expectMouse(inputsAfter(before), {{MOUSE_LDOWN, c.x, c.y}, {MOUSE_LUP, c.x, c.y}});
    }
    const std::size_t before = host.inputs().size();
    uitest::mouse(viewWindow(), QEvent::MouseButtonPress, {100, 50}, Qt::RightButton, Qt::RightButton);
    uitest::mouse(viewWindow(), QEvent::MouseButtonRelease, {100, 50}, Qt::RightButton, Qt::NoButton);
    expectMouse(inputsAfter(before), {{MOUSE_RDOWN, 200, 100}, {MOUSE_RUP, 200, 100}});
}

TEST_F(InputTest, ADoubleClickArrivesAsDownUpDownUp)
{
    const std::size_t before = host.inputs().size();
    move({50, 50});
    uitest::mouse(viewWindow(), QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
    uitest::mouse(viewWindow(), QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
    uitest::mouse(viewWindow(), QEvent::MouseButtonDblClick, {50, 50}, Qt::LeftButton, Qt::LeftButton);
    uitest::mouse(viewWindow(), QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
    expectMouse(inputsAfter(before),
                {{MOUSE_LDOWN, 100, 100}, {MOUSE_LUP, 100, 100}, {MOUSE_LDOWN, 100, 100}, {MOUSE_LUP, 100, 100}});
}

TEST_F(InputTest, ThePointerLeavingThePictureSendsOneLeftRelease)
{
    QWidget* widget = ClientWidgetOfWindow(viewWindow());
    move({120, 90});
    const std::size_t before = host.inputs().size();
    QCursor::setPos(widget->mapToGlobal(QPoint(500, 500)));
    runLoopFor(350);   // several polls while the pointer stays outside
    expectMouse(inputsAfter(before), {{MOUSE_LUP, 240, 180}});
    // Until the pointer is over the picture again, a click has nothing to map with.
    uitest::click(viewWindow(), {120, 90});
    EXPECT_EQ(inputsAfter(before).size(), 1u);
}

TEST_F(InputTest, AWheelTurnTowardTheUserTravelsAsANegativeDelta)
{
    move({100, 50});
    const std::size_t before = host.inputs().size();
    uitest::wheel(viewWindow(), {100, 50}, -120);
    const std::vector<MessageHeader> sent = inputsAfter(before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mouseAction, MOUSE_WHEEL);
    EXPECT_EQ(static_cast<std::uint32_t>(sent[0].wheelDelta), 0xFFFFFF88u);
    EXPECT_EQ(sent[0].mouseX, 200);
    EXPECT_EQ(sent[0].mouseY, 100);
}

TEST_F(InputTest, KeysGoToTheHostWithTheTargetsHandleEvenWhenItIs0AndNeverToTheViewer)
{
    QWidget* widget = ClientWidgetOfWindow(viewWindow());
    for (std::uint32_t handle : {0x10u, 0u}) {
        SCOPED_TRACE(handle);
        com().target.handle = handle;
        const std::size_t before = host.inputs().size();
        // Enter would end the main window if it reached it.
        uitest::key(widget, QEvent::KeyPress, Qt::Key_Return, 36, 0xFF0D);
        uitest::key(widget, QEvent::KeyRelease, Qt::Key_Return, 36, 0xFF0D);
        const std::vector<MessageHeader> sent = inputsAfter(before);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].hwnd, handle);
        EXPECT_EQ(sent[0].keyMessage, KEYMSG_KEYDOWN);
        EXPECT_EQ(sent[0].keyWParam, 0x0Du);
        EXPECT_EQ(sent[0].keyLParam & 0x00FF0000u, 0x1Cu << 16);   // scan code of Enter
        EXPECT_EQ(sent[0].mouseAction, MOUSE_NONE);
        EXPECT_EQ(sent[1].keyMessage, KEYMSG_KEYUP);
        EXPECT_TRUE(main->IsWindowVisible());
    }
}

TEST_F(InputTest, EveryFocusLossAsksTheHostToReleaseItsKeys)
{
    const std::size_t before = host.inputs().size();
    view().SendMessage(WM_SETFOCUS);
    view().SendMessage(WM_SETFOCUS);
    EXPECT_EQ(com().viewHasFocus, 1);
    view().SendMessage(WM_KILLFOCUS);
    view().SendMessage(WM_KILLFOCUS);
    EXPECT_EQ(com().viewHasFocus, 0);
    const std::vector<MessageHeader> sent = inputsAfter(before);
    ASSERT_EQ(sent.size(), 2u);
    for (const MessageHeader& m : sent) {
        EXPECT_EQ(m.command, CMD_RELEASE_KEYS);
        EXPECT_EQ(m.hwnd, 0u);
    }
}

TEST_F(InputTest, PointerMovesGoOncePerPictureJustAheadOfTheNextRequest)
{
    const std::size_t inputsBefore = host.inputs().size();
    for (int x : {10, 20, 30})
        move({x, x});
    EXPECT_EQ(inputsAfter(inputsBefore).size(), 0u);

    const std::size_t requests = host.imageRequests().size();
    const MessageHeader request = host.imageRequests().back();
    host.send(ScriptedHost::statusReply(request, IMAGE_OK, 1));
    nextRequest(requests);
    // The move travels right before the request it goes with.
    ASSERT_GE(host.received.size(), 2u);
    const MessageHeader moved = headerOf(host.received[host.received.size() - 2]);
    EXPECT_EQ(moved.mouseAction, MOUSE_MOVE);
    EXPECT_EQ(moved.mouseX, 60);
    EXPECT_EQ(moved.mouseY, 60);
    EXPECT_EQ(headerOf(host.received.back()).command, CMD_GET_IMAGE);

    // A pointer that stays put sends nothing with the next picture.
    host.send(ScriptedHost::statusReply(host.imageRequests().back(), IMAGE_OK, 1));
    nextRequest(requests + 1);
    EXPECT_EQ(inputsAfter(inputsBefore).size(), 1u);
}

TEST_F(InputTest, NothingIsSentOnceTheConnectionIsClosed)
{
    move({100, 50});
    pressConnect();
    ASSERT_TRUE(runLoopUntil([&] { return host.closed(); }));
    const std::size_t before = host.received.size();
    com().notifyLButtonDown(100, 50);
    com().notifyKeyEvent(WM_KEYDOWN, 0x41, 0x1E0001);
    com().notifyFocus(0);
    EXPECT_EQ(host.received.size(), before);
}
