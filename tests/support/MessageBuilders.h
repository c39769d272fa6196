// Small builders of wire messages for tests.
#pragma once

#include "common/wire/MessageHeader.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace hvtest {

// A message of headerSize 140 and the given payload length; payload bytes count up from
// fill, and the command field carries tag so that messages can be told apart.
inline std::vector<std::uint8_t> makeMessage(std::uint32_t payloadSize, std::uint32_t tag, std::uint8_t fill = 0)
{
    std::vector<std::uint8_t> message(hv::HEADER_SIZE + payloadSize + 4);
    hv::initMessageHeader(message.data());
    hv::MessageHeader& header = hv::headerOf(message.data());
    header.command = tag;
    header.dataSize = payloadSize;
    for (std::uint32_t i = 0; i < payloadSize; ++i)
        message[hv::HEADER_SIZE + i] = static_cast<std::uint8_t>(fill + i);
    message.resize(hv::HEADER_SIZE + payloadSize);
    return message;
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace hvtest
