/*
 * Shifts a window, without resizing it, so that it lies in the work area reported by
 * SystemParametersInfoW; a window already inside is left alone.
 */
#include "Hostara/WorkAreaMove.h"

#include "platform/core/Rects.h"
#include "platform/desktop/SystemMetrics.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/WindowQueries.h"

namespace hv::hostara {

using namespace plat;

void moveTargetIntoWorkArea(const MessageHeader& message)
{
    const HWND target = handleFromValue(message.hwnd);
    if (!desk::IsWindow(target))
        return;

    RECT work{};
    desk::SystemParametersInfoW(desk::SPI_GETWORKAREA, 0, &work, 0);
    RECT r{};
    desk::GetWindowRect(target, &r);
    RECT inside{};
    IntersectRect(&inside, &r, &work);
    // The intersection equals r only when r lies wholly inside the work area.
    if (EqualRect(&inside, &r))
        return;

    const LONG w = r.right - r.left;
    const LONG h = r.bottom - r.top;

    LONG left = r.left;
    LONG right = r.right;
    if (r.left < work.left) {
        left = work.left;
        right = work.left + w;
    }
    // For example, with work 0..1000 and a 1200-wide window at -50: left becomes 0 and right
    // becomes 1200, which passes 1000, so left ends at -200 and the right edge wins.
    if (right > work.right)
        left = work.right - w;

    LONG top = r.top;
    LONG bottom = r.bottom;
    if (r.top < work.top) {
        top = work.top;
        bottom = work.top + h;
    }
    if (bottom > work.bottom)
        top = work.bottom - h;

    desk::MoveWindow(target, left, top, w, h, TRUE);
}

} // namespace hv::hostara
