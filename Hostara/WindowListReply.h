// The answer to the viewer's window-list request, built from the window table.
#pragma once

#include "common/wire/RemoteWindowEntry.h"

#include <cstdint>
#include <vector>

namespace hv::hostara {

// Writes the CMD_WINDOW_LIST message for the table into buffer (at least MAX_MESSAGE_SIZE
// bytes): one record per entry in table order, the module path left out. A table of more
// than 62 entries sends its first 62, the desktop first, so that the reply still fits one
// message. Returns the message length.
std::uint32_t buildWindowListReply(const std::vector<RemoteWindowEntry>& windowEntries, void* buffer);

} // namespace hv::hostara
