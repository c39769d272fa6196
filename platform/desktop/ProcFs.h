// Processes of this machine as /proc shows them.
#pragma once

#include "platform/desktop/DesktopBackend.h"

#include <string>

namespace plat::desk {

// The executable of the process (the target of /proc/PID/exe) and its file name; false when
// there is no such process or we may not read it.
bool ReadProcessProgram(DWORD processId, ProcessModule& module);
DWORD CurrentProcessIdOfThisProgram();
// This machine's host name, as X clients put it into WM_CLIENT_MACHINE.
std::string LocalHostName();

} // namespace plat::desk
