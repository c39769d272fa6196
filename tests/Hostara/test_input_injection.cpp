// Work-area moves and the mouse and key records the host injects, on the simulated desktop
// (a 1024 x 768 screen whose work area ends at the task bar, y = 728).
#include "Hostara/KeyInjection.h"
#include "Hostara/MouseInjection.h"
#include "Hostara/WorkAreaMove.h"
#include "common/wire/MessageHeader.h"
#include "platform/core/VirtualKeys.h"
#include "platform/desktop/SendInput.h"
#include "platform/desktop/SimDesktop.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

using namespace plat;
using hv::MessageHeader;

namespace plat {
// Points in failure messages.
static void PrintTo(const POINT& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ")";
}
} // namespace plat

namespace {

class Injection : public testing::Test {
protected:
    Injection()
    {
        sim->setMonitors({RECT{0, 0, 1024, 768}});
        sim->setWorkArea(RECT{0, 0, 1024, 728});
        desk::SimWindow w;
        w.title = u"target";
        w.rect = RECT{100, 50, 500, 350};
        w.frame = RECT{4, 24, 4, 4};   // client area (104, 74) - (496, 346)
        target = sim->addWindow(w);
        // The host keeps one list of held buttons: none is left from an earlier test.
        hv::hostara::releaseHeldButtons();
        sim->clearRecords();
    }

    static MessageHeader message(HWND hwnd, std::int32_t x = 0, std::int32_t y = 0)
    {
        MessageHeader m{};
        m.hwnd = valueFromHandle(hwnd);
        m.mouseX = x;
        m.mouseY = y;
        return m;
    }

    std::string handleText(HWND hwnd) const
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", valueFromHandle(hwnd));
        return text;
    }

    desk::ScopedSimDesktop sim;
    HWND target;
};

// The mouse record fields that matter, for comparison.
struct MouseRecord {
    LONG dx, dy;
    std::int32_t data;
    DWORD flags;
    friend bool operator==(const MouseRecord&, const MouseRecord&) = default;
    friend std::ostream& operator<<(std::ostream& os, const MouseRecord& r)
    {
        return os << "{" << r.dx << ", " << r.dy << ", " << r.data << ", 0x" << std::hex << r.flags << std::dec << "}";
    }
};

std::vector<MouseRecord> mouseRecords(const desk::SimDesktop& sim)
{
    std::vector<MouseRecord> records;
    for (const desk::INPUT& in : sim.inputs()) {
        EXPECT_EQ(in.type, desk::INPUT_MOUSE);
        EXPECT_EQ(in.mi.time, 0u);
        EXPECT_EQ(in.mi.dwExtraInfo, 0u);
        records.push_back({in.mi.dx, in.mi.dy, static_cast<std::int32_t>(in.mi.mouseData), in.mi.dwFlags});
    }
    return records;
}

} // namespace

TEST_F(Injection, WorkAreaMoveKeepsTheSizeAndLetsRightAndBottomWin)
{
    const struct {
        const char* name;
        RECT rect;
        const char* expectedMove;   // nullptr: no move
    } cases[] = {
        {"inside", RECT{100, 100, 500, 400}, nullptr},
        {"over the task bar", RECT{100, 600, 500, 800}, "100, 528, 400, 200"},
        {"left of the screen", RECT{-100, 50, 200, 250}, "0, 50, 300, 200"},
        {"above and right", RECT{900, -30, 1100, 70}, "824, 0, 200, 100"},
        {"larger than the work area", RECT{-50, -20, 1174, 828}, "-200, -120, 1224, 848"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->window(target)->rect = c.rect;
        sim->clearRecords();
        hv::hostara::moveTargetIntoWorkArea(message(target));
        if (c.expectedMove)
            EXPECT_EQ(sim->calls(), (std::vector<std::string>{"MoveWindow(" + handleText(target) + ", " + c.expectedMove + ", 1)"}));
        else
            EXPECT_TRUE(sim->calls().empty());
    }
    sim->clearRecords();
    hv::hostara::moveTargetIntoWorkArea(message(handleFromValue(0x0BADF00D)));   // no such window
    EXPECT_TRUE(sim->calls().empty());
}

// Absolute values span the whole desktop (the virtual-desk flag, 0x4000): on a single
// 1024 x 768 screen the centre is (32767, 32767).
TEST_F(Injection, CentreOfA1024By768ScreenNormalisesTo32767)
{
    hv::hostara::remoteLeftDown(message(desk::GetDesktopWindow(), 512, 384));
    EXPECT_EQ(mouseRecords(*sim), (std::vector<MouseRecord>{{32767, 32767, 0, 0xC003}}));
}

TEST_F(Injection, EachActionInjectsOneRecordWithItsFlagsAtTheWindowPoint)
{
    // (10, 40) in the window at (100, 50) is the screen point (110, 90), in the client area:
    // 110 * 65535 / 1024 = 7039, 90 * 65535 / 768 = 7679.
    MessageHeader m = message(target, 10, 40);
    m.wheelDelta = 240;
    const struct {
        void (*operation)(const MessageHeader&);
        MouseRecord expected;
    } cases[] = {
        {hv::hostara::remoteLeftDown, {7039, 7679, 0, 0xC003}},   {hv::hostara::remoteLeftUp, {7039, 7679, 0, 0xC005}},
        {hv::hostara::remoteRightDown, {7039, 7679, 0, 0xC009}},  {hv::hostara::remoteRightUp, {7039, 7679, 0, 0xC011}},
        {hv::hostara::remoteMouseWheel, {7039, 7679, 240, 0xC801}},
    };
    for (const auto& c : cases) {
        sim->clearRecords();
        c.operation(m);
        EXPECT_EQ(mouseRecords(*sim), (std::vector<MouseRecord>{c.expected}));
        EXPECT_EQ(sim->cursor(), (POINT{110, 90}));   // the record lands on the same pixel
    }
}

TEST_F(Injection, APressOnTheFrameIsRefusedButTheReleaseGoesThrough)
{
    const MessageHeader onCaption = message(target, 50, 10);   // screen (150, 60)
    hv::hostara::remoteLeftDown(onCaption);
    hv::hostara::remoteRightDown(message(target, 1, 100));               // left border
    EXPECT_TRUE(sim->inputs().empty());
    hv::hostara::remoteLeftUp(onCaption);
    // 150 * 65535 / 1024 = 9599, 60 * 65535 / 768 = 5119.
    EXPECT_EQ(mouseRecords(*sim), (std::vector<MouseRecord>{{9599, 5119, 0, 0xC005}}));
    EXPECT_EQ(sim->cursor(), (POINT{150, 60}));
}

TEST_F(Injection, WheelTowardTheUserKeepsItsSign)
{
    MessageHeader m = message(desk::GetDesktopWindow(), 0, 0);
    m.wheelDelta = -120;
    hv::hostara::remoteMouseWheel(m);
    EXPECT_EQ(mouseRecords(*sim), (std::vector<MouseRecord>{{0, 0, -120, 0xC801}}));
}

TEST_F(Injection, PointerMovesUseTheWindowPositionAndNeverSendInput)
{
    hv::hostara::remoteMouseMove(message(desk::GetDesktopWindow(), 100, 50));
    hv::hostara::remoteMouseMove(message(target, 10, 20));
    hv::hostara::remoteMouseMove(message(handleFromValue(0x0BADF00D), 10, 20));   // gone: nothing
    EXPECT_EQ(sim->cursorMoves(), (std::vector<POINT>{{100, 50}, {110, 70}}));
    EXPECT_TRUE(sim->inputs().empty());
}

// Points beyond the target are held to its rectangle instead of wrapping in the unsigned
// normalisation (which would turn x = -5 into a point near the right edge): the desktop's for
// the desktop, the window's for a window.
TEST_F(Injection, PointsAreHeldToTheTargetsRectangle)
{
    hv::hostara::remoteLeftUp(message(desk::GetDesktopWindow(), -5, 900));
    hv::hostara::remoteLeftUp(message(target, INT_MAX, INT_MIN));
    // 767 * 65535 / 768 = 65449; the window's corner (499, 50): 499 * 65535 / 1024 = 31935,
    // 50 * 65535 / 768 = 4266.
    EXPECT_EQ(mouseRecords(*sim), (std::vector<MouseRecord>{{0, 65449, 0, 0xC005}, {31935, 4266, 0, 0xC005}}));
    EXPECT_EQ(sim->cursor(), (POINT{499, 50}));
    hv::hostara::remoteMouseMove(message(target, INT_MAX, INT_MAX));
    EXPECT_EQ(sim->cursorMoves().back(), (POINT{1023, 767}));
}

// Two monitors side by side, the primary one left or right of the other: the desktop's points
// span both (as its picture and the pointer moves do), so a click on either monitor, through
// the desktop or on a window there, presses and releases where it was asked.
TEST_F(Injection, AClickOnEitherMonitorLandsWhereAsked)
{
    const RECT left{0, 0, 1024, 768};
    const RECT right{1024, 0, 2048, 768};
    const HWND desktop = desk::GetDesktopWindow();
    const struct {
        const char* name;
        std::vector<RECT> monitors;   // the primary first
        RECT window;
        HWND hwnd;
        POINT at;      // in the target
        POINT lands;   // on the desktop
    } cases[] = {
        {"desktop, right of the primary", {left, right}, RECT{100, 50, 500, 350}, desktop, {1500, 100}, {1500, 100}},
        {"desktop, far corner", {left, right}, RECT{100, 50, 500, 350}, desktop, {2047, 767}, {2047, 767}},
        {"desktop, left of the primary", {right, left}, RECT{100, 50, 500, 350}, desktop, {500, 100}, {500, 100}},
        {"window, right of the primary", {left, right}, RECT{1100, 50, 1500, 350}, target, {10, 40}, {1110, 90}},
        {"window, left of the primary", {right, left}, RECT{100, 50, 500, 350}, target, {10, 40}, {110, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->setMonitors(c.monitors);
        sim->window(target)->rect = c.window;
        sim->clearRecords();
        hv::hostara::remoteLeftDown(message(c.hwnd, c.at.x, c.at.y));
        ASSERT_EQ(sim->inputs().size(), 1u) << "the press was refused";
        EXPECT_EQ(sim->cursor(), c.lands);
        hv::hostara::remoteLeftUp(message(c.hwnd, c.at.x, c.at.y));
        EXPECT_EQ(sim->cursor(), c.lands);
    }
}

// The wheel turns over the target only: a point beyond it (the grey strip around the
// viewer's picture) is held to the window's edge, or to the desktop's for the desktop, so no
// neighbouring window scrolls and the pointer stays on the target.
TEST_F(Injection, TheWheelTurnsOverTheTargetOnly)
{
    sim->setMonitors({RECT{0, 0, 1024, 768}, RECT{1024, 0, 2048, 768}});
    const struct {
        HWND hwnd;
        POINT at;
        POINT lands;
    } cases[] = {
        {target, {-30, 500}, {100, 349}},   // left of and below the window at (100, 50) - (500, 350)
        {target, {600, 10}, {499, 60}},     // right of it
        {target, {200, 100}, {300, 150}},   // on it
        {desk::GetDesktopWindow(), {1500, 900}, {1500, 767}},
    };
    for (const auto& c : cases) {
        MessageHeader m = message(c.hwnd, c.at.x, c.at.y);
        m.wheelDelta = 120;
        sim->clearRecords();
        hv::hostara::remoteMouseWheel(m);
        ASSERT_EQ(sim->inputs().size(), 1u);
        EXPECT_EQ(sim->cursor(), c.lands) << c.at.x << ", " << c.at.y;
    }
}

// The buttons the viewer holds down are let up, where the pointer is, by releaseHeldButtons:
// each once, only those whose press was injected, and not those the viewer released itself.
TEST_F(Injection, HeldButtonsAreReleasedWhereThePointerIs)
{
    hv::hostara::remoteRightDown(message(target, 50, 10));   // on the caption: refused, not held
    hv::hostara::remoteLeftDown(message(target, 10, 40));
    hv::hostara::remoteLeftDown(message(target, 20, 40));     // held once
    hv::hostara::remoteRightDown(message(target, 30, 40));
    hv::hostara::remoteRightUp(message(target, 30, 40));
    hv::hostara::remoteRightDown(message(target, 30, 50));
    hv::hostara::remoteMouseMove(message(target, 200, 200));
    sim->clearRecords();
    hv::hostara::releaseHeldButtons();
    EXPECT_EQ(mouseRecords(*sim), (std::vector<MouseRecord>{{0, 0, 0, 0x0004}, {0, 0, 0, 0x0010}}));
    EXPECT_EQ(sim->cursor(), (POINT{300, 250}));
    hv::hostara::releaseHeldButtons();
    EXPECT_EQ(sim->inputs().size(), 2u);
}

// A release for a window that has gone cannot be aimed, but the held button still goes up.
TEST_F(Injection, AButtonHeldOnAWindowThatWentIsReleasedAllTheSame)
{
    hv::hostara::remoteLeftDown(message(target, 10, 40));
    sim->removeWindow(target);
    sim->clearRecords();
    hv::hostara::remoteLeftUp(message(target, 10, 40));
    EXPECT_EQ(mouseRecords(*sim), (std::vector<MouseRecord>{{0, 0, 0, 0x0004}}));
    hv::hostara::remoteLeftUp(message(target, 10, 40));   // not held any more: nothing
    hv::hostara::releaseHeldButtons();
    EXPECT_EQ(sim->inputs().size(), 1u);
}

namespace {

struct KeyRecord {
    WORD vk;
    WORD scan;
    DWORD flags;
    friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
    friend std::ostream& operator<<(std::ostream& os, const KeyRecord& r)
    {
        return os << "{0x" << std::hex << r.vk << ", 0x" << r.scan << ", " << r.flags << std::dec << "}";
    }
};

std::vector<KeyRecord> keyRecords(const desk::SimDesktop& sim)
{
    std::vector<KeyRecord> records;
    for (const desk::INPUT& in : sim.inputs()) {
        EXPECT_EQ(in.type, desk::INPUT_KEYBOARD);
        EXPECT_EQ(in.ki.time, 0u);
        records.push_back({in.ki.wVk, in.ki.wScan, in.ki.dwFlags});
    }
    return records;
}

MessageHeader keyMessage(std::uint32_t message, std::uint32_t vk)
{
    MessageHeader m{};
    m.keyMessage = message;
    m.keyWParam = vk;
    m.keyLParam = 0x001E0001;
    return m;
}

} // namespace

TEST_F(Injection, RepeatedPressesAreHeldOnceAndOneReleaseClearsThem)
{
    hv::hostara::HeldKeyList held{{hv::KEYMSG_KEYDOWN, VK_SHIFT}};
    const hv::hostara::HeldKeyList before = held;
    for (int i = 0; i < 5; ++i)
        hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_KEYDOWN, 'A'));
    EXPECT_EQ(held, (hv::hostara::HeldKeyList{{hv::KEYMSG_KEYDOWN, VK_SHIFT}, {hv::KEYMSG_KEYDOWN, 'A'}}));
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_KEYUP, 'A'));
    EXPECT_EQ(held, before);

    std::vector<KeyRecord> expected(5, KeyRecord{'A', 0x1E, 0x1});
    expected.push_back({'A', 0x1E, 0x3});
    EXPECT_EQ(keyRecords(*sim), expected);
}

TEST_F(Injection, ReleasingAllKeysInjectsEachKeyUpOnce)
{
    hv::hostara::HeldKeyList held;
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_KEYDOWN, 'A'));
    sim->clearRecords();
    hv::hostara::freeHeldKeys(held);
    EXPECT_EQ(keyRecords(*sim), (std::vector<KeyRecord>{{'A', 0x1E, 0x3}}));
    EXPECT_TRUE(held.empty());
    hv::hostara::freeHeldKeys(held);
    EXPECT_EQ(sim->inputs().size(), 1u);
}

TEST_F(Injection, SystemPressesPairOnlyWithSystemReleases)
{
    // Alt+F: Alt goes down as a system key and comes up as a plain one, so it stays held.
    hv::hostara::HeldKeyList held;
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_SYSKEYDOWN, VK_MENU));
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_SYSKEYDOWN, 'F'));
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_SYSKEYUP, 'F'));
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_KEYUP, VK_MENU));
    EXPECT_EQ(held, (hv::hostara::HeldKeyList{{hv::KEYMSG_SYSKEYDOWN, VK_MENU}}));
    // The same key down as plain and as system key is two entries.
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_KEYDOWN, VK_MENU));
    EXPECT_EQ(held.size(), 2u);
    sim->clearRecords();
    hv::hostara::freeHeldKeys(held);
    EXPECT_EQ(keyRecords(*sim), (std::vector<KeyRecord>{{VK_MENU, 0x38, 0x3}, {VK_MENU, 0x38, 0x3}}));
}

TEST_F(Injection, OtherMessagesAndNonKeysInjectNothing)
{
    hv::hostara::HeldKeyList held;
    hv::hostara::remoteKeyEvent(held, keyMessage(0x0102, 'a'));               // WM_CHAR
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_KEYDOWN, 0));
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_KEYDOWN, 0xFF));
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_KEYDOWN, 0x10041));  // not a virtual-key code
    hv::hostara::remoteKeyEvent(held, keyMessage(hv::KEYMSG_KEYUP, 0x10041));
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(sim->inputs().empty());
}
