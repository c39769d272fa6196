/*
 * Sets up a fresh message header and sums a message's two length fields in unsigned 32-bit
 * arithmetic, which wraps on overflow.
 */
#include "common/wire/MessageHeader.h"

#include <cstring>

namespace hv {

void initMessageHeader(void* buffer)
{
    std::memset(buffer, 0, HEADER_SIZE + 4);
    MessageHeader& header = headerOf(buffer);
    header.signature = MESSAGE_SIGNATURE;
    header.headerSize = HEADER_SIZE;
    header.dataSize = 0;
}

std::uint32_t messageLength(const MessageHeader& header)
{
    return header.headerSize + header.dataSize;
}

} // namespace hv
