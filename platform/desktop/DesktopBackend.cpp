#include "platform/desktop/DesktopBackend.h"

#include "platform/core/Debug.h"
#include "platform/desktop/SimDesktop.h"

namespace plat::desk {

namespace {

std::unique_ptr<DesktopBackend>& activeBackend()
{
    static std::unique_ptr<DesktopBackend> backend;
    return backend;
}

std::unique_ptr<DesktopBackend> chooseBackend()
{
    if (auto display = OpenX11Desktop())
        return display;
    DebugPrintf("desktop: no X display can be reached; sharing an empty desktop\n");
    return std::make_unique<SimDesktop>();
}

} // namespace

DesktopBackend& desktop()
{
    std::unique_ptr<DesktopBackend>& backend = activeBackend();
    if (!backend)
        backend = chooseBackend();
    return *backend;
}

std::unique_ptr<DesktopBackend> SetDesktopBackend(std::unique_ptr<DesktopBackend> backend)
{
    std::unique_ptr<DesktopBackend> previous = std::move(activeBackend());
    activeBackend() = std::move(backend);
    return previous;
}

} // namespace plat::desk
