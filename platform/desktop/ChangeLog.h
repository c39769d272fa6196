// The areas of one window's pixels that changed, each with the tick of the change clock at
// which the change was seen, so that "which areas may have changed after this stamp" can be
// answered. Both backends keep one per watched window.
#pragma once

#include "platform/core/Types.h"
#include "platform/desktop/WindowChanges.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace plat::desk {

class ChangeLog {
public:
    // Changes are recorded from the tick start on; a question about an earlier stamp cannot
    // be answered.
    explicit ChangeLog(ChangeStamp start = 0) : start_(start) {}

    // The area changed at tick (ticks never go back). An empty area is ignored.
    void add(ChangeStamp tick, const RECT& area);
    // All of the window changed at tick: what was recorded before no longer matters.
    void wholeChanged(ChangeStamp tick);

    // The areas changed after stamp into areas (overlapping, in the order seen); false when
    // they are not known: stamp is before the start, or all of the window changed after it.
    bool since(ChangeStamp stamp, std::vector<RECT>& areas) const;

    ChangeStamp start() const { return start_; }
    std::size_t size() const { return entries_.size(); }

    // At most this many areas are kept: the oldest half is then folded into one area that
    // covers them all, with the newest of their ticks, so that no change is ever lost (it may
    // only be reported larger and later than it was).
    static constexpr std::size_t kMaxEntries = 128;

private:
    ChangeStamp start_;
    ChangeStamp whole_ = 0;
    std::vector<std::pair<ChangeStamp, RECT>> entries_;
};

} // namespace plat::desk
