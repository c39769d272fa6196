// The viewer's clipboard against a scripted host: shared both ways with a host that shows it
// shares the clipboard, never echoed back, and never sent to a host of the original format or
// when the setting is off.
#include "tests/Vistelle/ViewerFixture.h"

#include "common/wire/ClipboardMessages.h"
#include "common/wire/ExtensionBlock.h"
#include "platform/ui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace hv;
using namespace hv::vistelle;
using namespace plat;
using namespace vtest;

namespace {

class ClipboardTest : public ViewerTest {
protected:
    // The texts the host received, each put together from its messages.
    std::vector<std::string> textsAtHost()
    {
        std::vector<std::string> texts;
        ClipboardAssembler assembler;
        for (const Bytes& m : host.received)
            if (headerOf(m).command == CMD_CLIPBOARD_TEXT &&
                assembler.add(m.data(), m.size()) == ClipboardAssembler::Step::Complete)
                texts.push_back(assembler.text());
        return texts;
    }

    void connectTo(std::uint32_t features)
    {
        host.showsFeatures = features;
        startPictures({window(0x10, u"Desktop", 800, 600, u"DESKTOP")});
        ASSERT_TRUE(runLoopUntil([&] { return com().hostFeatures == (features & com().pictures.offer()); }));
    }
};

} // namespace

TEST_F(ClipboardTest, TextGoesBothWaysWithAHostThatSharesTheClipboardAndIsNeverEchoed)
{
    connectTo(KNOWN_FEATURES);
    EXPECT_TRUE(extensionFeatures(host.listRequests().back()) & FEATURE_CLIPBOARD);

    const std::string texts[] = {"copied here", "日本語のテキスト \xF0\x9F\x98\x80", std::string(300000, 'x')};
    for (const std::string& text : texts) {
        SetClipboardText(text);
        ASSERT_TRUE(runLoopUntil([&] { return !textsAtHost().empty() && textsAtHost().back() == text; }));
    }
    // The program that owned the local clipboard went away: nothing is sent, the host keeps its
    // text.
    const std::size_t before = textsAtHost().size();
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    runLoopFor(100);
    EXPECT_EQ(textsAtHost().size(), before) << "an empty clipboard was sent";
    // From the host: on the local clipboard, and not sent back.
    const std::size_t sent = textsAtHost().size();
    host.sendAll(clipboardMessages("from the host \xE6\x8E\xA5", 1));
    ASSERT_TRUE(runLoopUntil([&] { return GetClipboardText() == "from the host \xE6\x8E\xA5"; }));
    runLoopFor(100);
    EXPECT_EQ(textsAtHost().size(), sent) << "the host's own text came back";
    // A damaged text is not pasted.
    auto damaged = clipboardMessages(std::string(60000, 'd'), 2);
    damaged.erase(damaged.begin() + 1);
    host.sendAll(damaged);
    runLoopFor(100);
    EXPECT_EQ(GetClipboardText(), "from the host \xE6\x8E\xA5");
}

TEST_F(ClipboardTest, NothingGoesToAHostOfTheOriginalFormat)
{
    connectTo(0);
    SetClipboardText("not for an original host");
    runLoopFor(150);
    EXPECT_TRUE(textsAtHost().empty());
    EXPECT_TRUE(host.receivedOf(CMD_CLIPBOARD_TEXT).empty());
}

TEST_F(ClipboardTest, WithTheSettingOffNothingIsOfferedSentOrTaken)
{
    // The viewer started again with CLIPBOARD=0 in its INI file.
    writeSetting(CLIPBOARD_KEY, "0");
    main.reset();
    openMainWindow();
    ASSERT_EQ(com().clipboardSharing, 0);
    connectTo(KNOWN_FEATURES);
    EXPECT_FALSE(extensionFeatures(host.listRequests().back()) & FEATURE_CLIPBOARD);
    SetClipboardText("stays here");
    runLoopFor(150);
    EXPECT_TRUE(host.receivedOf(CMD_CLIPBOARD_TEXT).empty());
    host.sendAll(clipboardMessages("not taken", 1));
    runLoopFor(100);
    EXPECT_EQ(GetClipboardText(), "stays here");
}
