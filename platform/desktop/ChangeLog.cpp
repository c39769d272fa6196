/*
 * Keeps changed rectangles with their ticks in a bounded vector and answers which areas changed
 * after a stamp, unless the stamp precedes the start or a whole-window change came after it.
 */
#include "platform/desktop/ChangeLog.h"

#include <algorithm>

namespace plat::desk {

namespace {

RECT bounds(const RECT& a, const RECT& b)
{
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

} // namespace

void ChangeLog::add(ChangeStamp tick, const RECT& area)
{
    if (area.right <= area.left || area.bottom <= area.top)
        return;
    if (entries_.size() >= kMaxEntries) {
        // At 128 entries, entries 0 to 63 become one rectangle covering them all with entry 63's
        // tick, leaving 65 entries before the new one is appended; the tick is taken from the last
        // folded entry because ticks never go back.
        const std::size_t folded = entries_.size() / 2;
        std::pair<ChangeStamp, RECT> oldest = entries_.front();
        for (std::size_t i = 1; i < folded; ++i) {
            oldest.first = entries_[i].first;
            oldest.second = bounds(oldest.second, entries_[i].second);
        }
        entries_.erase(entries_.begin() + 1, entries_.begin() + static_cast<std::ptrdiff_t>(folded));
        entries_.front() = oldest;
    }
    entries_.emplace_back(tick, area);
}

void ChangeLog::wholeChanged(ChangeStamp tick)
{
    whole_ = std::max(whole_, tick);
    entries_.clear();
}

bool ChangeLog::since(ChangeStamp stamp, std::vector<RECT>& areas) const
{
    areas.clear();
    if (stamp < start_ || whole_ > stamp)
        return false;
    for (const auto& [tick, area] : entries_)
        if (tick > stamp)
            areas.push_back(area);
    return true;
}

} // namespace plat::desk
