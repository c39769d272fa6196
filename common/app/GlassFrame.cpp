/*
 * Composition calls that always report failure with -1, and the arithmetic that puts a glass edge
 * on a child window. The handle overload reads the parent's client rectangle, its client origin on
 * the screen and the child's screen rectangle, then hands them to the pure overload.
 */
#include "common/app/GlassFrame.h"

#include "platform/ui/Wnd.h"

namespace hv {

int isCompositionEnabled(plat::BOOL* enabled)
{
    if (enabled)
        *enabled = 0;
    return -1;
}

int extendFrameIntoClient(plat::HWND, const MARGINS*)
{
    return -1;
}

MARGINS computeGlassMargins(const plat::RECT& c, const plat::POINT& o, const plat::RECT& r)
{
    // Worked out wide, so that no rectangle makes the arithmetic overflow.
    auto width = [](long long v) { return static_cast<std::int32_t>(v); };
    MARGINS margins;
    // Example: origin (100,50), client 400 x 300, child (110,60)-(490,340) gives left 10, right
    // 100+400-490=10, top 10, bottom 50+300-340=10.
    margins.cxLeftWidth = width(static_cast<long long>(r.left) - o.x);
    margins.cxRightWidth = width(static_cast<long long>(o.x) + c.right - c.left - r.right);
    margins.cyTopHeight = width(static_cast<long long>(r.top) - o.y);
    margins.cyBottomHeight = width(static_cast<long long>(o.y) + c.bottom - c.top - r.bottom);
    return margins;
}

void computeGlassMargins(plat::HWND window, MARGINS* margins, plat::HWND child)
{
    if (!margins)
        return;
    *margins = MARGINS{};
    const plat::CWnd* parent = plat::CWnd::FromHandle(window);
    const plat::CWnd* inner = plat::CWnd::FromHandle(child);
    if (!parent || !inner)
        return;
    plat::RECT client;
    parent->GetClientRect(&client);
    plat::POINT origin{0, 0};
    parent->ClientToScreen(&origin);
    plat::RECT childRect;
    inner->GetWindowRect(&childRect);
    *margins = computeGlassMargins(client, origin, childRect);
}

} // namespace hv
