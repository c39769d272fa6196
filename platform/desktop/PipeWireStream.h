// A consumer of one PipeWire video stream, the pictures of a screen cast. Frames arrive on
// PipeWire's own thread in memory buffers (never GPU buffers), are copied into frames of ours
// in 32-bit B, G, R, x order, the format the capture path takes, and the newest one is kept
// for the user-interface thread. Each frame's damage (the areas it changed, when the producer
// says; all of it otherwise) is gathered until taken. Any screen cast that hands out a
// PipeWire node can feed it: the compositor's own remote desktop today, a desktop portal later.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::desk {

struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;                    // bytes from one row to the next: width * 4
    std::vector<std::uint8_t> bytes;   // B, G, R, x
};

struct VideoSize {
    int width = 0;
    int height = 0;
};

// What changed since the damage was last taken: frames counts the frames that arrived; with
// whole set, all of the picture may have changed, else exactly the areas.
struct FrameDamage {
    std::uint64_t frames = 0;
    bool whole = false;
    std::vector<RECT> areas;
};

class PipeWireStream {
public:
    // Both are called on PipeWire's thread: frameArrived after each new frame was kept, lost
    // once, with a reason, when the stream or the PipeWire daemon goes away or fails.
    struct Listener {
        std::function<void()> frameArrived;
        std::function<void(const std::string& reason)> lost;
    };

    // Connects to the PipeWire daemon (through remoteFd when it is not -1, which the stream
    // then owns; else the user's daemon) and to the node; nullptr with error set when either
    // fails. Frames come once the producer starts the stream.
    static std::unique_ptr<PipeWireStream> open(std::uint32_t nodeId, int remoteFd, Listener listener,
                                                std::string& error);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // The newest frame; nullptr before the first. The frame stays as it is while held.
    std::shared_ptr<const VideoFrame> latestFrame() const;
    // Waits up to timeoutMs for a first frame; false when none came.
    bool waitForFirstFrame(int timeoutMs) const;
    // The picture size agreed with the producer; 0 x 0 before it is.
    VideoSize agreedSize() const;
    // The damage gathered since the last call, and a fresh start.
    FrameDamage takeDamage();

    // A frame larger than this on either side is refused (the stream then carries nothing).
    static constexpr int kMaxSide = 16384;

    struct State;

private:
    explicit PipeWireStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace plat::desk
