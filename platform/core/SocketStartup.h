// Start-up of the socket library for the process.
#pragma once

#include "platform/core/Types.h"

namespace plat {

// Prepares the process for sockets: a write to a connection (or terminal pipe) that the peer
// has closed reports an error instead of ending the process (SIGPIPE is ignored). TRUE on
// success.
BOOL AfxSocketInit();

} // namespace plat
