// What the end-to-end benchmark's animations draw, shared by the X client (e2e_animation) and
// the toolkit client (e2e_qt_animation), so that both put the same pixels on the screen: the
// options they take, where each scenario's changing area lies, and each frame's fills.
// Drawing goes through a fill(rgb, x, y, width, height) of the caller's, in the coordinates of
// the changing area.
#pragma once

#include "bench/e2e/FrameStamp.h"

#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace hv::bench {

constexpr int boxWidth = 640;
constexpr int boxHeight = 480;
constexpr int stripeWidth = 32;

struct AnimationOptions {
    std::string scenario = "idle";
    double fps = 30;
    double seconds = 20;
    int x = 40;
    int y = 40;
    std::string logPath;
    std::string textPath;
};

// The options from the command line; false on an unknown option, a missing value, an unknown
// scenario or a rate or length out of range. A program without a terminal to feed (textAllowed
// false) refuses the text scenario.
inline bool parseAnimationOptions(int argc, char** argv, AnimationOptions& options, bool textAllowed)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (name == "--scenario")
            options.scenario = value;
        else if (name == "--fps")
            options.fps = std::atof(value);
        else if (name == "--seconds")
            options.seconds = std::atof(value);
        else if (name == "--x")
            options.x = std::atoi(value);
        else if (name == "--y")
            options.y = std::atoi(value);
        else if (name == "--log")
            options.logPath = value;
        else if (name == "--text-to" && textAllowed)
            options.textPath = value;
        else
            return false;
    }
    const bool known = options.scenario == "idle" || options.scenario == "box" ||
                       (textAllowed && options.scenario == "text") || options.scenario == "screen";
    const bool placed = options.x >= 0 && options.y >= 0 && options.x <= 16384 && options.y <= 16384;
    return known && placed && options.fps > 0 && options.fps <= 240 && options.seconds > 0 &&
           options.seconds <= 86400;
}

// The part of the screen a scenario changes (the stamp and the box under it, or the whole
// screen) and the stamp's place within it.
struct FrameArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int stampX = 0;
    int stampY = 0;
    bool box = false;
    bool whole = false;
};

inline FrameArea frameArea(const AnimationOptions& options, int screenWidth, int screenHeight)
{
    FrameArea area;
    area.box = options.scenario == "box";
    area.whole = options.scenario == "screen";
    area.width = area.whole ? screenWidth : area.box ? boxWidth : stampWidth;
    area.height = area.whole ? screenHeight : stampBlock + (area.box ? boxHeight : 0);
    area.x = area.whole ? 0 : options.x;
    area.y = area.whole ? 0 : options.y;
    area.stampX = area.whole ? options.x : 0;
    area.stampY = area.whole ? options.y : 0;
    return area;
}

// The stamp with its top-left corner at (x, y).
template <typename Fill>
void drawStamp(Fill&& fill, std::uint32_t frame, int x, int y)
{
    const auto blocks = stampColours(frame);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        fill(blocks[i], x + static_cast<int>(i) * stampBlock, y, stampBlock, stampBlock);
}

// Stripes whose colours move on by one palette entry a frame over the area at (x, y): every
// pixel changes, and the area stays as easy to code as a plain picture with long runs.
template <typename Fill>
void drawStripes(Fill&& fill, std::uint32_t frame, int x, int y, int width, int height)
{
    static constexpr std::array<std::uint32_t, 7> palette{0xd04040, 0x40a040, 0x4060d0, 0xe0c040,
                                                          0x40c0c0, 0xa050b0, 0xf0f0f0};
    for (int stripe = 0; stripe * stripeWidth < width; ++stripe) {
        const std::uint32_t colour = palette[(stripe + frame) % palette.size()];
        fill(colour, x + stripe * stripeWidth, y, stripeWidth, height);
    }
}

// One frame of the scenario over its area (whose black background is the caller's).
template <typename Fill>
void drawFrame(Fill&& fill, const FrameArea& area, std::uint32_t frame)
{
    if (area.box)
        drawStripes(fill, frame, 0, stampBlock, boxWidth, boxHeight);
    if (area.whole) {
        drawStripes(fill, frame, 0, 0, area.width, area.height);
        // A black margin keeps the stamp's red, green and blue marks apart from stripes of
        // the same colours, so that the sampler finds them.
        fill(0x000000, area.stampX - stampBlock, area.stampY - stampBlock, stampWidth + 2 * stampBlock,
             3 * stampBlock);
    }
    drawStamp(fill, frame, area.stampX, area.stampY);
}

inline std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

inline void sleepUntil(std::int64_t deadline)
{
    timespec at{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

// The log line of a frame on the display: its number as the stamp carries it, and when.
inline void logFrame(std::FILE* log, std::uint32_t frame, std::int64_t at)
{
    std::fprintf(log, "%u %lld\n", frame & 0xffffu, static_cast<long long>(at));
}

} // namespace hv::bench
