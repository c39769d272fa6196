/*
 * Keeps every timer in one map keyed by (window, id), each backed by its own QTimer. SetTimer
 * starts or restarts an entry; each expiry calls the TIMERPROC, sends WM_TIMER to the window or
 * runs the callback. KillTimer and KillWindowTimers remove entries. Window timers keep the
 * caller's id, while windowless timers get a fresh id from a counter.
 */
#include "platform/ui/ThreadTimer.h"

#include "platform/ui/WindowObject.h"

#include <QDateTime>
#include <QTimer>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace plat {

namespace {

// Timers by (window, id). Thread timers have no window and ids of their own.
std::map<std::pair<HWND, UINT_PTR>, std::unique_ptr<QTimer>>& timers()
{
    static std::map<std::pair<HWND, UINT_PTR>, std::unique_ptr<QTimer>> all;
    return all;
}

// Pre-incremented, so the first windowless timer gets 0x7FF1 and windowless ids are not reused.
UINT_PTR g_nextThreadTimerId = 0x7FF0;

void fireTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc)
{
    // The time handed to a TIMERPROC is milliseconds since the epoch, cut to 32 bits; WM_TIMER
    // sent without a proc carries 0 instead.
    const DWORD now = static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch());
    if (proc) {
        proc(hwnd, WM_TIMER, id, now);
        return;
    }
    // A timer whose window is gone kills itself at its next expiry instead of sending.
    if (hwnd && !IsWindow(hwnd)) {
        KillTimer(hwnd, id);
        return;
    }
    SendMessage(hwnd, WM_TIMER, id, 0);
}

// Starts or restarts the timer (hwnd, idEvent); expire is called with its id on every expiry.
UINT_PTR startTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, std::function<void(UINT_PTR)> expire)
{
    const UINT_PTR id = hwnd ? idEvent : ++g_nextThreadTimerId;
    // operator[] makes an empty slot for a new key; an existing timer is reused, which is how a
    // second SetTimer with the same key restarts it.
    auto& slot = timers()[{hwnd, id}];
    if (!slot) {
        slot = std::make_unique<QTimer>();
        slot->setTimerType(Qt::PreciseTimer);
    }
    // Dropping the old connection keeps a restarted timer from running both the old and the new
    // expiry.
    slot->disconnect();
    QObject::connect(slot.get(), &QTimer::timeout, [id, expire = std::move(expire)] { expire(id); });
    // Intervals below 10 ms are raised to 10 ms, so an elapse of 0 fires every 10 ms.
    slot->start(static_cast<int>(elapseMs < 10 ? 10 : elapseMs));
    return id;
}

} // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC proc)
{
    if (hwnd && !IsWindow(hwnd))
        return 0;
    // A windowless timer without a proc would have nowhere to fire, so it is refused with 0.
    if (!hwnd && !proc)
        return 0;
    return startTimer(hwnd, idEvent, elapseMs, [hwnd, proc](UINT_PTR id) { fireTimer(hwnd, id, proc); });
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, std::function<void()> callback)
{
    if (hwnd && !IsWindow(hwnd))
        return 0;
    if (!callback)
        return 0;
    return startTimer(hwnd, idEvent, elapseMs, [callback = std::move(callback)](UINT_PTR) { callback(); });
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent)
{
    auto it = timers().find({hwnd, idEvent});
    if (it == timers().end())
        return FALSE;
    // The timer may be killed from inside its own expiry: let Qt delete it afterwards.
    QTimer* timer = it->second.release();
    timers().erase(it);
    timer->stop();
    timer->disconnect();
    timer->deleteLater();
    return TRUE;
}

void KillWindowTimers(HWND hwnd)
{
    if (!hwnd)
        return;
    // Ids are collected first because KillTimer erases from the map being walked.
    std::vector<UINT_PTR> ids;
    for (const auto& [key, timer] : timers())
        if (key.first == hwnd)
            ids.push_back(key.second);
    for (UINT_PTR id : ids)
        KillTimer(hwnd, id);
}

} // namespace plat
