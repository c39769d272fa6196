/*
 * Builds the window table that the host offers to viewers. refreshWindowEntries empties the
 * vector, puts the desktop pseudo-entry first, and then lets EnumWindows call addWindowEntry for
 * each top-level window through a small callback. That callback gets its vector and name from an
 * EnumContext passed as the LPARAM. addWindowEntry runs a chain of early-return tests and appends
 * an entry only when every test passes. This program's own name is upper-cased once per refresh
 * and compared with each window's upper-cased process name, so the host's own windows stay out of
 * the table.
 */
#include "Hostara/WindowEnumeration.h"

#include "Hostara/ProcessNames.h"
#include "platform/desktop/ProcessModules.h"
#include "platform/desktop/SystemMetrics.h"
#include "platform/desktop/WindowQueries.h"

namespace hv::hostara {

using namespace plat;

namespace {

// The count passed to GetWindowTextW includes the terminating NUL, so at most 255 title units are
// copied.
constexpr int kTitleUnits = 256;   // 255 characters and a NUL

// Holds only pointers to locals of refreshWindowEntries, so it is valid only while EnumWindows
// runs inside that call.
struct EnumContext {
    std::vector<RemoteWindowEntry>* windowEntries;
    const std::u16string* ownProgramName;
};

// The body of the enumeration: test one window, and always go on to the next.
BOOL addWindowEntryCallback(HWND window, LPARAM lParam)
{
    // lParam is the address of the EnumContext that refreshWindowEntries passed to EnumWindows.
    const auto* context = reinterpret_cast<const EnumContext*>(lParam);
    addWindowEntry(*context->windowEntries, window, *context->ownProgramName);
    // A window that fails a test is skipped inside addWindowEntry; returning FALSE here would stop
    // the enumeration at that window.
    return TRUE;
}

} // namespace

// Takes a copy and changes only a to z, so "note.exe" becomes "NOTE.EXE" and any non-ASCII unit is
// left as it was.
std::u16string toUpperAscii(std::u16string text)
{
    for (char16_t& unit : text)
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - (u'a' - u'A'));
    return text;
}

std::u16string ownProgramName()
{
    return toUpperAscii(getProcessBaseName(desk::GetCurrentProcessId()));
}

void refreshWindowEntries(std::vector<RemoteWindowEntry>& windowEntries)
{
    windowEntries.clear();
    addDesktopEntry(windowEntries);
    // Computed once per refresh rather than once per window; it must outlive the EnumWindows call
    // because the context points at it.
    const std::u16string own = ownProgramName();
    EnumContext context{&windowEntries, &own};
    desk::EnumWindows(addWindowEntryCallback, reinterpret_cast<LPARAM>(&context));
}

void addDesktopEntry(std::vector<RemoteWindowEntry>& windowEntries)
{
    RemoteWindowEntry entry;
    const HWND desktopWindow = desk::GetDesktopWindow();
    entry.handle = valueFromHandle(desktopWindow);
    entry.title = u"DESKTOP";
    entry.programName = u"DESKTOP";
    entry.modulePath = u"DESKTOP";
    desk::GetWindowRect(desktopWindow, &entry.rect);
    windowEntries.push_back(std::move(entry));
}

void addWindowEntry(std::vector<RemoteWindowEntry>& windowEntries, HWND window, const std::u16string& ownProgramName)
{
    // 1. Visible.
    if (!desk::IsWindowVisible(window))
        return;

    // 2. A title of at most 255 characters, not empty.
    char16_t title[kTitleUnits] = {};
    // The return value is the number of units copied, without the NUL; it is 0 for an untitled
    // window.
    const int titleLength = desk::GetWindowTextW(window, title, kTitleUnits);
    if (titleLength <= 0)
        return;

    // 3. A process we may read.
    DWORD processId = 0;
    desk::GetWindowThreadProcessId(window, &processId);
    // An empty name stands for a process whose name could not be read.
    std::u16string programName = getProcessBaseName(processId);
    if (programName.empty())
        return;

    // 4. Not this program.
    programName = toUpperAscii(std::move(programName));
    // Both sides went through toUpperAscii, so only ASCII letter case is ignored in this
    // comparison.
    if (programName == ownProgramName)
        return;

    // 5. A system menu, and enabled.
    const LONG style = desk::GetWindowLongW(window, GWL_STYLE);
    if (!(style & WS_SYSMENU) || (style & WS_DISABLED))
        return;

    // 6. Neither height nor width zero, and on a monitor.
    RECT r{};
    desk::GetWindowRect(window, &r);
    // With MONITOR_DEFAULTTONULL a rectangle that touches no monitor yields null, so windows lying
    // wholly off every screen are dropped.
    if (r.bottom == r.top || r.left == r.right || !desk::MonitorFromRect(&r, desk::MONITOR_DEFAULTTONULL))
        return;

    RemoteWindowEntry entry;
    entry.handle = valueFromHandle(window);
    // The length from GetWindowTextW is used instead of searching for the NUL.
    entry.title.assign(title, static_cast<std::size_t>(titleLength));
    entry.programName = std::move(programName);
    entry.modulePath = getProcessModulePath(processId);
    desk::GetWindowRect(window, &entry.rect);
    windowEntries.push_back(std::move(entry));
}

} // namespace hv::hostara
