// Building the viewer's requests and reading the host's replies, for the host's tests.
#pragma once

#include "common/net/TcpCom.h"
#include "common/picture/ImagePayload.h"
#include "common/wire/MessageHeader.h"
#include "common/wire/MessageRing.h"
#include "platform/core/Types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace hosttest {

using Bytes = std::vector<std::uint8_t>;

// The port the host's connection manager listens on.
inline plat::UINT listeningPort()
{
    std::string address;
    plat::UINT port = 0;
    hv::CTcpCom::instance()->listenStream.GetSockName(address, port);
    return port;
}

// A header-only message as the viewer sends it.
inline hv::MessageHeader message(std::uint32_t command)
{
    alignas(4) std::uint8_t buffer[hv::HEADER_SIZE + 4];
    hv::initMessageHeader(buffer);
    hv::MessageHeader header = hv::headerOf(buffer);
    header.command = command;
    return header;
}

// An image request for a picture of width x height at bitsPixel of the window whose outer
// rectangle the viewer knows as known.
inline hv::MessageHeader imageRequest(plat::HWND target, std::int32_t width, std::int32_t height,
                                      std::uint16_t bitsPixel, std::uint32_t frameToken, const plat::RECT& known)
{
    hv::MessageHeader request = message(hv::CMD_GET_IMAGE);
    request.hwnd = plat::valueFromHandle(target);
    request.bitmap.bmWidth = width;
    request.bitmap.bmHeight = height;
    request.bitmap.bmWidthBytes = width * bitsPixel / 8;
    request.bitmap.bmPlanes = 1;
    request.bitmap.bmBitsPixel = bitsPixel;
    request.frameToken = frameToken;
    request.windowRect = known;
    return request;
}

inline Bytes bytesOf(const hv::MessageHeader& header)
{
    Bytes bytes(hv::HEADER_SIZE);
    std::memcpy(bytes.data(), &header, hv::HEADER_SIZE);
    return bytes;
}

inline hv::MessageHeader headerOf(const Bytes& message)
{
    hv::MessageHeader header;
    std::memcpy(&header, message.data(), hv::HEADER_SIZE);
    return header;
}

// Every message in the ring, oldest first, each cut to its length.
inline std::vector<Bytes> takeAll(hv::MessageRing& ring)
{
    std::vector<Bytes> messages;
    auto slot = std::make_unique<std::uint8_t[]>(hv::MessageRing::SLOT_SIZE);
    while (ring.take(slot.get())) {
        const std::uint32_t length = hv::messageLength(hv::headerOf(slot.get()));
        messages.emplace_back(slot.get(), slot.get() + std::min(length, hv::MessageRing::SLOT_SIZE));
    }
    return messages;
}

// Messages in a byte stream as the viewer receives it; a partial message at the end stays.
inline std::vector<Bytes> splitMessages(Bytes& stream)
{
    std::vector<Bytes> messages;
    std::size_t at = 0;
    while (stream.size() - at >= hv::HEADER_SIZE) {
        const std::uint32_t length = hv::messageLength(hv::headerOf(stream.data() + at));
        if (length < hv::HEADER_SIZE || stream.size() - at < length)
            break;
        messages.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
    return messages;
}

// The encoded picture that a run of picture messages carries, checked chunk by chunk as the
// viewer checks them; empty when any message is not a valid chunk in order.
inline Bytes assemblePicture(const std::vector<Bytes>& messages)
{
    hv::PictureAssembler assembler(64u << 20);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        hv::PictureChunk chunk{};
        if (hv::readPictureChunk(messages[i].data(), messages[i].size(), chunk) != hv::ChunkCheck::Valid)
            return {};
        const auto step = assembler.add(chunk);
        if (step == hv::PictureAssembler::Step::Complete && i + 1 == messages.size()) {
            const auto picture = assembler.picture();
            return Bytes(picture.begin(), picture.end());
        }
        if (step != hv::PictureAssembler::Step::Partial)
            return {};
    }
    return {};
}

// The raw (or difference) pixels a complete picture reply stands for.
inline Bytes decodeReply(const std::vector<Bytes>& messages)
{
    const Bytes encoded = assemblePicture(messages);
    if (encoded.empty())
        return {};
    const hv::MessageHeader header = headerOf(messages.front());
    Bytes pixels(static_cast<std::size_t>(header.bitmap.bmWidthBytes) * header.bitmap.bmHeight);
    std::vector<std::uint16_t> aligned((encoded.size() + 1) / 2);
    std::memcpy(aligned.data(), encoded.data(), encoded.size());
    std::vector<std::uint16_t> out((pixels.size() + 1) / 2);
    if (!hv::decodePicture(reinterpret_cast<const std::uint8_t*>(aligned.data()), encoded.size(), header.compressed,
                           reinterpret_cast<std::uint8_t*>(out.data()), pixels.size()))
        return {};
    std::memcpy(pixels.data(), out.data(), pixels.size());
    return pixels;
}

} // namespace hosttest
