// The host's window list in the viewer: replies kept only when the set of windows changed, the
// list view rebuilt at the next tick, the target that follows the list or a click, and
// replies that promise more than they hold.
#include "tests/Vistelle/ViewerFixture.h"
#include "tests/platform/UiTestSupport.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

using namespace hv;
using namespace hv::vistelle;
using namespace plat;
using namespace vtest;

namespace {

// Lists handed to the controller as its receive step does; one test takes the whole road.
class WindowListTest : public ViewerTest {
protected:
    // Builds the wire message in a MAX_MESSAGE_SIZE buffer and trims it to the length the builder
    // returns. It then hands the message straight to the reply handler, skipping the socket that
    // connect() would use.
    void receive(const std::vector<RemoteWindowEntry>& windows)
    {
        Bytes message(MAX_MESSAGE_SIZE);
        message.resize(buildWindowListMessage(windows, message.data()));
        com().onWindowListReply(message.data(), message.size());
    }

    // Collects one column's text of every row, top to bottom, so a whole column can be compared at
    // once.
    std::vector<std::string> rows(int column)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < com().windowList.GetItemCount(); ++i)
            texts.push_back(com().windowList.GetItemText(i, column));
        return texts;
    }
};

// The arguments are handle, title, width, height and program name; the target's rect later comes
// out as 0, 0, width, height.
const RemoteWindowEntry kDesktop = window(0x000A01B2, u"デスクトップ", 1920, 1080, u"DESKTOP");
const RemoteWindowEntry kEditor = window(0x00200004, u"notes.txt - Editor", 800, 600, u"EDITOR.EXE");
const RemoteWindowEntry kTerminal = window(0x00300008, u"Terminal", 640, 480, u"XTERM");

} // namespace

TEST_F(WindowListTest, TheFirstListIsShownAtTheNextTickAndItsFirstRowBecomesTheTarget)
{
    host.windows = {kDesktop, kEditor};
    connect();
    com().sendWindowListRequest();
    // The reply is stored as soon as it arrives, but the list view and target stay untouched until
    // the next tick.
    ASSERT_TRUE(runLoopUntil([&] { return com().receivedWindows.size() == 2; }));
    EXPECT_EQ(com().windowList.GetItemCount(), 0);
    EXPECT_EQ(com().target.handle, 0u);

    tick();
    EXPECT_EQ(rows(0), (std::vector<std::string>{"デスクトップ", "notes.txt - Editor"}));
    EXPECT_EQ(rows(1), (std::vector<std::string>{"DESKTOP", "EDITOR.EXE"}));
    EXPECT_EQ(rows(2), (std::vector<std::string>{"0x000a01b2", "0x00200004"}));
    EXPECT_EQ(rows(3), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(com().windowList.GetSelectionMark(), 0);
    EXPECT_TRUE(com().windowList.GetItemState(0, LVIS_SELECTED) & LVIS_SELECTED);
    EXPECT_EQ(com().target.handle, kDesktop.handle);
    EXPECT_EQ(com().target.title, kDesktop.title);
    // The target's rect is built from the entry's width and height with its origin at 0, 0.
    EXPECT_EQ(com().target.rect, (RECT{0, 0, 1920, 1080}));
    EXPECT_TRUE(com().target.modulePath.empty());
}

TEST_F(WindowListTest, TheSameSetInAnotherOrderOrWithOtherProgramNamesChangesNothing)
{
    receive({kDesktop, kEditor, kTerminal});
    tick();
    RemoteWindowEntry renamed = kEditor;
    renamed.programName = u"OTHER.EXE";
    // Here the handles are reordered and one program name is changed, and the stored list keeps
    // its first order. Comparing lists therefore ignores order and program names.
    receive({kTerminal, renamed, kDesktop});
    EXPECT_FALSE(com().windowListChanged());
    EXPECT_EQ(com().receivedWindows[0].handle, kDesktop.handle);
    EXPECT_EQ(rows(1), (std::vector<std::string>{"DESKTOP", "EDITOR.EXE", "XTERM"}));
    EXPECT_EQ(com().target.handle, kDesktop.handle);
}

TEST_F(WindowListTest, AChangedTitleOrSizeRebuildsOnceAtTheNextTickAndTheTargetKeepsItsOwn)
{
    receive({kDesktop, kEditor});
    tick();
    const struct {
        const char* change;
        RemoteWindowEntry desktop;
    } cases[] = {
        {"title", window(kDesktop.handle, u"Desktop 2", 1920, 1080, u"DESKTOP")},
        {"size", window(kDesktop.handle, u"Desktop 2", 1280, 1024, u"DESKTOP")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        receive({c.desktop, kEditor});
        // The title case runs first and the size case starts from the rows it left. So before the
        // tick the first row shows the old title in the first case and "Desktop 2" in the second.
        EXPECT_EQ(rows(0)[0], c.change == std::string("title") ? "デスクトップ" : "Desktop 2");
        tick();
        EXPECT_EQ(rows(0)[0], "Desktop 2");
        EXPECT_FALSE(com().windowListChanged());
        // The target keeps the title and rect it had when chosen; a rebuild of the rows does not
        // refresh it.
        EXPECT_EQ(com().target.title, kDesktop.title);
        EXPECT_EQ(com().target.rect, kDesktop.rect);
    }
}

TEST_F(WindowListTest, ComparingListsLooksOnlyForEachEntryOfTheFirstInTheSecond)
{
    // (P, P) against (P, Q): every entry of the first is found in the second, so they count as
    // the same set; (P, Q) against (P, P) does not.
    receive({kEditor, kTerminal});
    tick();
    receive({kEditor, kEditor});
    EXPECT_EQ(com().receivedWindows[1].handle, kEditor.handle);
    EXPECT_FALSE(com().windowListChanged());
    // No tick follows, so the rows still show the earlier list's second entry.
    EXPECT_EQ(rows(2)[1], "0x00300008");
    receive({kEditor, kTerminal});
    EXPECT_EQ(com().receivedWindows[1].handle, kEditor.handle);
}

TEST_F(WindowListTest, ATargetThatLeavesTheListIsReplacedByTheFirstRowAndAnEmptyListKeepsIt)
{
    receive({kDesktop, kEditor});
    tick();
    // The target is set directly to the second entry rather than by a click. Its later replacement
    // shows that the choice follows list membership.
    com().target = com().receivedWindows[1];
    // The chosen editor is absent from this list, so the next tick falls back to the first row,
    // the terminal.
    receive({kTerminal, kDesktop});
    tick();
    EXPECT_EQ(com().target.handle, kTerminal.handle);

    // An empty list clears the rows, but there is no first row to take, so the old target stays.
    receive({});
    tick();
    EXPECT_EQ(com().windowList.GetItemCount(), 0);
    EXPECT_EQ(com().target.handle, kTerminal.handle);
}

TEST_F(WindowListTest, AClickOnAnotherRowMakesItTheTarget)
{
    receive({kDesktop, kEditor, kTerminal});
    tick();
    auto* tree = static_cast<QTreeWidget*>(WidgetOfWindow(com().windowList.GetSafeHwnd()));
    ASSERT_NE(tree, nullptr);
    // Clicks the centre of the row's visual rectangle in the Qt tree behind the list's handle.
    const auto clickRow = [&](int row) {
        const QRect place = tree->visualItemRect(tree->topLevelItem(row));
        uitest::click(com().windowList.GetSafeHwnd(), place.center());
    };
    clickRow(2);
    EXPECT_EQ(com().target.handle, kTerminal.handle);
    EXPECT_EQ(com().target.rect, (RECT{0, 0, 640, 480}));
    // Beside the rows the mark stays, and so does the target.
    uitest::click(com().windowList.GetSafeHwnd(), QPoint(5, tree->viewport()->height() - 3));
    EXPECT_EQ(com().target.handle, kTerminal.handle);
}

TEST_F(WindowListTest, ACountBeyondTheMessageIsReadOnlyAsFarAsTheMessageGoes)
{
    Bytes message(MAX_MESSAGE_SIZE);
    message.resize(buildWindowListMessage({kDesktop, kEditor}, message.data()));
    const std::uint32_t promised = 1000;
    // Overwrites the record count with 1000 while only two records follow, in host byte order.
    std::memcpy(message.data() + WINDOW_LIST_OFFSET, &promised, 4);
    // A title without NUL in its 128 units ends there.
    std::fill_n(reinterpret_cast<char16_t*>(message.data() + WINDOW_RECORDS_OFFSET + 12), WINDOW_TEXT_UNITS, u'x');
    connect();
    host.send(message);
    ASSERT_TRUE(runLoopUntil([&] { return com().receivedWindows.size() == 2; }));
    // The unterminated title is read as exactly WINDOW_TEXT_UNITS units, and the record count
    // stops at the two records the message holds.
    EXPECT_EQ(com().receivedWindows[0].title, std::u16string(WINDOW_TEXT_UNITS, u'x'));
    EXPECT_EQ(com().receivedWindows[1].handle, kEditor.handle);
}
