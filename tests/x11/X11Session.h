// The virtual display the X tests run on (started by scripts/xsession.sh), and helpers that
// look at it with the display's own tools rather than with the code under test.
#pragma once

#include "platform/core/Types.h"
#include "platform/desktop/DesktopBackend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hvtest {

// The display ":N" of a session: the one that displayVariable names, else the one in the
// state file that sessionVariable names, else the one in stateFile; "" if none. The session
// with a window manager: HV_X11_DISPLAY, HV_X11_SESSION; the one without: HV_X11_BARE_DISPLAY,
// HV_X11_BARE_SESSION.
std::string sessionDisplay(const char* displayVariable, const char* sessionVariable, const char* stateFile);
std::string managedSessionDisplay();
std::string bareSessionDisplay();

// Runs a shell command with DISPLAY set to the session's; returns its standard output.
std::string runOnDisplay(const std::string& display, const std::string& command);

// The screen's pixels in area as the display's own tools read them: bytes R, G, B.
std::vector<std::uint8_t> screenRgb(const std::string& display, const plat::RECT& area);

// Delivers messages until done() holds or timeoutMs pass.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// Installs the X backend on a display for the life of this object.
class DisplayBackend {
public:
    explicit DisplayBackend(const std::string& display);
    ~DisplayBackend();
    bool opened() const { return opened_; }

private:
    bool opened_ = false;
    std::unique_ptr<plat::desk::DesktopBackend> previous_;
};

// A display of the test's own (Xvfb with the extensions the backend uses, no window
// manager), for tests that change its screen or end it. It is ended, if still running, when
// the object goes.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::string& size = "1280x1024x24");
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    bool started() const { return !name_.empty(); }
    const std::string& name() const { return name_; }   // ":N"
    // Ends the display at once, as a crash of the display would.
    void kill();

private:
    int pid_ = -1;
    std::string name_;
};

// The window whose title is title (nullptr when there is none).
plat::HWND findWindowTitled(const std::u16string& title);

// Installs the X backend on the session's display for each test.
class X11Test : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    plat::RECT rectOf(plat::HWND hwnd);
    // Makes hwnd the active window and waits until it is.
    void activate(plat::HWND hwnd);
    // Moves hwnd's outer rectangle to (x, y), keeping its size.
    void moveTo(plat::HWND hwnd, int x, int y);

    std::string display;
    plat::HWND term1 = nullptr;   // "hv-term-1", at (40, 60)
    plat::HWND term2 = nullptr;   // "hv-term-2", at (300, 200), overlapping the first

private:
    std::unique_ptr<DisplayBackend> backend_;
};

// The virtual key that types c on a US keyboard, and whether Shift goes with it; vk 0 for a
// character these tests do not type.
struct TypedKey {
    std::uint32_t vk = 0;
    bool shift = false;
};
TypedKey usKeyOf(char c);
// The whole file, or nothing when it cannot be read.
std::string readFile(const std::filesystem::path& path);

} // namespace hvtest
