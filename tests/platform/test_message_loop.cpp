/*
 * Exercises the window-message layer through its public calls, with RecordingWindow capturing
 * whatever WindowProc receives. runLoopUntil and runLoopFor drive the event loop, and posted
 * messages and timers are only delivered while it runs. The cases cover message order and handle
 * lifetime, thread and window timers, and the hook that stands in for a visible message box.
 */
#include "platform/ui/ThreadTimer.h"
#include "platform/ui/WindowObject.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using hvtest::runLoopFor;
using hvtest::runLoopUntil;

namespace {

// Records each message and its wParam in arrival order. The two vectors share an index, and every
// message returns 0.
struct RecordingWindow : plat::WindowObject {
    std::vector<plat::UINT> messages;
    std::vector<plat::WPARAM> wParams;
    plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM) override
    {
        messages.push_back(message);
        wParams.push_back(wParam);
        return 0;
    }
};

// Global, so the timer test resets it to 0 before starting; the plain function pointer passed to
// SetTimer has no other place to count.
int g_threadTimerCalls = 0;
void countThreadTimer(plat::HWND, plat::UINT, plat::UINT_PTR, plat::DWORD) { ++g_threadTimerCalls; }

} // namespace

TEST(WindowObject, PostedMessagesArriveInOrderOnlyWhileTheWindowLives)
{
    auto window = std::make_unique<RecordingWindow>();
    const plat::HWND hwnd = window->GetSafeHwnd();
    EXPECT_TRUE(plat::IsWindow(hwnd));
    EXPECT_TRUE(plat::PostMessage(hwnd, 0x8001, 1, 0));
    EXPECT_TRUE(plat::PostMessage(hwnd, 0x8002, 2, 0));
    EXPECT_TRUE(window->messages.empty()) << "posting must not deliver synchronously";
    // ASSERT stops the test here if the two messages never arrive, so the indexing comparison
    // below never runs on an empty vector.
    ASSERT_TRUE(runLoopUntil([&] { return window->messages.size() == 2; }));
    EXPECT_EQ(window->messages, (std::vector<plat::UINT>{0x8001, 0x8002}));

    // A message still queued when the window goes is dropped, and the handle is dead.
    plat::PostMessage(hwnd, 0x8003, 0, 0);
    window.reset();
    EXPECT_FALSE(plat::IsWindow(hwnd));
    EXPECT_FALSE(plat::PostMessage(hwnd, 0x8004, 0, 0));
    runLoopFor(30);
    auto another = std::make_unique<RecordingWindow>();
    EXPECT_NE(another->GetSafeHwnd(), hwnd) << "a stale handle must never name a new window";
    EXPECT_FALSE(plat::IsWindow(nullptr));
}

TEST(ThreadTimer, ThreadTimerCallsItsCallbackUntilKilled)
{
    g_threadTimerCalls = 0;
    // A null window with a callback makes a thread timer whose id is chosen for the caller; 0
    // marks a failed creation.
    const plat::UINT_PTR id = plat::SetTimer(nullptr, 0, 20, &countThreadTimer);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(runLoopUntil([] { return g_threadTimerCalls >= 3; }));
    EXPECT_TRUE(plat::KillTimer(nullptr, id));
    const int calls = g_threadTimerCalls;
    // 80 ms covers four 20 ms periods, so any callback still firing after KillTimer would raise
    // the count.
    runLoopFor(80);
    EXPECT_EQ(g_threadTimerCalls, calls);
    EXPECT_FALSE(plat::KillTimer(nullptr, id));
}

TEST(ThreadTimer, WindowTimerDeliversWmTimerWithItsId)
{
    RecordingWindow window;
    // With a window and no callback, each tick becomes a WM_TIMER message to that window, and
    // SetTimer hands back the caller's own id 7.
    ASSERT_EQ(plat::SetTimer(window.GetSafeHwnd(), 7, 15, nullptr), 7u);
    ASSERT_TRUE(runLoopUntil([&] { return window.messages.size() >= 2; }));
    plat::KillTimer(window.GetSafeHwnd(), 7);
    EXPECT_EQ(window.messages[0], plat::WM_TIMER);
    EXPECT_EQ(window.wParams[0], 7u);
}

TEST(MessageBox, HookSeesTheTextInsteadOfAWindow)
{
    std::string seenText, seenCaption;
    plat::SetMessageBoxHook([&](const std::string& text, const std::string& caption, plat::UINT) {
        seenText = text;
        seenCaption = caption;
        return plat::IDOK;
    });
    EXPECT_EQ(plat::MessageBox(nullptr, "本文", "題"), plat::IDOK);
    // An empty function removes the hook so later message boxes in the same process are not
    // answered by this lambda.
    plat::SetMessageBoxHook({});
    EXPECT_EQ(seenText, "本文");
    EXPECT_EQ(seenCaption, "題");
}
