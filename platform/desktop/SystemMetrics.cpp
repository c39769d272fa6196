/*
 * Answers screen queries from the active desktop backend's monitor list and work area, treating
 * the first monitor as the primary. `MonitorFromRect` picks the monitor with the largest overlap
 * and, when there is none, falls back according to the flag. Monitor handles are made from index +
 * 1, so no valid monitor's handle is null.
 */
#include "platform/desktop/SystemMetrics.h"

#include "platform/desktop/DesktopBackend.h"

#include <algorithm>
#include <cstdint>

namespace plat::desk {

namespace {

std::int64_t overlapArea(const RECT& a, const RECT& b)
{
    // 64-bit arithmetic keeps large coordinates from overflowing. The result is zero when the
    // rectangles are apart or only share an edge.
    const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the rectangles along the axes (0 when they touch or overlap).
std::int64_t gapSquared(const RECT& a, const RECT& b)
{
    // Example: a {0,0,10,10} and b {13,14,20,20} give dx 3, dy 4, so 25.
    const std::int64_t dx = std::max<std::int64_t>({0, std::int64_t{b.left} - a.right, std::int64_t{a.left} - b.right});
    const std::int64_t dy = std::max<std::int64_t>({0, std::int64_t{b.top} - a.bottom, std::int64_t{a.top} - b.bottom});
    return dx * dx + dy * dy;
}

HMONITOR monitorHandle(std::size_t index)
{
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1));
}

} // namespace

RECT PrimaryMonitorRect()
{
    return desktop().monitors().front();
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* param, UINT winIni)
{
    // Only the work area query is answered; `uiParam` and `winIni` are ignored.
    if (action != SPI_GETWORKAREA || !param)
        return FALSE;
    *static_cast<RECT*>(param) = desktop().workArea();
    return TRUE;
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    if (!rect)
        return nullptr;
    const std::vector<RECT> monitors = desktop().monitors();
    std::size_t best = 0;
    std::int64_t bestArea = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::int64_t area = overlapArea(*rect, monitors[i]);
        // A strict comparison means ties go to the lower index.
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    if (bestArea > 0)
        return monitorHandle(best);
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return monitorHandle(0);
    if (flags == MONITOR_DEFAULTTONEAREST) {
        // With no overlap, `best` is still 0, so the scan compares from the primary; ties keep the
        // earlier monitor. `MONITOR_DEFAULTTONULL` and any other flag fall through to nullptr.
        for (std::size_t i = 1; i < monitors.size(); ++i)
            if (gapSquared(*rect, monitors[i]) < gapSquared(*rect, monitors[best]))
                best = i;
        return monitorHandle(best);
    }
    return nullptr;
}

} // namespace plat::desk
