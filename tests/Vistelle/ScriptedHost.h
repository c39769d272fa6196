// A host for the viewer's tests: it listens on a loopback port, takes one viewer, splits what
// the viewer sends into messages and keeps them, answers every window-list request with its
// `windows`, and sends the image replies the test scripts (whole pictures, differences, chunks
// made by hand, replies without picture).
#pragma once

#include "common/picture/FrameDifference.h"
#include "common/picture/ImagePayload.h"
#include "common/wire/ExtensionBlock.h"
#include "common/wire/MessageHeader.h"
#include "common/wire/WindowList.h"
#include "platform/gdi/Bitmap.h"
#include "tests/support/LoopbackSockets.h"

#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vtest {

using Bytes = std::vector<std::uint8_t>;

inline hv::MessageHeader headerOf(const Bytes& message)
{
    hv::MessageHeader header;
    std::memcpy(&header, message.data(), hv::HEADER_SIZE);
    return header;
}

// A header with initMessageHeader's fields and the given command.
inline hv::MessageHeader newHeader(std::uint32_t command)
{
    alignas(hv::MessageHeader) std::uint8_t buffer[hv::HEADER_SIZE + 4];
    hv::initMessageHeader(buffer);
    hv::MessageHeader header;
    std::memcpy(&header, buffer, hv::HEADER_SIZE);
    header.command = command;
    return header;
}

inline Bytes bytesOf(const hv::MessageHeader& header)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&header);
    return Bytes(p, p + hv::HEADER_SIZE);
}

inline hv::RemoteWindowEntry window(std::uint32_t handle, const std::u16string& title, int width, int height,
                                    const std::u16string& program = u"PROGRAM.EXE")
{
    hv::RemoteWindowEntry entry;
    entry.handle = handle;
    entry.title = title;
    entry.programName = program;
    entry.rect = plat::RECT{0, 0, width, height};
    return entry;
}

// A 16-bit picture's descriptor as the host reports it.
inline plat::BITMAP bitmap16(int width, int height)
{
    plat::BITMAP b;
    b.bmWidth = width;
    b.bmHeight = height;
    b.bmWidthBytes = plat::PixelArrayRowBytes(width, 16);
    b.bmPlanes = 1;
    b.bmBitsPixel = 16;
    return b;
}

class ScriptedHost {
public:
    ScriptedHost()
    {
        listener.onAccept = [this] {
            connection = std::make_unique<Connection>(*this);
            listener.Accept(*connection);
        };
        port = listener.listenOnLoopback();
    }

    plat::UINT port = 0;
    std::vector<hv::RemoteWindowEntry> windows;
    bool answerWindowLists = true;
    // Features the host shows in the extension block of its window lists (0: none, as a host
    // of the original format).
    std::uint32_t showsFeatures = 0;
    std::vector<Bytes> received;

    bool connected() const { return connection != nullptr && !connection->closed; }
    bool closed() const { return connection != nullptr && connection->closed; }

    // The viewer ends the connection from its side: the host closes too.
    void drop() { connection.reset(); }
    // The host's side goes with a reset instead of an orderly end.
    void reset()
    {
        if (connection) {
            linger abortive{1, 0};
            setsockopt(connection->m_hSocket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        connection.reset();
    }

    std::vector<hv::MessageHeader> receivedOf(std::uint32_t command) const
    {
        std::vector<hv::MessageHeader> found;
        for (const Bytes& m : received)
            if (headerOf(m).command == command)
                found.push_back(headerOf(m));
        return found;
    }
    std::vector<hv::MessageHeader> imageRequests() const { return receivedOf(hv::CMD_GET_IMAGE); }
    std::vector<hv::MessageHeader> listRequests() const { return receivedOf(hv::CMD_GET_WINDOW_LIST); }
    // Input messages: pointer, buttons, wheel, keys and the release of held keys, in order.
    std::vector<hv::MessageHeader> inputs() const
    {
        std::vector<hv::MessageHeader> found;
        for (const Bytes& m : received) {
            const hv::MessageHeader h = headerOf(m);
            if (h.command == hv::CMD_NONE || h.command == hv::CMD_RELEASE_KEYS)
                found.push_back(h);
        }
        return found;
    }

    bool send(const Bytes& message) { return connection && connection->sendAll(message); }
    bool send(const hv::MessageHeader& header) { return send(bytesOf(header)); }

    void sendWindowList(const std::vector<hv::RemoteWindowEntry>& list)
    {
        Bytes message(hv::MAX_MESSAGE_SIZE);
        message.resize(hv::buildWindowListMessage(list, message.data()));
        if (showsFeatures)
            hv::setExtension(hv::headerOf(message.data()),
                             hv::ExtensionBlock{hv::EXTENSION_MAGIC, showsFeatures, 0, 0, {}});
        send(message);
    }

    // A reply without picture to `request`: window gone, capture failed, size differs (with the
    // window's new rectangle) or unchanged.
    static hv::MessageHeader statusReply(const hv::MessageHeader& request, std::uint32_t status, std::uint32_t subCommand,
                                         plat::RECT rect = {})
    {
        hv::MessageHeader reply = newHeader(hv::CMD_IMAGE);
        reply.hwnd = request.hwnd;
        reply.bitmap = request.bitmap;
        reply.frameToken = request.frameToken;
        reply.imageStatus = status;
        reply.subCommand = subCommand;
        reply.windowRect = rect;
        return reply;
    }

    // The picture messages of `raw` (a 16-bit pixel array of the request's size) as the host
    // sends them: whole (token 0) or, with `previous`, the difference against it (the
    // request's token), run-length coded.
    static std::vector<Bytes> pictureMessages(const hv::MessageHeader& request, const Bytes& raw,
                                              const Bytes* previous = nullptr)
    {
        Bytes payload = raw;
        hv::MessageHeader reply = newHeader(hv::CMD_IMAGE);
        reply.hwnd = request.hwnd;
        reply.bitmap = bitmap16(request.bitmap.bmWidth, request.bitmap.bmHeight);
        reply.imageStatus = hv::IMAGE_OK;
        if (previous) {
            hv::formDifference(previous->data(), raw.data(), payload.data(), raw.size());
            reply.frameToken = request.frameToken;
        }
        Bytes code(payload.size());
        const hv::EncodedPicture encoded = hv::encodePicture(payload.data(), payload.size(), 16, code.data());
        reply.compressed = encoded.compressed;
        return chunks(reply, code.data(), encoded.size);
    }

    // The picture messages of an already encoded picture under `reply`.
    static std::vector<Bytes> chunks(const hv::MessageHeader& reply, const std::uint8_t* encoded, std::size_t size)
    {
        std::vector<Bytes> messages;
        Bytes buffer(hv::MAX_PICTURE_MESSAGE_SIZE);
        hv::sendPictureMessages(reply, encoded, size, buffer.data(), [&](const void* m, std::uint32_t length) {
            const auto* p = static_cast<const std::uint8_t*>(m);
            messages.emplace_back(p, p + length);
        });
        return messages;
    }

    void sendAll(const std::vector<Bytes>& messages)
    {
        for (const Bytes& m : messages)
            send(m);
    }

private:
    class Connection : public hvtest::PeerSocket {
    public:
        explicit Connection(ScriptedHost& host) : host(host) {}
        bool closed = false;

    protected:
        void OnReceive(int errorCode) override
        {
            const std::size_t before = received.size();
            PeerSocket::OnReceive(errorCode);
            if (received.size() == before)
                return;
            // Whole messages leave the buffer; a part waits for the rest.
            while (received.size() >= hv::HEADER_SIZE) {
                hv::MessageHeader header;
                std::memcpy(&header, received.data(), hv::HEADER_SIZE);
                const std::size_t length = std::size_t{header.headerSize} + header.dataSize;
                if (length < hv::HEADER_SIZE || received.size() < length)
                    break;
                Bytes message(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(length));
                received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(length));
                host.received.push_back(message);
                if (header.command == hv::CMD_GET_WINDOW_LIST && host.answerWindowLists)
                    host.sendWindowList(host.windows);
            }
        }
        void OnClose(int errorCode) override
        {
            PeerSocket::OnClose(errorCode);
            closed = true;
        }

    private:
        ScriptedHost& host;
    };

    hvtest::AcceptingSocket listener;
    std::unique_ptr<Connection> connection;
};

} // namespace vtest
