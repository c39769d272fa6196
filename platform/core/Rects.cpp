/*
 * Intersects and compares rectangles; each function answers FALSE when any pointer it is given is
 * null.
 */
#include "platform/core/Rects.h"

#include <algorithm>

namespace plat {

BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b)
{
    if (!dst || !a || !b)
        return FALSE;
    const RECT common{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                      std::min(a->bottom, b->bottom)};
    // Touching or crossed edges leave no common area: a=(0,0,10,10) and b=(10,0,20,10) give left
    // 10 and right 10, so FALSE.
    if (common.left >= common.right || common.top >= common.bottom) {
        *dst = RECT{};
        return FALSE;
    }
    *dst = common;
    return TRUE;
}

BOOL EqualRect(const RECT* a, const RECT* b)
{
    return a && b && *a == *b ? TRUE : FALSE;
}

} // namespace plat
