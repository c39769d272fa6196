// The clipboard on a display of the test's own: texts another program (xclip) copies reach the
// listener, and the texts we offer are what other programs paste, checked with xclip and with
// a bare XCB requestor that shows how they were sent.
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/X11Desktop.h"
#include "tests/support/EventLoop.h"
#include "tests/x11/X11Session.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <QString>

#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

using namespace plat;
using hvtest::runLoopFor;
using hvtest::waitFor;

namespace {

// About 2 MB of numbered lines with Japanese in them, so that a lost, doubled or reordered
// chunk shows.
std::string largeText()
{
    std::string text;
    char line[64];
    for (int i = 0; text.size() < (2u << 20); ++i) {
        std::snprintf(line, sizeof line, "%07d \xE3\x81\x82\xE3\x81\x84 line\n", i);   // "あい"
        text += line;
    }
    return text;
}

// What a requestor receives for one target: refused, or the property's type, format and bytes
// as first written (an INCR property is not followed).
struct Conversion {
    bool refused = true;
    std::string type;
    int format = 0;
    std::string bytes;
};

xcb_atom_t atomNamed(xcb_connection_t* c, const std::string& name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

std::string nameOf(xcb_connection_t* c, xcb_atom_t atom)
{
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    std::string name = reply ? std::string(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply)) : "";
    std::free(reply);
    return name;
}

// Asks the clipboard's owner for target on a connection of its own (run it beside the event
// loop: the owner may be this process).
Conversion convertClipboard(const std::string& display, const std::string& target)
{
    Conversion result;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return result;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t property = atomNamed(c, "HV_TEST_PASTE");
    xcb_convert_selection(c, window, atomNamed(c, "CLIPBOARD"), atomNamed(c, target), property, XCB_CURRENT_TIME);
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, 50);
            continue;
        }
        const bool notify = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
        const xcb_atom_t answered = notify ? reinterpret_cast<xcb_selection_notify_event_t*>(event)->property : XCB_NONE;
        std::free(event);
        if (!notify)
            continue;
        if (answered != XCB_NONE) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 22), nullptr);
            if (reply) {
                result.refused = false;
                result.type = nameOf(c, reply->type);
                result.format = reply->format;
                result.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
                std::free(reply);
            }
        }
        break;
    }
    xcb_disconnect(c);
    return result;
}

xcb_window_t clipboardOwner(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atomNamed(c, "CLIPBOARD")), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    xcb_disconnect(c);
    return owner;
}

class X11Clipboard : public testing::Test {
protected:
    void SetUp() override
    {
        display_ = std::make_unique<hvtest::PrivateDisplay>();
        ASSERT_TRUE(display_->started()) << "cannot start Xvfb";
        backend_ = std::make_unique<hvtest::DisplayBackend>(display_->name());
        ASSERT_TRUE(backend_->opened());
        desk::SetClipboardListener([this](const std::string& text) { received_.push_back(text); });
    }

    void TearDown() override
    {
        desk::SetClipboardListener({});
        backend_.reset();
        display_.reset();
        std::filesystem::remove(file_);
    }

    const std::string& name() const { return display_->name(); }
    desk::X11Desktop& x11() { return dynamic_cast<desk::X11Desktop&>(desk::desktop()); }

    // xclip takes the clipboard with bytes as target and serves it from the background
    // until another program takes it or the display ends.
    void copyByXclip(const std::string& bytes, const std::string& target = "UTF8_STRING")
    {
        std::ofstream(file_, std::ios::binary) << bytes;
        hvtest::runOnDisplay(name(), "xclip -selection clipboard -i -t " + target + " " + file_.string() +
                                         " >/dev/null 2>&1");
    }

    // What xclip pastes, run beside the event loop, which serves our side.
    template <typename F>
    auto besideTheLoop(F work)
    {
        auto result = std::async(std::launch::async, work);
        waitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
        return result.get();
    }
    std::string pasteByXclip(const std::string& target = "UTF8_STRING")
    {
        const std::string display = name();
        return besideTheLoop([display, target] {
            return hvtest::runOnDisplay(display, "timeout 10 xclip -o -selection clipboard -t " + target + " 2>/dev/null");
        });
    }
    Conversion convert(const std::string& target)
    {
        const std::string display = name();
        return besideTheLoop([display, target] { return convertClipboard(display, target); });
    }

    std::vector<std::string> received_;

private:
    std::unique_ptr<hvtest::PrivateDisplay> display_;
    std::unique_ptr<hvtest::DisplayBackend> backend_;
    std::filesystem::path file_ =
        std::filesystem::temp_directory_path() / ("hv-clipboard-" + std::to_string(getpid()) + ".txt");
};

} // namespace

// Empty text is delivered as "": the clipboard changed and holds text, none of it.
TEST_F(X11Clipboard, TextAnotherProgramCopiesReachesTheListenerAsUtf8)
{
    struct Case {
        const char* what;
        std::string copied;
        std::string target;
        std::string expected;
    };
    const std::string large = largeText();
    const Case cases[] = {
        {"ascii", "plain text, with\ttabs\nand lines", "UTF8_STRING", "plain text, with\ttabs\nand lines"},
        {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87", "UTF8_STRING",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87"},
        {"emoji", "smile \xF0\x9F\x98\x80!", "UTF8_STRING", "smile \xF0\x9F\x98\x80!"},
        {"latin-1 only", "caf\xE9 \xA9", "STRING", "caf\xC3\xA9 \xC2\xA9"},
        {"malformed utf-8", "a\xFF" "b", "UTF8_STRING", "a\xEF\xBF\xBD" "b"},
        {"2 MB in chunks", large, "UTF8_STRING", large},
        {"empty", "", "UTF8_STRING", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received_.clear();
        copyByXclip(c.copied, c.target);
        ASSERT_TRUE(waitFor([&] { return !received_.empty(); }, 10000)) << "nothing delivered";
        runLoopFor(100);
        ASSERT_EQ(received_.size(), 1u);
        EXPECT_EQ(received_[0].size(), c.expected.size());
        EXPECT_TRUE(received_[0] == c.expected);
    }
}

TEST_F(X11Clipboard, OurTextIsWhatOtherProgramsPaste)
{
    struct Case {
        const char* what;
        std::string text;
        bool latin1;
    };
    const Case cases[] = {
        {"ascii", "offered text\nline two", true},
        {"latin-1", "caf\xC3\xA9", true},
        {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", false},
        {"2 MB in chunks", largeText(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(desk::SetClipboardText(c.text));
        const std::string pasted = pasteByXclip();
        EXPECT_EQ(pasted.size(), c.text.size());
        EXPECT_TRUE(pasted == c.text);
        EXPECT_EQ(pasteByXclip("TEXT").size(), c.text.size());

        std::set<std::string> targets;
        std::istringstream lines(pasteByXclip("TARGETS"));
        for (std::string line; std::getline(lines, line);)
            targets.insert(line);
        std::set<std::string> expected{"TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT"};
        if (c.latin1)
            expected.insert("STRING");
        EXPECT_EQ(targets, expected);

        // Latin-1 only where every character has a Latin-1 form.
        const Conversion latin1 = convert("STRING");
        EXPECT_EQ(latin1.refused, !c.latin1);
        if (c.latin1)
            EXPECT_EQ(QString::fromLatin1(latin1.bytes.data(), static_cast<qsizetype>(latin1.bytes.size())).toStdString(),
                      c.text);

        // A large text goes in chunks, announced with its size.
        const Conversion utf8 = convert("UTF8_STRING");
        ASSERT_FALSE(utf8.refused);
        if (c.text.size() > 65536) {
            EXPECT_EQ(utf8.type, "INCR");
            ASSERT_EQ(utf8.bytes.size(), 4u);
            std::uint32_t announced = 0;
            std::memcpy(&announced, utf8.bytes.data(), 4);
            EXPECT_EQ(announced, c.text.size());
        } else {
            EXPECT_EQ(utf8.type, "UTF8_STRING");
            EXPECT_EQ(utf8.format, 8);
            EXPECT_EQ(utf8.bytes, c.text);
        }
    }
    EXPECT_TRUE(received_.empty()) << "our own taking reached the listener";

    const Conversion timestamp = convert("TIMESTAMP");
    EXPECT_FALSE(timestamp.refused);
    EXPECT_EQ(timestamp.type, "INTEGER");
    EXPECT_EQ(timestamp.bytes.size(), 4u);
    EXPECT_TRUE(convert("image/png").refused);
}

TEST_F(X11Clipboard, AnotherProgramTakingItAndReleasingGiveItUp)
{
    ASSERT_TRUE(desk::SetClipboardText("ours"));
    EXPECT_TRUE(x11().ownsClipboard());

    copyByXclip("theirs");
    ASSERT_TRUE(waitFor([&] { return !received_.empty(); }, 10000));
    EXPECT_EQ(received_, std::vector<std::string>{"theirs"});
    EXPECT_FALSE(x11().ownsClipboard());
    EXPECT_EQ(pasteByXclip(), "theirs");

    ASSERT_TRUE(desk::SetClipboardText("ours again"));
    EXPECT_EQ(pasteByXclip(), "ours again");
    EXPECT_NE(clipboardOwner(name()), static_cast<xcb_window_t>(XCB_NONE));
    desk::ReleaseClipboard();
    EXPECT_FALSE(x11().ownsClipboard());
    EXPECT_EQ(clipboardOwner(name()), static_cast<xcb_window_t>(XCB_NONE));
    runLoopFor(200);
    EXPECT_EQ(received_.size(), 1u) << "our own taking or giving up reached the listener";
}
