// The stamp the end-to-end benchmark's animation draws each frame and its sampler reads back
// from the viewer's screen: a red, a green and a blue block to find it by, then a frame number
// in 16 blocks (white for a one, most significant first) and its complement in 16 more, so
// that a stamp caught half drawn or blurred by a lossy code is refused rather than misread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace hv::bench {

constexpr int stampBlock = 12;   // block side in pixels
constexpr int stampBits = 16;
constexpr int stampBlocks = 3 + 2 * stampBits;
constexpr int stampWidth = stampBlocks * stampBlock;

constexpr std::uint32_t stampRed = 0xff0000;
constexpr std::uint32_t stampGreen = 0x00ff00;
constexpr std::uint32_t stampBlue = 0x0000ff;

inline std::array<std::uint32_t, stampBlocks> stampColours(std::uint32_t frame)
{
    std::array<std::uint32_t, stampBlocks> colours{stampRed, stampGreen, stampBlue};
    for (int bit = 0; bit < stampBits; ++bit) {
        const bool one = (frame >> (stampBits - 1 - bit)) & 1u;
        colours[3 + bit] = one ? 0xffffff : 0x000000;
        colours[3 + stampBits + bit] = one ? 0x000000 : 0xffffff;
    }
    return colours;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

inline bool isRed(Rgb c) { return c.r > 160 && c.g < 96 && c.b < 96; }
inline bool isGreen(Rgb c) { return c.g > 160 && c.r < 96 && c.b < 96; }
inline bool isBlue(Rgb c) { return c.b > 160 && c.r < 96 && c.g < 96; }

// The frame number from the colours at the blocks' centres, or nothing when the marks or the
// complement do not agree.
inline std::optional<std::uint32_t> readStamp(const std::array<Rgb, stampBlocks>& centres)
{
    if (!isRed(centres[0]) || !isGreen(centres[1]) || !isBlue(centres[2]))
        return std::nullopt;
    std::uint32_t frame = 0;
    for (int bit = 0; bit < stampBits; ++bit) {
        const auto light = [](Rgb c) { return c.r + c.g + c.b > 3 * 128; };
        const bool one = light(centres[3 + bit]);
        if (one == light(centres[3 + stampBits + bit]))
            return std::nullopt;
        frame = (frame << 1) | (one ? 1u : 0u);
    }
    return frame;
}

} // namespace hv::bench
