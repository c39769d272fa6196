// Named mutexes as a single-instance lock: a name held by one process at a time, for the
// life of its handle or of the process, whichever ends first. The lock goes with the
// process however it ends (a crash or SIGKILL included): the kernel drops it with the
// process's descriptors. Names are per user.
#pragma once

#include "platform/core/Types.h"

namespace plat {

class KernelHandle;
using HANDLE = KernelHandle*;

// Creates the named mutex and holds it (whether or not initialOwner is set: a named mutex
// here is only ever held by the process that made it first). GetLastError then says
// ERROR_SUCCESS, or ERROR_ALREADY_EXISTS when another holder has the name; the handle is
// valid in both cases. nullptr when the lock cannot be made at all. Without a name (null or
// empty) the handle names nothing and never exists already. attributes is not used.
HANDLE CreateMutexW(const void* attributes, BOOL initialOwner, const char* name);

// Closes a handle from CreateMutexW, giving the name back if this handle held it.
BOOL CloseHandle(HANDLE handle);

} // namespace plat
