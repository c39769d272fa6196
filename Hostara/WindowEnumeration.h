// The window table: the desktop and every visible, enabled top-level window of the other
// programs on the host, rebuilt once a second by the control panel.
#pragma once

#include "common/wire/RemoteWindowEntry.h"
#include "platform/core/Types.h"

#include <string>
#include <vector>

namespace hv::hostara {

// Empties the table, adds the desktop entry, then every window that passes the tests of
// addWindowEntry, topmost first.
void refreshWindowEntries(std::vector<RemoteWindowEntry>& windowEntries);
// The pseudo entry for the whole desktop: titled, named and pathed "DESKTOP".
void addDesktopEntry(std::vector<RemoteWindowEntry>& windowEntries);
// Tests one top-level window and appends it when it passes: visible, titled, of a process
// we can read that is not this program (ownProgramName, upper case), with a system menu and
// not disabled, of non-zero size and on a monitor.
void addWindowEntry(std::vector<RemoteWindowEntry>& windowEntries, plat::HWND window,
                    const std::u16string& ownProgramName);
// This program's name as the table would show it.
std::u16string ownProgramName();
// The letters a to z made upper case; every other unit unchanged.
std::u16string toUpperAscii(std::u16string text);

} // namespace hv::hostara
