// Drives the message loop in tests until a condition holds or a deadline passes.
#pragma once

#include "platform/ui/Application.h"

namespace hvtest {

inline constexpr int kLoopDeadlineMs = 5000;

template <typename Condition>
bool runLoopUntil(Condition condition, int timeoutMs = kLoopDeadlineMs)
{
    return plat::PumpMessagesUntil([&] { return static_cast<bool>(condition()); }, timeoutMs);
}

inline void runLoopFor(int milliseconds)
{
    plat::PumpMessagesFor(milliseconds);
}

} // namespace hvtest
