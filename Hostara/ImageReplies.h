// The headers of the host's replies to one image request: the replies without picture (window
// gone, capture failed, size changed, unchanged) and the header every chunk of a picture
// starts from. To a viewer that offered features, each carries the extension block with the
// features the host uses and the request's serial; to any other viewer the bytes are those of
// the original format.
#pragma once

#include "common/wire/ExtensionBlock.h"
#include "common/wire/MessageHeader.h"

#include <cstdint>

namespace hv {
class MessageRing;
}

namespace hv::hostara {

// What the host does of what a viewer may offer.
inline constexpr std::uint32_t HOST_FEATURES = FEATURE_COMPRESSED_PICTURES | FEATURE_PICTURES_IN_FLIGHT;

// Fills in the extension block when features is not 0; leaves the header as it is otherwise.
void stampExtension(MessageHeader& reply, std::uint32_t features, std::uint32_t serial, std::uint32_t codeSize = 0);

// The serial of a request: its block's, 0 without one.
std::uint32_t requestSerial(const MessageHeader& request);

class ImageReplies {
public:
    // ring: nullptr while not connected (nothing is sent). features: those the host uses with
    // this viewer (0: the original format).
    ImageReplies(MessageRing* ring, const MessageHeader& request, std::uint32_t features)
        : ring(ring), request(request), features(features)
    {
    }

    // subCommand 0: the viewer stops asking for this window.
    void noWindow() const;
    // subCommand 1: the viewer asks again.
    void captureFailed() const;
    void sizeChanged(const RECT& live) const;
    // The picture is the one the viewer has; captured: the descriptor of its capture.
    void unchanged(const BITMAP& captured) const;

    // The header every chunk of a picture starts from.
    MessageHeader pictureHeader(const BITMAP& bitmap, const RECT& rect, std::uint32_t compressed,
                                std::uint32_t frameToken, std::uint32_t codeSize) const;

private:
    // The header alone, every field not given 0.
    void withoutPicture(std::uint32_t subCommand, std::uint32_t imageStatus, const BITMAP& bitmap,
                        const RECT& windowRect = {}) const;

    MessageRing* ring;
    const MessageHeader& request;
    std::uint32_t features;
};

} // namespace hv::hostara
