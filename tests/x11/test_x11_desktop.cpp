// The host's window table, capture and input on a real X display (see X11Session.h), checked
// against what the display's own tools and the terminals themselves show.
#include "Hostara/KeyInjection.h"
#include "Hostara/MouseInjection.h"
#include "Hostara/WindowCapture.h"
#include "Hostara/WindowEnumeration.h"
#include "common/wire/MessageHeader.h"
#include "platform/core/Rects.h"
#include "platform/core/VirtualKeys.h"
#include "platform/desktop/SendInput.h"
#include "platform/desktop/SystemMetrics.h"
#include "platform/desktop/WindowChanges.h"
#include "platform/desktop/DesktopMessages.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/WindowQueries.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/CImage.h"
#include "tests/support/EventLoop.h"
#include "tests/x11/X11Session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace plat;
using hvtest::readFile;
using hvtest::runLoopFor;
using hvtest::waitFor;

namespace {

class X11Desktop : public hvtest::X11Test {};

// The window's outer rectangle as xwininfo tells it: the geometry of the frame (the parent
// of the client window) the window manager put it in.
RECT frameRectByXwininfo(const std::string& display, HWND hwnd)
{
    char command[128];
    std::snprintf(command, sizeof command, "xwininfo -children -id 0x%x", valueFromHandle(hwnd));
    std::smatch match;
    const std::string tree = hvtest::runOnDisplay(display, command);
    if (!std::regex_search(tree, match, std::regex("Parent window id: (0x[0-9a-f]+)")))
        return RECT{};
    const std::string info = hvtest::runOnDisplay(display, "xwininfo -id " + match[1].str());
    const auto number = [&](const char* label) {
        std::smatch m;
        return std::regex_search(info, m, std::regex(std::string(label) + ":\\s+(-?\\d+)")) ? std::stoi(m[1].str()) : -1;
    };
    const int x = number("Absolute upper-left X");
    const int y = number("Absolute upper-left Y");
    return RECT{x, y, x + number("Width"), y + number("Height")};
}

// Pixels of a 32-bit surface against the screen's R, G, B bytes; the count of differences.
std::size_t countDifferences(const CImage& surface, const std::vector<std::uint8_t>& rgb)
{
    const std::size_t count = static_cast<std::size_t>(surface.GetWidth()) * surface.GetHeight();
    std::vector<std::uint8_t> bgrx(count * 4);
    GetBitmapBits(static_cast<HBITMAP>(surface), static_cast<LONG>(bgrx.size()), bgrx.data());
    if (rgb.size() != count * 3)
        return count;
    std::size_t differences = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (bgrx[i * 4] != rgb[i * 3 + 2] || bgrx[i * 4 + 1] != rgb[i * 3 + 1] || bgrx[i * 4 + 2] != rgb[i * 3])
            ++differences;
    return differences;
}

std::vector<std::uint32_t> surfacePixels(const CImage& surface)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(surface.GetWidth()) * surface.GetHeight());
    GetBitmapBits(static_cast<HBITMAP>(surface), static_cast<LONG>(pixels.size() * 4), pixels.data());
    for (auto& p : pixels)
        p &= 0x00FFFFFF;
    return pixels;
}

// Types text as the viewer sends it: key-down and key-up messages by virtual key, with
// Shift around the characters that need it.
void typeText(hv::hostara::HeldKeyList& held, const std::string& text)
{
    const auto send = [&](std::uint32_t message, std::uint32_t vk) {
        hv::MessageHeader m{};
        m.keyMessage = message;
        m.keyWParam = vk;
        hv::hostara::remoteKeyEvent(held, m);
    };
    for (char c : text) {
        const auto [vk, shift] = hvtest::usKeyOf(c);
        ASSERT_NE(vk, 0u) << "no key for " << c;
        if (shift)
            send(hv::KEYMSG_KEYDOWN, VK_SHIFT);
        send(hv::KEYMSG_KEYDOWN, vk);
        send(hv::KEYMSG_KEYUP, vk);
        if (shift)
            send(hv::KEYMSG_KEYUP, VK_SHIFT);
    }
}

// A folder of this test run for files the terminals write.
std::filesystem::path scratchFolder()
{
    const auto folder = std::filesystem::temp_directory_path() / ("hv-x11-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

TEST_F(X11Desktop, WindowListHoldsTheDesktopFirstAndTheTerminals)
{
    std::vector<hv::RemoteWindowEntry> table;
    hv::hostara::refreshWindowEntries(table);
    ASSERT_GE(table.size(), 4u);
    EXPECT_EQ(table[0].handle, valueFromHandle(desk::GetDesktopWindow()));
    EXPECT_EQ(table[0].title, u"DESKTOP");
    EXPECT_EQ(table[0].rect, (RECT{0, 0, 1920, 1080}));

    const auto entryTitled = [&](const std::u16string& title) -> const hv::RemoteWindowEntry* {
        const auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.title == title; });
        return it == table.end() ? nullptr : &*it;
    };
    for (const auto& [title, hwnd] : {std::pair{std::u16string(u"hv-term-1"), term1}, std::pair{std::u16string(u"hv-term-2"), term2}}) {
        const hv::RemoteWindowEntry* entry = entryTitled(title);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->handle, valueFromHandle(hwnd));
        EXPECT_EQ(entry->programName, u"XTERM");
        EXPECT_EQ(entry->modulePath, u"/usr/bin/xterm");
        EXPECT_EQ(entry->rect, frameRectByXwininfo(display, hwnd));
    }
    const hv::RemoteWindowEntry* clock = entryTitled(u"hv-clock");
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->programName, u"XCLOCK");
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const auto& e) { return e.title == u"DESKTOP"; }), 1);
}

TEST_F(X11Desktop, ACoveredTerminalIsCapturedWithItsOwnPixels)
{
    activate(term2);   // the second terminal on top, and keeping the focus throughout
    const RECT home2 = rectOf(term2);
    moveTo(term2, 1100, 600);
    const RECT r1 = rectOf(term1);
    const std::vector<std::uint8_t> reference = hvtest::screenRgb(display, r1);   // term1 uncovered
    moveTo(term2, home2.left, home2.top);

    RECT overlap;
    const RECT r2 = rectOf(term2);
    ASSERT_TRUE(IntersectRect(&overlap, &r1, &r2));
    ASSERT_NE(hvtest::screenRgb(display, r1), reference) << "the first terminal should be covered now";

    CImage surface;
    ASSERT_TRUE(surface.Create(r1.right - r1.left, r1.bottom - r1.top, 32));
    RECT captured{};
    ASSERT_EQ(hv::hostara::captureWindow(term1, surface, captured), 1);
    EXPECT_EQ(captured, r1);
    EXPECT_EQ(countDifferences(surface, reference), 0u);
}

TEST_F(X11Desktop, APartlyOffScreenTerminalIsCapturedWhole)
{
    activate(term1);   // the focus stays away from the second terminal
    const RECT home = rectOf(term2);
    const int width = home.right - home.left;
    const int height = home.bottom - home.top;
    CImage onScreen;
    CImage partlyOff;
    ASSERT_TRUE(onScreen.Create(width, height, 32));
    ASSERT_TRUE(partlyOff.Create(width, height, 32));
    RECT captured{};
    ASSERT_EQ(hv::hostara::captureWindow(term2, onScreen, captured), 1);

    moveTo(term2, 1920 - width / 3, 1080 - height / 2);
    ASSERT_EQ(hv::hostara::captureWindow(term2, partlyOff, captured), 1);
    moveTo(term2, home.left, home.top);

    EXPECT_EQ(captured.right - captured.left, width);
    EXPECT_EQ(surfacePixels(partlyOff), surfacePixels(onScreen));
}

TEST_F(X11Desktop, TheDesktopCaptureEqualsTheRoot)
{
    const RECT screen{0, 0, 1920, 1080};
    CImage surface;
    ASSERT_TRUE(surface.Create(1920, 1080, 32));
    // The clock may tick between two readings: compare only when the screen held still.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::vector<std::uint8_t> before = hvtest::screenRgb(display, screen);
        RECT captured{};
        ASSERT_EQ(hv::hostara::captureDesktop(surface, captured), 1);
        const std::vector<std::uint8_t> after = hvtest::screenRgb(display, screen);
        if (before != after)
            continue;
        EXPECT_EQ(captured, screen);
        EXPECT_EQ(countDifferences(surface, before), 0u);
        return;
    }
    FAIL() << "the screen did not hold still";
}

TEST_F(X11Desktop, TypingIntoATerminalWritesTheFile)
{
    const std::filesystem::path folder = scratchFolder();
    const std::filesystem::path file = folder / "Out_1.txt";
    activate(term1);
    hv::hostara::HeldKeyList held;
    typeText(held, "echo typed-ok > " + file.string() + "\n");
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(waitFor([&] { return readFile(file) == "typed-ok\n"; })) << "file holds: " << readFile(file);
    std::filesystem::remove_all(folder);
}

TEST_F(X11Desktop, ACharacterTheKeyboardLacksIsTypedThroughASpareKey)
{
    const std::filesystem::path folder = scratchFolder();
    const std::filesystem::path file = folder / "sign.txt";
    activate(term1);
    hv::hostara::HeldKeyList held;
    typeText(held, "echo ");
    desk::INPUT key;
    key.type = desk::INPUT_KEYBOARD;
    // The section sign: no key of the US layout gives it. Then '@', which needs Shift.
    for (char16_t character : {u'\u00a7', u'@'}) {
        key.ki.wScan = character;
        key.ki.dwFlags = desk::KEYEVENTF_UNICODE;
        ASSERT_EQ(desk::SendInput(1, &key, sizeof key), 1u);
        key.ki.dwFlags = desk::KEYEVENTF_UNICODE | desk::KEYEVENTF_KEYUP;
        ASSERT_EQ(desk::SendInput(1, &key, sizeof key), 1u);
    }
    typeText(held, " > " + file.string() + "\n");
    // The terminal writes the sign in its own encoding: Latin-1 or UTF-8.
    EXPECT_TRUE(waitFor([&] { const std::string s = readFile(file); return s == "\xa7@\n" || s == "\xc2\xa7@\n"; }))
        << "file holds: " << readFile(file);
    // The spare key is given back a moment after the release.
    runLoopFor(500);
    EXPECT_EQ(hvtest::runOnDisplay(display, "xkbcomp -xkb $DISPLAY - 2>/dev/null | grep -c section"), "0\n");
    std::filesystem::remove_all(folder);
}

TEST_F(X11Desktop, AClickFocusesTheClickedTerminal)
{
    activate(term2);
    const RECT r1 = rectOf(term1);
    const RECT r2 = rectOf(term2);
    // A point of the first terminal's client area that the second does not cover.
    hv::MessageHeader click{};
    click.hwnd = valueFromHandle(term1);
    click.mouseX = 60;
    click.mouseY = 60;
    const POINT screenPoint{r1.left + 60, r1.top + 60};
    ASSERT_FALSE(screenPoint.x >= r2.left && screenPoint.x < r2.right && screenPoint.y >= r2.top && screenPoint.y < r2.bottom);

    hv::hostara::remoteLeftDown(click);
    hv::hostara::remoteLeftUp(click);
    EXPECT_TRUE(waitFor([&] { return desk::GetForegroundWindow() == term1; }));
}

TEST_F(X11Desktop, APressOnTheCaptionIsNotInjected)
{
    activate(term2);
    hv::MessageHeader onCaption{};
    onCaption.hwnd = valueFromHandle(term1);
    onCaption.mouseX = 60;
    onCaption.mouseY = 8;   // within the title bar, left of the second terminal
    ASSERT_EQ(desk::SendMessageW(term1, WM_NCHITTEST, 0, MAKELPARAM(rectOf(term1).left + 60, rectOf(term1).top + 8)), HTCAPTION);
    hv::hostara::remoteLeftDown(onCaption);
    hv::hostara::remoteLeftUp(onCaption);
    runLoopFor(300);
    EXPECT_EQ(desk::GetForegroundWindow(), term2);   // a press that reached the title bar would focus the first
}

TEST_F(X11Desktop, AMinimisedTerminalIsCapturedAndMinimisedAgain)
{
    activate(term1);
    const RECT normal = rectOf(term1);
    const int width = normal.right - normal.left;
    const int height = normal.bottom - normal.top;
    CImage shown;
    ASSERT_TRUE(shown.Create(width, height, 32));
    RECT captured{};
    ASSERT_EQ(hv::hostara::captureWindow(term1, shown, captured), 1);

    desk::ShowWindow(term1, SW_MINIMIZE);
    ASSERT_TRUE(waitFor([&] { return (desk::GetWindowLongW(term1, GWL_STYLE) & WS_MINIMIZE) != 0; }));
    EXPECT_FALSE(desk::IsWindowVisible(term1));

    CImage surface;
    ASSERT_TRUE(surface.Create(width, height, 32));
    ASSERT_EQ(hv::hostara::captureWindow(term1, surface, captured), 1);
    EXPECT_EQ(captured.right - captured.left, width);
    EXPECT_EQ(captured.bottom - captured.top, height);
    EXPECT_EQ(surfacePixels(surface), surfacePixels(shown));

    // Minimised again, in its place, without layering.
    EXPECT_TRUE(waitFor([&] { return (desk::GetWindowLongW(term1, GWL_STYLE) & WS_MINIMIZE) != 0; }));
    EXPECT_FALSE(desk::IsWindowVisible(term1));
    EXPECT_EQ(rectOf(term1), normal);
    EXPECT_FALSE(desk::GetWindowLongW(term1, GWL_EXSTYLE) & WS_EX_LAYERED);
    char command[96];
    std::snprintf(command, sizeof command, "xprop -id 0x%x _NET_WM_WINDOW_OPACITY", valueFromHandle(term1));
    EXPECT_NE(hvtest::runOnDisplay(display, command).find("not found"), std::string::npos);

    desk::ShowWindow(term1, SW_RESTORE);
    EXPECT_TRUE(desk::IsWindowVisible(term1));
    EXPECT_EQ(rectOf(term1), normal);
}

TEST_F(X11Desktop, ATerminalThatPrintsIsReportedChangedAndAnIdleOneIsNot)
{
    activate(term1);
    std::vector<HWND> woken;
    desk::SetWindowChangeListener([&](HWND hwnd) { woken.push_back(hwnd); });
    const desk::ChangeStamp first = desk::GetDesktopChangeStamp();
    EXPECT_TRUE(desk::WindowChangedSince(term1, first));   // the first question starts watching
    EXPECT_TRUE(desk::WindowChangedSince(term2, first));
    runLoopFor(400);

    const desk::ChangeStamp quiet = desk::GetDesktopChangeStamp();
    runLoopFor(300);
    EXPECT_FALSE(desk::WindowChangedSince(term1, quiet));
    EXPECT_FALSE(desk::WindowChangedSince(term2, quiet));

    woken.clear();
    const desk::ChangeStamp beforeTyping = desk::GetDesktopChangeStamp();
    hv::hostara::HeldKeyList held;
    typeText(held, "echo printed-line\n");
    EXPECT_TRUE(waitFor([&] { return std::count(woken.begin(), woken.end(), term1) > 0; }));
    runLoopFor(300);
    EXPECT_TRUE(desk::WindowChangedSince(term1, beforeTyping));
    EXPECT_FALSE(desk::WindowChangedSince(term2, beforeTyping));
    EXPECT_EQ(std::count(woken.begin(), woken.end(), term2), 0);
    desk::SetWindowChangeListener(nullptr);
}
