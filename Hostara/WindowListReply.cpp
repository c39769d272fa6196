/*
 * Forwards the window table to buildWindowListMessage, which writes the reply into buffer and
 * returns its length.
 */
#include "Hostara/WindowListReply.h"

#include "common/wire/WindowList.h"

namespace hv::hostara {

std::uint32_t buildWindowListReply(const std::vector<RemoteWindowEntry>& windowEntries, void* buffer)
{
    return buildWindowListMessage(windowEntries, buffer);
}

} // namespace hv::hostara
