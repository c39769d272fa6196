// Input on a display set up as real desktops are and the other X tests' displays are not:
// two monitors with the primary one right of the other, a Japanese keyboard map, Num Lock on,
// and a key held past the display's repeat delay. The display (3840 x 1080, one terminal
// titled hv-terminal, no window manager) belongs to these tests, and each leaves it as it
// found it. What arrives is read by the terminal itself or by a window of the test's own.
#include "Hostara/KeyInjection.h"
#include "Hostara/MouseInjection.h"
#include "common/wire/MessageHeader.h"
#include "platform/core/VirtualKeys.h"
#include "platform/desktop/SystemMetrics.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/WindowQueries.h"
#include "tests/support/EventLoop.h"
#include "tests/x11/X11Session.h"
#include "tests/x11/XcbReply.h"

#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xcbext.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

using namespace plat;
using hvtest::readFile;
using hvtest::Reply;
using hvtest::runLoopFor;
using hvtest::waitFor;

namespace {

std::string inputSessionDisplay()
{
    return hvtest::sessionDisplay("HV_X11_INPUT_DISPLAY", "HV_X11_INPUT_SESSION", HV_X11_INPUT_STATE);
}

// One key or button event a window of the probe received.
struct Received {
    std::uint8_t type;     // XCB_KEY_PRESS ... XCB_BUTTON_RELEASE
    std::uint8_t detail;   // keycode or button
    std::int16_t x;        // in the window
    std::int16_t y;
};

// The test's own connection to the display: a window that records the key and button events
// it receives, and the pointer, the keyboard's settings and the monitors as the display
// tells them.
class DisplayProbe {
public:
    explicit DisplayProbe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr))
    {
        if (connected())
            screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~DisplayProbe() { xcb_disconnect(c_); }
    bool connected() const { return !xcb_connection_has_error(c_); }

    // Opens a window over area, without a frame, and gives it the keyboard focus.
    void openWindow(const RECT& area)
    {
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen_->white_pixel,
                                        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                            XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, static_cast<std::int16_t>(area.left),
                          static_cast<std::int16_t>(area.top), static_cast<std::uint16_t>(area.right - area.left),
                          static_cast<std::uint16_t>(area.bottom - area.top), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
        collectUntil([&] { return mapped_; }, 2000);
        focus();
    }
    void focus()
    {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        sync();
    }
    HWND window() const { return handleFromValue(window_); }

    // Records what arrives until done() holds or timeoutMs pass; false on the timeout.
    template <typename Done>
    bool collectUntil(Done done, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                record(event);
                std::free(event);
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void collectFor(int ms)
    {
        collectUntil([] { return false; }, ms);
    }
    const std::vector<Received>& received() const { return received_; }
    std::size_t count(std::uint8_t type, std::uint8_t detail) const
    {
        return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(), [&](const Received& r) {
            return r.type == type && r.detail == detail;
        }));
    }
    void forget() { received_.clear(); }

    POINT pointer()
    {
        Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr));
        return reply ? POINT{reply->root_x, reply->root_y} : POINT{-1, -1};
    }
    std::uint16_t modifiers()
    {
        Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr));
        return reply ? reply->mask : 0;
    }
    // Whether the display repeats the key, once it has handled what the backend asked for
    // (another connection) before: the answer is awaited for a moment.
    bool keyRepeatsSoon(xcb_keycode_t keycode)
    {
        return collectUntil([&] { return keyRepeats(keycode); }, 500);
    }
    bool keyRepeats(xcb_keycode_t keycode)
    {
        Reply<xcb_get_keyboard_control_reply_t> reply(
            xcb_get_keyboard_control_reply(c_, xcb_get_keyboard_control(c_), nullptr));
        return reply && ((reply->auto_repeats[keycode / 8] >> (keycode % 8)) & 1);
    }
    // The keysym in column (0: plain, 1: shifted) of the keycode in the current mapping.
    std::uint32_t keysymOf(xcb_keycode_t keycode, int column)
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
        const std::uint32_t keysym = xcb_key_symbols_get_keysym(symbols, keycode, column);
        xcb_key_symbols_free(symbols);
        return keysym;
    }

    // Adds a monitor of the RandR extension to the screen, without outputs.
    bool setMonitor(const std::string& name, const RECT& area, bool primary)
    {
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
        xcb_randr_monitor_info_t info{};
        info.name = atom(name);
        info.primary = primary;
        info.x = static_cast<std::int16_t>(area.left);
        info.y = static_cast<std::int16_t>(area.top);
        info.width = static_cast<std::uint16_t>(area.right - area.left);
        info.height = static_cast<std::uint16_t>(area.bottom - area.top);
        info.width_in_millimeters = info.width / 4;
        info.height_in_millimeters = info.height / 4;
        // Sent by hand: the library's own call leaves the padding after the record unset.
        static const xcb_protocol_request_t request = {4, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        xcb_randr_set_monitor_request_t header{};
        header.window = screen_->root;
        iovec parts[6] = {};
        parts[2] = {&header, sizeof header};
        parts[4] = {&info, sizeof info};
        return check(xcb_void_cookie_t{xcb_send_request(c_, XCB_REQUEST_CHECKED, parts + 2, &request)});
    }
    void deleteMonitor(const std::string& name)
    {
        check(xcb_randr_delete_monitor_checked(c_, screen_->root, atom(name)));
    }

private:
    void record(xcb_generic_event_t* event)
    {
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_MAP_NOTIFY && reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window_)
            mapped_ = true;
        if (type >= XCB_KEY_PRESS && type <= XCB_BUTTON_RELEASE) {
            // Key and button events share one layout.
            const auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);
            if (e->event == window_)
                received_.push_back({type, e->detail, e->event_x, e->event_y});
        }
    }
    void sync()
    {
        Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    xcb_atom_t atom(const std::string& name)
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }
    bool check(xcb_void_cookie_t cookie)
    {
        xcb_generic_error_t* error = xcb_request_check(c_, cookie);
        std::free(error);
        return error == nullptr;
    }

    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    bool mapped_ = false;
    std::vector<Received> received_;
};

void sendKey(hv::hostara::HeldKeyList& held, std::uint32_t message, std::uint32_t vk)
{
    hv::MessageHeader m{};
    m.keyMessage = message;
    m.keyWParam = vk;
    hv::hostara::remoteKeyEvent(held, m);
}

void tapKey(hv::hostara::HeldKeyList& held, std::uint32_t vk)
{
    sendKey(held, hv::KEYMSG_KEYDOWN, vk);
    sendKey(held, hv::KEYMSG_KEYUP, vk);
}

// Types a shell line as the viewer sends it: by virtual key, with Shift around '>'. The keys
// used give the same characters on the US and the Japanese map.
void typeLine(hv::hostara::HeldKeyList& held, const std::string& text)
{
    for (char c : text) {
        const auto [vk, shift] = hvtest::usKeyOf(c);
        ASSERT_NE(vk, 0u) << "no key for " << c;
        if (shift)
            sendKey(held, hv::KEYMSG_KEYDOWN, VK_SHIFT);
        tapKey(held, vk);
        if (shift)
            sendKey(held, hv::KEYMSG_KEYUP, VK_SHIFT);
    }
}

constexpr std::uint16_t kNumLockModifier = XCB_MOD_MASK_2;   // where the US map puts Num Lock
constexpr std::uint32_t kNumLockKeysym = 0xff7f;

} // namespace

class X11InputDesktops : public testing::Test {
protected:
    void SetUp() override
    {
        display = inputSessionDisplay();
        ASSERT_FALSE(display.empty()) << "no input X session: run under CTest (fixture hv_x11) or set HV_X11_INPUT_DISPLAY";
        backend = std::make_unique<hvtest::DisplayBackend>(display);
        ASSERT_TRUE(backend->opened()) << "cannot reach " << display;
        probe = std::make_unique<DisplayProbe>(display);
        ASSERT_TRUE(probe->connected());
        terminal = hvtest::findWindowTitled(u"hv-terminal");
        ASSERT_NE(terminal, nullptr);
        folder = std::filesystem::temp_directory_path() / ("hv-x11-input-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }

    // Leaves the display as the session started it.
    void TearDown() override
    {
        hv::hostara::freeHeldKeys(held);
        backend.reset();
        if (probe) {
            probe->deleteMonitor("hv-left");
            probe->deleteMonitor("hv-right");
            setNumLock(false);
        }
        if (mapChanged)
            hvtest::runOnDisplay(display, "setxkbmap -layout us");
        probe.reset();
        std::filesystem::remove_all(folder);
    }

    bool numLockIsOn() { return (probe->modifiers() & kNumLockModifier) != 0; }
    void setNumLock(bool on)
    {
        if (numLockIsOn() != on)
            hvtest::runOnDisplay(display, "xdotool key Num_Lock");
    }
    void setKeyboardLayout(const std::string& layout)
    {
        mapChanged = true;
        hvtest::runOnDisplay(display, "setxkbmap -layout " + layout);
    }

    // Types a command line into the terminal (after Ctrl+C, which drops whatever an earlier
    // line left unfinished) and returns what it wrote into the file named name.
    std::string typedIntoFile(const std::string& name, const std::function<void(const std::filesystem::path&)>& typeCommand)
    {
        const std::filesystem::path file = folder / name;
        desk::SetForegroundWindow(terminal);
        sendKey(held, hv::KEYMSG_KEYDOWN, VK_CONTROL);
        tapKey(held, 'C');
        sendKey(held, hv::KEYMSG_KEYUP, VK_CONTROL);
        runLoopFor(100);
        typeCommand(file);
        waitFor([&] { return !readFile(file).empty(); }, 3000);
        runLoopFor(100);
        return readFile(file);
    }

    std::string display;
    std::unique_ptr<hvtest::DisplayBackend> backend;
    std::unique_ptr<DisplayProbe> probe;
    HWND terminal = nullptr;
    std::filesystem::path folder;
    hv::hostara::HeldKeyList held;
    bool mapChanged = false;
};

// The primary monitor sits right of the other: a click on a window on it is delivered where
// it was asked.
TEST_F(X11InputDesktops, AClickOnAPrimaryMonitorRightOfAnotherLandsWhereAsked)
{
    ASSERT_TRUE(probe->setMonitor("hv-left", RECT{0, 0, 1920, 1080}, false));
    ASSERT_TRUE(probe->setMonitor("hv-right", RECT{1920, 0, 3840, 1080}, true));
    const RECT primary = desk::PrimaryMonitorRect();
    probe->openWindow(RECT{2400, 300, 2700, 500});
    desk::SetCursorPos(10, 10);

    hv::MessageHeader click{};
    click.hwnd = valueFromHandle(probe->window());
    click.mouseX = 50;
    click.mouseY = 40;
    hv::hostara::remoteLeftDown(click);
    probe->collectUntil([&] { return probe->received().size() >= 1; }, 2000);
    const POINT pressedAt = probe->pointer();
    hv::hostara::remoteLeftUp(click);
    probe->collectUntil([&] { return probe->received().size() >= 2; }, 2000);
    const POINT releasedAt = probe->pointer();

    EXPECT_EQ(primary, (RECT{1920, 0, 3840, 1080}));
    EXPECT_EQ(pressedAt, (POINT{2450, 340}));
    EXPECT_EQ(releasedAt, (POINT{2450, 340}));
    ASSERT_EQ(probe->received().size(), 2u);
    for (const Received& r : probe->received()) {
        EXPECT_EQ(r.detail, 1);
        EXPECT_EQ(r.x, 50);
        EXPECT_EQ(r.y, 40);
    }
    EXPECT_EQ(probe->received()[0].type, XCB_BUTTON_PRESS);
    EXPECT_EQ(probe->received()[1].type, XCB_BUTTON_RELEASE);
}

// The primary monitor sits right of the other: a click on the other monitor, through the
// desktop (whose picture spans both monitors) or on a window there, lands where it was asked
// rather than on the primary monitor's edge.
TEST_F(X11InputDesktops, AClickOnTheOtherMonitorLandsWhereAsked)
{
    ASSERT_TRUE(probe->setMonitor("hv-left", RECT{0, 0, 1920, 1080}, false));
    ASSERT_TRUE(probe->setMonitor("hv-right", RECT{1920, 0, 3840, 1080}, true));
    probe->openWindow(RECT{400, 300, 700, 500});
    const struct {
        const char* name;
        HWND target;
        std::int32_t x, y;
    } cases[] = {
        {"through the desktop", desk::GetDesktopWindow(), 450, 340},
        {"on the window", probe->window(), 50, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe->forget();
        desk::SetCursorPos(3000, 10);
        hv::MessageHeader click{};
        click.hwnd = valueFromHandle(c.target);
        click.mouseX = c.x;
        click.mouseY = c.y;
        hv::hostara::remoteLeftDown(click);
        probe->collectUntil([&] { return probe->received().size() >= 1; }, 2000);
        const POINT pressedAt = probe->pointer();
        hv::hostara::remoteLeftUp(click);
        probe->collectUntil([&] { return probe->received().size() >= 2; }, 2000);

        EXPECT_EQ(pressedAt, (POINT{450, 340}));
        ASSERT_EQ(probe->received().size(), 2u);
        EXPECT_EQ(probe->received()[0].type, XCB_BUTTON_PRESS);
        EXPECT_EQ(probe->received()[1].type, XCB_BUTTON_RELEASE);
        for (const Received& r : probe->received()) {
            EXPECT_EQ(r.detail, 1);
            EXPECT_EQ(r.x, 50);
            EXPECT_EQ(r.y, 40);
        }
    }
}

// The keypad's digits and decimal point type themselves with the host's Num Lock off and on.
TEST_F(X11InputDesktops, KeypadDigitsTypeDigitsWhateverTheNumLock)
{
    for (const bool numLock : {false, true}) {
        SCOPED_TRACE(numLock ? "Num Lock on" : "Num Lock off");
        setNumLock(numLock);
        ASSERT_EQ(numLockIsOn(), numLock);
        const std::string written = typedIntoFile(numLock ? "on.txt" : "off.txt", [&](const std::filesystem::path& file) {
            typeLine(held, "echo ");
            for (std::uint32_t digit = 0; digit < 10; ++digit)
                tapKey(held, VK_NUMPAD0 + digit);
            tapKey(held, VK_DECIMAL);
            typeLine(held, " > " + file.string() + "\n");
        });
        EXPECT_EQ(written, "0123456789.\n");
    }
}

// Keypad digits typed with Num Lock off take spare keycodes, given back a while after their
// release. Given back several at once, by the next key, they are gone from the map that key
// is looked up in: digits typed with Num Lock on go to the keypad's own keys, not to spare
// keycodes that no longer give them.
TEST_F(X11InputDesktops, KeysAfterSpareKeycodesAreGivenBackGoToTheKeysThatGiveThem)
{
    probe->openWindow(RECT{100, 100, 400, 300});
    const std::uint32_t digits[] = {VK_NUMPAD0 + 1, VK_NUMPAD0 + 2, VK_NUMPAD0 + 3};
    setNumLock(false);
    for (std::uint32_t vk : digits)
        tapKey(held, vk);
    // Past the spare keycodes' hold without turning the message loop, so that no timer gives
    // them back one by one: the next key gives them all back.
    probe->collectFor(500);
    setNumLock(true);
    ASSERT_TRUE(numLockIsOn());
    probe->forget();
    for (std::uint32_t vk : digits)
        tapKey(held, vk);

    // What the keys pressed give with Num Lock on; the Num Lock key's own press may still
    // come in, and is left out.
    const auto pressed = [&] {
        std::vector<std::uint32_t> keysyms;
        for (const Received& r : probe->received())
            if (r.type == XCB_KEY_PRESS && probe->keysymOf(r.detail, 0) != kNumLockKeysym)
                keysyms.push_back(probe->keysymOf(r.detail, 1));
        return keysyms;
    };
    probe->collectUntil([&] { return pressed().size() >= 3; }, 1000);
    const std::vector<std::uint32_t> keypadDigits{0xffb1, 0xffb2, 0xffb3};   // KP_1, KP_2, KP_3
    EXPECT_EQ(pressed(), keypadDigits);
}

// The host types by its own keyboard map, and follows the map when it changes: a viewer's
// punctuation keys and the Japanese keyboard's own keys arrive as the keys of that map.
TEST_F(X11InputDesktops, KeysFollowTheHostsKeyboardMap)
{
    probe->openWindow(RECT{100, 100, 400, 300});
    // The plain and shifted keysyms of the keys that went down.
    const auto keysymsOfKeyPressed = [&](std::uint8_t vk) {
        probe->forget();
        tapKey(held, vk);
        probe->collectUntil([&] { return probe->received().size() >= 2; }, 1000);
        std::vector<std::uint32_t> keysyms;
        for (const Received& r : probe->received())
            if (r.type == XCB_KEY_PRESS)
                keysyms.push_back(probe->keysymOf(r.detail, 0)), keysyms.push_back(probe->keysymOf(r.detail, 1));
        return keysyms;
    };
    const auto has = [](const std::vector<std::uint32_t>& keysyms, std::uint32_t keysym) {
        return std::find(keysyms.begin(), keysyms.end(), keysym) != keysyms.end();
    };
    const std::vector<std::uint32_t> usSemicolonKey{';', ':'};
    EXPECT_EQ(keysymsOfKeyPressed(VK_OEM_1), usSemicolonKey);   // the US map to begin with

    setKeyboardLayout("jp");
    const struct {
        std::uint8_t vk;
        std::uint32_t keysym;
    } japanese[] = {
        {VK_OEM_1, ':'},       {VK_OEM_7, '^'},        {VK_OEM_3, '@'},        {VK_CONVERT, 0xff23},
        {VK_NONCONVERT, 0xff22}, {VK_OEM_AUTO, 0xff2a}, {VK_OEM_COPY, 0xff27}, {VK_OEM_ATTN, 0xff30},
        {VK_KANJI, 0xff21},
        // Both give a backslash; Shift tells the yen key from the ro key.
        {VK_OEM_5, '|'},       {VK_OEM_102, '_'},
    };
    for (const auto& key : japanese) {
        SCOPED_TRACE(key.vk);
        const std::vector<std::uint32_t> keysyms = keysymsOfKeyPressed(key.vk);
        EXPECT_TRUE(has(keysyms, key.keysym)) << "no key press with keysym 0x" << std::hex << key.keysym;
    }
    // In the terminal: the characters of the Japanese keys.
    const std::string written = typedIntoFile("jp.txt", [&](const std::filesystem::path& file) {
        typeLine(held, "echo ");
        for (std::uint8_t vk : {VK_OEM_1, VK_OEM_7, VK_OEM_3})
            tapKey(held, vk);
        typeLine(held, " > " + file.string() + "\n");
    });
    EXPECT_EQ(written, ":^@\n");

    setKeyboardLayout("us");
    probe->focus();
    EXPECT_EQ(keysymsOfKeyPressed(VK_OEM_1), usSemicolonKey);
}

// A key held past the display's repeat delay arrives once: repeats come from the viewer
// alone. The key's auto-repeat comes back on its release, and when the backend closes.
TEST_F(X11InputDesktops, AKeyHeldPastTheRepeatDelayArrivesOnce)
{
    probe->openWindow(RECT{100, 100, 400, 300});
    tapKey(held, 'A');
    ASSERT_TRUE(probe->collectUntil([&] { return !probe->received().empty(); }, 1000));
    const std::uint8_t keycode = probe->received().front().detail;
    ASSERT_TRUE(probe->keyRepeatsSoon(keycode));
    probe->collectFor(100);
    probe->forget();

    sendKey(held, hv::KEYMSG_KEYDOWN, 'A');
    probe->collectFor(1000);
    sendKey(held, hv::KEYMSG_KEYUP, 'A');
    probe->collectFor(200);
    EXPECT_EQ(probe->count(XCB_KEY_PRESS, keycode), 1u);
    EXPECT_EQ(probe->count(XCB_KEY_RELEASE, keycode), 1u);
    EXPECT_TRUE(probe->keyRepeatsSoon(keycode));

    probe->forget();
    sendKey(held, hv::KEYMSG_KEYDOWN, 'A');
    held.clear();          // the backend, not the controller, releases it
    backend.reset();
    probe->collectFor(200);
    EXPECT_EQ(probe->count(XCB_KEY_RELEASE, keycode), 1u);
    EXPECT_TRUE(probe->keyRepeatsSoon(keycode));
}
