#include "platform/desktop/SendInput.h"

#include "platform/desktop/DesktopBackend.h"

namespace plat::desk {

UINT SendInput(UINT count, const INPUT* inputs, int size)
{
    if (!inputs || size != static_cast<int>(sizeof(INPUT)))
        return 0;
    UINT injected = 0;
    for (UINT i = 0; i < count; ++i)
        if (desktop().sendInput(inputs[i]))
            ++injected;
    return injected;
}

BOOL SetCursorPos(int x, int y)
{
    return desktop().setCursorPos(POINT{x, y}) ? TRUE : FALSE;
}

} // namespace plat::desk
