/*
 * Keeps the active backend, the display-lost handler and the wait-budget deadline in
 * function-local statics, each created on first use. desktop() chooses a backend lazily, the X
 * display first and else a SimDesktop, and SetDesktopBackend swaps it. WaitBudget objects nest as
 * a stack: each saves the deadline in force and restores it when destroyed, so they must end in
 * the reverse order of their making.
 */
#include "platform/desktop/DesktopBackend.h"

#include "platform/core/Debug.h"
#include "platform/desktop/SimDesktop.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

// Says which display (or session) was lost, in the program's name, and ends the program: without its
// display the host has nothing to show or to control.
void defaultDisplayLost(const std::string& displayName)
{
    std::string program = QCoreApplication::applicationName().toStdString();
    // Falls back to the C library's short invocation name when the application name is empty.
    if (program.empty())
        program = program_invocation_short_name;
    std::fprintf(stderr, "%s: lost the connection to the %s\n", program.c_str(), displayName.c_str());
    std::fflush(stderr);
    std::exit(1);
}

DisplayLostHandler& displayLostHandler()
{
    static DisplayLostHandler handler = defaultDisplayLost;
    return handler;
}

std::optional<std::chrono::steady_clock::time_point>& budgetEnd()
{
    static std::optional<std::chrono::steady_clock::time_point> end;
    return end;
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

DisplayLostHandler SetDisplayLostHandler(DisplayLostHandler handler)
{
    DisplayLostHandler previous = std::move(displayLostHandler());
    // A null handler is replaced by the default, so ReportDisplayLost always has one to call.
    displayLostHandler() = handler ? std::move(handler) : DisplayLostHandler(defaultDisplayLost);
    return previous;
}

void ReportDisplayLost(const std::string& displayName)
{
    // A copy: the handler may install another one.
    const DisplayLostHandler handler = displayLostHandler();
    handler(displayName);
}

WaitBudget::WaitBudget(int totalMs) : previous_(budgetEnd())
{
    // A negative totalMs counts as 0, a budget already spent; taking the earlier end keeps an
    // inner budget from extending an outer one, so an inner 500 ms budget made inside an outer
    // budget with 100 ms left still ends 100 ms from now.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, totalMs));
    budgetEnd() = previous_ ? std::min(*previous_, end) : end;
}

WaitBudget::~WaitBudget()
{
    budgetEnd() = previous_;
}

std::optional<std::chrono::steady_clock::time_point> WaitBudget::end()
{
    return budgetEnd();
}

} // namespace plat::desk
