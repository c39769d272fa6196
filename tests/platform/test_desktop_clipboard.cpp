// The clipboard calls on the simulated desktop: what tests of the programs rely on.
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/SimDesktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat;

TEST(DesktopClipboard, OfferedTextIsKeptUntilAnotherCopyOrRelease)
{
    desk::ScopedSimDesktop sim;
    std::vector<std::string> received;
    // Records each text that reaches the listener, so later checks can count which copies were
    // announced.
    desk::SetClipboardListener([&](const std::string& text) { received.push_back(text); });

    ASSERT_TRUE(desk::SetClipboardText("\xE6\x97\xA5\xE6\x9C\xAC"));
    EXPECT_TRUE(sim->ownsClipboard());
    EXPECT_EQ(sim->clipboardText(), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_TRUE(received.empty()) << "our own text reached the listener";

    // Another program copying takes ownership away, and clipboardText then reads empty, so it
    // reports only what this program offers.
    sim->simulateCopy("theirs");
    EXPECT_EQ(received, std::vector<std::string>{"theirs"});
    EXPECT_FALSE(sim->ownsClipboard());
    EXPECT_EQ(sim->clipboardText(), "");

    ASSERT_TRUE(desk::SetClipboardText("again"));
    desk::ReleaseClipboard();
    EXPECT_FALSE(sim->ownsClipboard());
    EXPECT_EQ(sim->clipboardText(), "");

    // A text one byte over kMaxClipboardBytes is refused, and the refusal takes no ownership.
    EXPECT_FALSE(desk::SetClipboardText(std::string(desk::kMaxClipboardBytes + 1, 'x')));
    EXPECT_FALSE(sim->ownsClipboard());

    // An empty function clears the listener, so the later copy leaves the count at one.
    desk::SetClipboardListener({});
    sim->simulateCopy("unheard");
    EXPECT_EQ(received.size(), 1u);
}
