// The window, screen, process and input calls of the desktop room, on the simulated desktop.
#include "platform/core/Rects.h"
#include "platform/desktop/AbsolutePointer.h"
#include "platform/desktop/ProcessModules.h"
#include "platform/desktop/SendInput.h"
#include "platform/desktop/SimDesktop.h"
#include "platform/desktop/SystemMetrics.h"
#include "platform/desktop/DesktopMessages.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/WindowQueries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat;

namespace {

// Only the rectangle and title are set; every other window field keeps its default.
desk::SimWindow windowAt(RECT rect, std::u16string title = u"w")
{
    desk::SimWindow w;
    w.rect = rect;
    w.title = std::move(title);
    return w;
}

} // namespace

TEST(DesktopCalls, EnumWindowsReportsTopmostFirstAndStopsWhenAsked)
{
    // Each test builds its own simulated desktop through sim, which the desk:: calls below act on.
    desk::ScopedSimDesktop sim;
    const HWND bottom = sim->addWindow(windowAt({0, 0, 10, 10}));
    // The window added later is on top, so enumeration yields top and then bottom.
    const HWND top = sim->addWindow(windowAt({0, 0, 10, 10}));

    std::vector<HWND> seen;
    // A lambda without captures converts to the plain callback pointer; the vector's address
    // travels through LPARAM.
    const auto collect = [](HWND hwnd, LPARAM lParam) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
        return TRUE;
    };
    EXPECT_TRUE(desk::EnumWindows(collect, reinterpret_cast<LPARAM>(&seen)));
    EXPECT_EQ(seen, (std::vector<HWND>{top, bottom}));

    seen.clear();
    const auto first = [](HWND hwnd, LPARAM lParam) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
        return FALSE;
    };
    // A callback returning FALSE stops enumeration after the first window, and EnumWindows then
    // returns FALSE.
    EXPECT_FALSE(desk::EnumWindows(first, reinterpret_cast<LPARAM>(&seen)));
    EXPECT_EQ(seen.size(), 1u);
}

TEST(DesktopCalls, WindowTextIsCutToTheBufferWithoutSplittingAPair)
{
    desk::ScopedSimDesktop sim;
    // Six UTF-16 units: a, b, a surrogate pair of two units, c, d.
    const HWND hwnd = sim->addWindow(windowAt({0, 0, 10, 10}, u"ab\U0001F600cd"));   // a, b, pair, c, d
    char16_t buffer[8];

    // A buffer of 8 holds all 6 units plus the terminator; the count excludes the terminator.
    EXPECT_EQ(desk::GetWindowTextW(hwnd, buffer, 8), 6);
    EXPECT_EQ(std::u16string(buffer), u"ab\U0001F600cd");
    EXPECT_EQ(desk::GetWindowTextW(hwnd, buffer, 4), 2);   // room for three units: the pair would be cut
    EXPECT_EQ(std::u16string(buffer), u"ab");
    // A buffer of 1 has room only for the terminator, which is still written.
    EXPECT_EQ(desk::GetWindowTextW(hwnd, buffer, 1), 0);
    EXPECT_EQ(buffer[0], u'\0');
    // An unknown handle copies nothing; a zero-size buffer returns 0 without writing.
    EXPECT_EQ(desk::GetWindowTextW(handleFromValue(0x1234), buffer, 8), 0);
    EXPECT_EQ(desk::GetWindowTextW(hwnd, buffer, 0), 0);
}

TEST(DesktopCalls, HitTestNamesClientCaptionBordersAndCorners)
{
    desk::ScopedSimDesktop sim;
    desk::SimWindow w = windowAt({100, 100, 300, 200});
    w.frame = RECT{4, 24, 4, 4};   // client area (104, 124) - (296, 196)
    const HWND hwnd = sim->addWindow(w);
    const struct {
        int x, y;
        LRESULT expected;
    } cases[] = {
        {150, 150, HTCLIENT},    {104, 124, HTCLIENT},   {295, 195, HTCLIENT},
        {150, 110, HTCAPTION},   {104, 123, HTCAPTION},  {150, 101, HTTOP},
        {100, 100, HTTOPLEFT},   {299, 100, HTTOPRIGHT}, {101, 150, HTLEFT},
        {101, 110, HTLEFT},      {298, 150, HTRIGHT},    {150, 198, HTBOTTOM},
        {100, 199, HTBOTTOMLEFT}, {299, 199, HTBOTTOMRIGHT}, {300, 150, HTNOWHERE},
        {99, 150, HTNOWHERE},
    };
    // Left and top edges belong to the window and right and bottom do not, so x 300 and x 99 are
    // outside; a point in the left border is HTLEFT even at caption height, as at (101, 110).
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // MAKELPARAM packs x in the low word and y in the high word, the form WM_NCHITTEST takes.
        EXPECT_EQ(desk::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.expected);
    }
    // The desktop is client area everywhere; a window that is gone answers nothing.
    EXPECT_EQ(desk::SendMessageW(desk::GetDesktopWindow(), WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTCLIENT);
    sim->removeWindow(hwnd);
    // A removed window answers 0 rather than HTNOWHERE.
    EXPECT_EQ(desk::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(150, 150)), 0);
}

TEST(DesktopCalls, PackedPointsKeepTheirSign)
{
    // -5 is stored as a 16-bit word; GET_X_LPARAM sign-extends it back to -5.
    const LPARAM packed = MAKELPARAM(-5, 700);
    EXPECT_EQ(GET_X_LPARAM(packed), -5);
    EXPECT_EQ(GET_Y_LPARAM(packed), 700);
}

TEST(DesktopCalls, MonitorFromRectByOverlapAndFlags)
{
    desk::ScopedSimDesktop sim;
    sim->setMonitors({RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}});
    const RECT onSecond{2000, 10, 2100, 110};
    // It overlaps the primary monitor over 20 by 100 pixels and the second over 180 by 100, so the
    // larger overlap picks the second.
    const RECT mostlySecond{1900, 0, 2100, 100};
    const RECT nowhere{5000, 5000, 5100, 5100};
    // A zero-width rectangle overlaps no monitor.
    const RECT empty{10, 10, 10, 50};
    const RECT onPrimary{10, 10, 20, 20};

    const desk::HMONITOR primary = desk::MonitorFromRect(&onPrimary, desk::MONITOR_DEFAULTTONULL);
    ASSERT_NE(primary, nullptr);
    const desk::HMONITOR second = desk::MonitorFromRect(&onSecond, desk::MONITOR_DEFAULTTONULL);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(primary, second);
    EXPECT_EQ(desk::MonitorFromRect(&mostlySecond, desk::MONITOR_DEFAULTTONULL), second);
    EXPECT_EQ(desk::MonitorFromRect(&nowhere, desk::MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(desk::MonitorFromRect(&empty, desk::MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(desk::MonitorFromRect(&nowhere, desk::MONITOR_DEFAULTTOPRIMARY), primary);
    // The rectangle lies beyond the second monitor's right edge, nearer to it than to the primary.
    EXPECT_EQ(desk::MonitorFromRect(&nowhere, desk::MONITOR_DEFAULTTONEAREST), second);

    EXPECT_EQ(desk::PrimaryMonitorRect(), (RECT{0, 0, 1920, 1080}));
    RECT desktopRect;
    ASSERT_TRUE(desk::GetWindowRect(desk::GetDesktopWindow(), &desktopRect));
    // The desktop window spans the bounding box of both monitors: width 1920 + 1280 = 3200, height
    // the taller 1080.
    EXPECT_EQ(desktopRect, (RECT{0, 0, 3200, 1080}));
}

TEST(DesktopCalls, IntersectAndEqualRect)
{
    RECT out{1, 2, 3, 4};
    const RECT a{0, 0, 100, 100};
    const RECT b{50, 60, 150, 160};
    EXPECT_TRUE(IntersectRect(&out, &a, &b));
    EXPECT_EQ(out, (RECT{50, 60, 100, 100}));
    const RECT apart{200, 200, 300, 300};
    EXPECT_FALSE(IntersectRect(&out, &a, &apart));
    // With no overlap the output is zeroed, not left as it was.
    EXPECT_EQ(out, RECT{});
    const RECT touching{100, 0, 200, 100};
    // Rectangles that share only an edge do not intersect, because the right edge is exclusive.
    EXPECT_FALSE(IntersectRect(&out, &a, &touching));
    EXPECT_TRUE(EqualRect(&a, &a));
    EXPECT_FALSE(EqualRect(&a, &b));
}

TEST(DesktopCalls, WorkAreaComesFromTheDesktop)
{
    desk::ScopedSimDesktop sim;
    sim->setWorkArea(RECT{0, 30, 1024, 768});
    RECT work{};
    EXPECT_TRUE(desk::SystemParametersInfoW(desk::SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work, (RECT{0, 30, 1024, 768}));
    // An unknown action and a null buffer both fail.
    EXPECT_FALSE(desk::SystemParametersInfoW(0x1234, 0, &work, 0));
    EXPECT_FALSE(desk::SystemParametersInfoW(desk::SPI_GETWORKAREA, 0, nullptr, 0));
}

TEST(DesktopCalls, ProcessModulesGiveNameAndPathOfReadableProcessesOnly)
{
    desk::ScopedSimDesktop sim;
    sim->addProcess(77, desk::SimProcess{u"xterm", u"/usr/bin/xterm", true});
    sim->addProcess(78, desk::SimProcess{u"secret", u"/opt/secret", false});

    // Process 78 is marked unreadable and 79 does not exist: both give no handle.
    EXPECT_EQ(desk::OpenProcess(desk::PROCESS_QUERY_INFORMATION | desk::PROCESS_VM_READ, FALSE, 78), nullptr);
    EXPECT_EQ(desk::OpenProcess(desk::PROCESS_QUERY_INFORMATION | desk::PROCESS_VM_READ, FALSE, 79), nullptr);

    desk::HPROCESS process = desk::OpenProcess(desk::PROCESS_QUERY_INFORMATION | desk::PROCESS_VM_READ, FALSE, 77);
    ASSERT_NE(process, nullptr);
    desk::HMODULE modules[4] = {};
    DWORD needed = 0;
    ASSERT_TRUE(desk::EnumProcessModules(process, modules, sizeof modules, &needed));
    // The buffer size and needed are in bytes; one module's handle is reported.
    EXPECT_EQ(needed, sizeof(desk::HMODULE));
    char16_t text[32];
    EXPECT_EQ(desk::GetModuleBaseNameW(process, modules[0], text, 32), 5u);
    EXPECT_EQ(std::u16string(text), u"xterm");
    // 14 is the length of "/usr/bin/xterm", without the terminator.
    EXPECT_EQ(desk::GetModuleFileNameExW(process, modules[0], text, 32), 14u);
    EXPECT_EQ(std::u16string(text), u"/usr/bin/xterm");
    EXPECT_EQ(desk::GetModuleFileNameExW(process, modules[0], text, 5), 4u);   // cut to the buffer
    EXPECT_EQ(std::u16string(text), u"/usr");
    EXPECT_TRUE(desk::CloseHandle(process));
}

TEST(DesktopCalls, SendInputTakesWholeRecordsOfTheRightSize)
{
    desk::ScopedSimDesktop sim;
    desk::INPUT records[2];
    records[0].type = desk::INPUT_KEYBOARD;
    records[0].ki.wVk = 'A';
    records[1].type = desk::INPUT_MOUSE;
    records[1].mi.dwFlags = desk::MOUSEEVENTF_ABSOLUTE | desk::MOUSEEVENTF_MOVE;
    records[1].mi.dx = 65535;
    records[1].mi.dy = 0;
    // A record size one byte short rejects the whole call: 0 records taken, none stored.
    EXPECT_EQ(desk::SendInput(2, records, sizeof(desk::INPUT) - 1), 0u);
    EXPECT_TRUE(sim->inputs().empty());
    EXPECT_EQ(desk::SendInput(2, records, sizeof(desk::INPUT)), 2u);
    ASSERT_EQ(sim->inputs().size(), 2u);
    EXPECT_EQ(sim->inputs()[0].ki.wVk, 'A');
    // Full-scale x lands on the last pixel of a screen 1024 wide, pixel 1023.
    EXPECT_EQ(sim->cursor(), (POINT{1023, 0}));
}

TEST(DesktopCalls, SetCursorPosIsHeldToTheDesktop)
{
    desk::ScopedSimDesktop sim;
    // Out-of-range positions are clamped to (0, 767) and the call still succeeds.
    EXPECT_TRUE(desk::SetCursorPos(-50, 5000));
    EXPECT_TRUE(desk::SetCursorPos(100, 50));
    EXPECT_EQ(sim->cursorMoves(), (std::vector<POINT>{{0, 767}, {100, 50}}));
}

// Callers normalise with pixel * 65535 / extent; the backends map back with pixelFromAbsolute.
TEST(DesktopCalls, AbsoluteCoordinatesMapBackToTheSamePixel)
{
    for (int extent : {1, 2, 768, 1024, 1080, 1366, 1920, 2560, 7680, 32767}) {
        SCOPED_TRACE(extent);
        for (int pixel = 0; pixel < extent; ++pixel) {
            // Worked in 64 bits so the product is exact; with extent 1024, pixel 1 gives 65535 /
            // 1024 = 63, which must map back to 1.
            const auto absolute = static_cast<std::int32_t>(static_cast<std::uint64_t>(pixel) * 65535 / extent);
            ASSERT_EQ(desk::pixelFromAbsolute(absolute, extent), pixel);
        }
    }
    // Below 0 clamps to 0, above full scale to extent - 1, and a zero extent yields 0.
    EXPECT_EQ(desk::pixelFromAbsolute(-100, 1024), 0);
    EXPECT_EQ(desk::pixelFromAbsolute(70000, 1024), 1023);
    EXPECT_EQ(desk::pixelFromAbsolute(1000, 0), 0);
}

// Absolute values span the primary monitor, or with the virtual-desk flag every monitor.
TEST(DesktopCalls, AbsoluteCoordinatesSpanThePrimaryMonitorOrTheWholeDesktop)
{
    desk::ScopedSimDesktop sim;
    // The primary monitor is listed first and lies at x 1024, so without the flag 0,0 lands at
    // (1024, 0), while with it the span is the 2048 by 768 union starting at 0.
    sim->setMonitors({RECT{1024, 0, 2048, 768}, RECT{0, 0, 1024, 768}});
    const struct {
        DWORD extraFlags;
        LONG dx, dy;
        POINT lands;
    } cases[] = {
        {0, 0, 0, {1024, 0}},
        {0, 65535, 65535, {2047, 767}},
        {desk::MOUSEEVENTF_VIRTUALDESK, 0, 0, {0, 0}},
        {desk::MOUSEEVENTF_VIRTUALDESK, 15999, 8533, {500, 100}},   // 500 * 65535 / 2048, 100 * 65535 / 768
        {desk::MOUSEEVENTF_VIRTUALDESK, 65535, 65535, {2047, 767}},
    };
    for (const auto& c : cases) {
        desk::INPUT record;
        record.mi.dx = c.dx;
        record.mi.dy = c.dy;
        record.mi.dwFlags = desk::MOUSEEVENTF_ABSOLUTE | desk::MOUSEEVENTF_MOVE | c.extraFlags;
        EXPECT_EQ(desk::SendInput(1, &record, sizeof record), 1u);
        EXPECT_EQ(sim->cursor(), c.lands) << c.extraFlags << ": " << c.dx << ", " << c.dy;
    }
}

TEST(DesktopCalls, PlacementAndLayeringRoundTrip)
{
    desk::ScopedSimDesktop sim;
    const HWND hwnd = sim->addWindow(windowAt({10, 20, 310, 220}));

    desk::WINDOWPLACEMENT placement;
    ASSERT_TRUE(desk::GetWindowPlacement(hwnd, &placement));
    // A new window reports normal show state and its rectangle as the normal position.
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(placement.rcNormalPosition, (RECT{10, 20, 310, 220}));
    desk::WINDOWPLACEMENT wrongLength;
    wrongLength.length = 12;
    // A placement whose length field is 12 is rejected.
    EXPECT_FALSE(desk::GetWindowPlacement(hwnd, &wrongLength));

    // Minimised through the system command, the window keeps its rectangle but is not visible.
    desk::SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(desk::GetWindowLongW(hwnd, GWL_STYLE) & WS_MINIMIZE);
    EXPECT_FALSE(desk::IsWindowVisible(hwnd));
    ASSERT_TRUE(desk::GetWindowPlacement(hwnd, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    // ShowWindow returns whether the window was visible before, FALSE here, and makes it visible.
    EXPECT_FALSE(desk::ShowWindow(hwnd, SW_SHOWNORMAL));   // it was not visible
    EXPECT_TRUE(desk::IsWindowVisible(hwnd));

    // Layering needs the layered style; leaving the style drops the attributes.
    EXPECT_FALSE(desk::SetLayeredWindowAttributes(hwnd, 0, 0, desk::LWA_ALPHA));
    // SetWindowLongW returns the previous value, 0 before the layered style is set.
    EXPECT_EQ(desk::SetWindowLongW(hwnd, GWL_EXSTYLE, WS_EX_LAYERED), 0);
    EXPECT_TRUE(desk::SetLayeredWindowAttributes(hwnd, 0x123456, 40, desk::LWA_ALPHA));
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(desk::GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags));
    EXPECT_EQ(key, 0x123456u);
    EXPECT_EQ(alpha, 40);
    EXPECT_EQ(flags, desk::LWA_ALPHA);
    EXPECT_EQ(desk::SetWindowLongW(hwnd, GWL_EXSTYLE, 0), WS_EX_LAYERED);
    EXPECT_FALSE(desk::GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags));
    EXPECT_EQ(desk::SetWindowLongW(hwnd, GWL_STYLE, 0), 0);   // only the extended style can be set
}

TEST(DesktopCalls, ChangeTrackingAnswersTrueFirstThenFollowsChanges)
{
    desk::ScopedSimDesktop sim;
    const HWND a = sim->addWindow(windowAt({0, 0, 50, 50}));
    const HWND b = sim->addWindow(windowAt({60, 0, 110, 50}));
    std::vector<HWND> woken;
    desk::SetWindowChangeListener([&](HWND hwnd) { woken.push_back(hwnd); });

    // The first question about a window after a stamp answers TRUE; later ones answer TRUE only
    // after a change to that window.
    const desk::ChangeStamp start = desk::GetDesktopChangeStamp();
    EXPECT_TRUE(desk::WindowChangedSince(a, start));    // first question
    EXPECT_TRUE(desk::WindowChangedSince(desk::GetDesktopWindow(), start));
    EXPECT_FALSE(desk::WindowChangedSince(a, start));
    EXPECT_FALSE(desk::WindowChangedSince(desk::GetDesktopWindow(), start));

    // Touching b wakes the listener for b and then for the desktop window, and marks both changed.
    sim->touch(b);
    EXPECT_FALSE(desk::WindowChangedSince(a, start));
    EXPECT_TRUE(desk::WindowChangedSince(b, start));   // first question about b
    EXPECT_TRUE(desk::WindowChangedSince(desk::GetDesktopWindow(), start));
    EXPECT_EQ(woken, (std::vector<HWND>{b, desk::GetDesktopWindow()}));

    const desk::ChangeStamp later = desk::GetDesktopChangeStamp();
    EXPECT_FALSE(desk::WindowChangedSince(b, later));
    sim->touch(b);
    EXPECT_TRUE(desk::WindowChangedSince(b, later));
    // An unknown handle always answers TRUE.
    EXPECT_TRUE(desk::WindowChangedSince(handleFromValue(0x7777), later));   // no such window: cannot say
    // Clears the listener so the lambda holding a reference to woken is not called after the test
    // returns.
    desk::SetWindowChangeListener(nullptr);
}
