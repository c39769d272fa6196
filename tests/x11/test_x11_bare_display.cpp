// A display without a window manager (1280 x 1024, one terminal titled hv-terminal): the
// window list falls back to the root's children, the manager's properties are not trusted
// when no manager is alive to keep them, and titles are read in the encodings their
// property types name.
#include "Hostara/WindowEnumeration.h"
#include "platform/desktop/SystemMetrics.h"
#include "platform/desktop/WindowQueries.h"
#include "tests/x11/X11Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

using namespace plat;

namespace {

class X11BareDisplay : public testing::Test {
protected:
    void SetUp() override
    {
        display = hvtest::bareSessionDisplay();
        ASSERT_FALSE(display.empty()) << "no bare X session: run under CTest (fixture hv_x11_bare)";
        backend = std::make_unique<hvtest::DisplayBackend>(display);
        ASSERT_TRUE(backend->opened()) << "cannot reach " << display;
        terminal = hvtest::findWindowTitled(u"hv-terminal");
        ASSERT_NE(terminal, nullptr);
    }

    std::string xprop(const std::string& arguments)
    {
        return hvtest::runOnDisplay(display, "LANG=C.UTF-8 xprop " + arguments + " 2>&1");
    }

    std::string onTerminal() const
    {
        char id[32];
        std::snprintf(id, sizeof id, "-id 0x%x ", valueFromHandle(terminal));
        return id;
    }

    std::u16string titleOf(HWND hwnd)
    {
        char16_t text[256];
        const int n = desk::GetWindowTextW(hwnd, text, 256);
        return std::u16string(text, static_cast<std::size_t>(n));
    }

    std::string display;
    std::unique_ptr<hvtest::DisplayBackend> backend;
    HWND terminal = nullptr;
};

} // namespace

TEST_F(X11BareDisplay, TheShownChildrenOfTheRootAreListed)
{
    std::vector<hv::RemoteWindowEntry> table;
    hv::hostara::refreshWindowEntries(table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].title, u"DESKTOP");
    EXPECT_EQ(table[0].rect, (RECT{0, 0, 1280, 1024}));
    EXPECT_EQ(table[1].title, u"hv-terminal");
    EXPECT_EQ(table[1].programName, u"XTERM");

    // Without a frame the rectangle is the window's own, border included (xwininfo gives the
    // outer corner and the size inside the border).
    const std::string info = hvtest::runOnDisplay(display, "xwininfo " + onTerminal());
    const auto number = [&](const char* label) {
        std::smatch m;
        return std::regex_search(info, m, std::regex(std::string(label) + ":\\s+(-?\\d+)")) ? std::stoi(m[1].str()) : -1;
    };
    const int border = number("Border width");
    const int x = number("Absolute upper-left X");
    const int y = number("Absolute upper-left Y");
    EXPECT_EQ(table[1].rect, (RECT{x, y, x + number("Width") + 2 * border, y + number("Height") + 2 * border}));
    EXPECT_EQ(desk::GetForegroundWindow() == nullptr || desk::GetForegroundWindow() == terminal, true);
}

TEST_F(X11BareDisplay, PropertiesOfAManagerThatIsGoneAreNotTrusted)
{
    // What a manager that died leaves on the root: a check window that no longer exists, a
    // client list of windows that are gone, an active window and a small work area.
    xprop("-root -f _NET_SUPPORTING_WM_CHECK 32x -set _NET_SUPPORTING_WM_CHECK 0x3fff001");
    xprop("-root -f _NET_CLIENT_LIST_STACKING 32x -set _NET_CLIENT_LIST_STACKING 0x3fff002");
    xprop("-root -f _NET_CLIENT_LIST 32x -set _NET_CLIENT_LIST 0x3fff002");
    xprop("-root -f _NET_ACTIVE_WINDOW 32x -set _NET_ACTIVE_WINDOW 0x3fff002");
    xprop("-root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 0, 100, 100'");

    std::vector<hv::RemoteWindowEntry> table;
    hv::hostara::refreshWindowEntries(table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].handle, valueFromHandle(terminal));
    RECT work{};
    desk::SystemParametersInfoW(desk::SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(work, (RECT{0, 0, 1280, 1024}));
    EXPECT_NE(desk::GetForegroundWindow(), handleFromValue(0x3fff002));

    for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST",
                             "_NET_ACTIVE_WINDOW", "_NET_WORKAREA"})
        xprop(std::string("-root -remove ") + name);
}

TEST_F(X11BareDisplay, TitlesAreReadInTheEncodingsTheirTypesName)
{
    EXPECT_EQ(titleOf(terminal), u"hv-terminal");   // WM_NAME as STRING

    // Compound text as the X library writes it: Japanese in JIS X 0208 (which we do not
    // read), then Latin-1.
    xprop(onTerminal() + "-f WM_NAME 8t -set WM_NAME '日本 é'");
    ASSERT_NE(xprop(onTerminal() + "WM_NAME").find("COMPOUND_TEXT"), std::string::npos);
    EXPECT_EQ(titleOf(terminal), u"\uFFFD\uFFFD \u00e9");

    // _NET_WM_VISIBLE_NAME before WM_NAME, _NET_WM_NAME before both.
    xprop(onTerminal() + "-f _NET_WM_VISIBLE_NAME 8u -set _NET_WM_VISIBLE_NAME 'visible ✓'");
    EXPECT_EQ(titleOf(terminal), u"visible \u2713");
    xprop(onTerminal() + "-f _NET_WM_NAME 8u -set _NET_WM_NAME 'Grüße 🙂'");
    EXPECT_EQ(titleOf(terminal), u"Grüße \U0001F642");

    xprop(onTerminal() + "-remove _NET_WM_NAME");
    xprop(onTerminal() + "-remove _NET_WM_VISIBLE_NAME");
    xprop(onTerminal() + "-f WM_NAME 8s -set WM_NAME hv-terminal");
    EXPECT_EQ(titleOf(terminal), u"hv-terminal");
}
