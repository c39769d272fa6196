// The end-to-end benchmark's sampler: reads the animation's stamp from the viewer's screen and
// logs each frame number the moment it first shows there.
//
//   e2e_sampler --find                 prints "X Y BLOCK BOX" (the stamp's left edge, the row
//                                      through its blocks' centres, the block width in pixels and
//                                      the width of the box scenario's area under the stamp, 0
//                                      when there is none) or exits 3
//   e2e_sampler --exact                exits 0 when the stamp on the screen is pixel for pixel the
//                                      one drawn (the view shows the source at 1:1), 4 otherwise
//   e2e_sampler --seconds S [--log FILE] [--poll-us 1000]
//                                      finds the stamp, then reads that one row every poll for S
//                                      seconds; logs "FRAME NANOSECONDS" per new frame seen, and
//                                      "reads R readable N" on the standard error at the end
// The display is the one DISPLAY names; the clock is the monotonic one the animation logs by.
#include "bench/e2e/FrameStamp.h"

#include <xcb/xcb.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

using hv::bench::Rgb;

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A strip of the root window's pixels (32 bits a pixel, blue first, as a depth-24 screen
// gives them).
class Grab {
public:
    Grab(xcb_connection_t* connection, xcb_window_t root, int x, int y, int width, int height)
        : width(width), height(height)
    {
        reply.reset(xcb_get_image_reply(connection,
                                        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                                                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                                      static_cast<std::uint16_t>(width),
                                                      static_cast<std::uint16_t>(height), ~0u),
                                        nullptr));
        if (reply && xcb_get_image_data_length(reply.get()) >= width * height * 4)
            data = xcb_get_image_data(reply.get());
    }

    bool ok() const { return data != nullptr; }

    Rgb at(int x, int y) const
    {
        const std::uint8_t* p = data + (static_cast<std::size_t>(y) * width + x) * 4;
        return {p[2], p[1], p[0]};
    }

    const int width;
    const int height;

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<xcb_get_image_reply_t, Free> reply;
    const std::uint8_t* data = nullptr;
};

struct Place {
    int x = 0;
    int y = 0;
    double block = 0;
};

int runOf(const Grab& grab, int x, int y, bool (*is)(Rgb))
{
    int end = x;
    while (end < grab.width && is(grab.at(end, y)))
        ++end;
    return end - x;
}

// The frame number of a stamp whose left edge is at (x, y) in grab, or nothing.
std::optional<std::uint32_t> decodeAt(const Grab& grab, int x, int y, double block)
{
    std::array<Rgb, hv::bench::stampBlocks> centres;
    for (int i = 0; i < hv::bench::stampBlocks; ++i)
        centres[i] = grab.at(std::min(grab.width - 1, x + static_cast<int>((i + 0.5) * block)), y);
    return hv::bench::readStamp(centres);
}

// Where the run of pixels that pass is() begins within a few pixels of x (a scaled picture
// blends the pixels where two blocks meet), or -1.
int startOf(const Grab& grab, int x, int y, bool (*is)(Rgb))
{
    for (int at = x; at < std::min(grab.width, x + 3); ++at)
        if (is(grab.at(at, y)))
            return at;
    return -1;
}

// The first red, green and blue run of about one width in a row, as the stamp's marks are drawn,
// followed by a readable number.
std::optional<Place> findStamp(const Grab& grab)
{
    for (int y = 0; y < grab.height; ++y) {
        for (int x = 0; x < grab.width; ++x) {
            if (!hv::bench::isRed(grab.at(x, y)))
                continue;
            const int red = runOf(grab, x, y, hv::bench::isRed);
            const int greenAt = startOf(grab, x + red, y, hv::bench::isGreen);
            const int green = greenAt < 0 ? 0 : runOf(grab, greenAt, y, hv::bench::isGreen);
            const int blueAt = green ? startOf(grab, greenAt + green, y, hv::bench::isBlue) : -1;
            const int blue = blueAt < 0 ? 0 : runOf(grab, blueAt, y, hv::bench::isBlue);
            if (red >= 3 && blue > 0 && std::abs(green - red) <= 2 && std::abs(blue - red) <= 2) {
                // Blocks are square; what lies under the stamp may be red as well.
                const Place place{x, std::min(grab.height - 1, y + red / 2), (blueAt + blue - x) / 3.0};
                if (decodeAt(grab, place.x, place.y, place.block))
                    return place;
            }
            x += red;
        }
    }
    return std::nullopt;
}

// The width of the unbroken run of lit pixels that starts at the stamp's left edge, half way
// down the box scenario's area (drawn under the stamp, its stripes never black).
int boxWidth(const Grab& grab, const Place& place)
{
    const int y = place.y + static_cast<int>(place.block * 20);
    if (y >= grab.height)
        return 0;
    const auto lit = [](Rgb c) { return c.r + c.g + c.b > 96; };
    int left = place.x - 2;
    while (left < place.x + 3 && !lit(grab.at(std::max(0, left), y)))
        ++left;
    int right = left;
    while (right < grab.width && lit(grab.at(right, y)))
        ++right;
    return right - left;
}

std::optional<std::uint32_t> readRow(xcb_connection_t* connection, xcb_window_t root, const Place& place)
{
    const Grab row(connection, root, place.x, place.y, static_cast<int>(place.block * hv::bench::stampBlocks + 0.5), 1);
    return row.ok() ? decodeAt(row, 0, 0, place.block) : std::nullopt;
}

// Whether every pixel of the stamp's middle row has its block's colour (within what a 16-bit
// picture loses): true only when the stamp is shown at its own size, unscaled and unblurred.
bool stampIsExact(xcb_connection_t* connection, xcb_window_t root, const Place& place)
{
    const Grab row(connection, root, place.x, place.y, hv::bench::stampWidth, 1);
    const std::optional<std::uint32_t> frame = row.ok() ? decodeAt(row, 0, 0, hv::bench::stampBlock) : std::nullopt;
    if (!frame)
        return false;
    const auto colours = hv::bench::stampColours(*frame);
    for (int x = 0; x < hv::bench::stampWidth; ++x) {
        const std::uint32_t expected = colours[x / hv::bench::stampBlock];
        const Rgb shown = row.at(x, 0);
        const int r = static_cast<int>(expected >> 16), g = static_cast<int>((expected >> 8) & 0xff),
                  b = static_cast<int>(expected & 0xff);
        if (std::abs(shown.r - r) > 12 || std::abs(shown.g - g) > 12 || std::abs(shown.b - b) > 12)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool findOnly = false;
    bool exactOnly = false;
    double seconds = 0;
    long pollMicroseconds = 1000;
    std::string logPath;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--find")
            findOnly = true;
        else if (name == "--exact")
            exactOnly = true;
        else if (name == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (name == "--log" && i + 1 < argc)
            logPath = argv[++i];
        else if (name == "--poll-us" && i + 1 < argc)
            pollMicroseconds = std::atol(argv[++i]);
        else {
            std::fprintf(stderr, "usage: e2e_sampler --find | --exact | --seconds S [--log FILE] [--poll-us N]\n");
            return 2;
        }
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "e2e_sampler: cannot open the display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const Grab whole(connection, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels);
    const std::optional<Place> place = whole.ok() ? findStamp(whole) : std::nullopt;
    if (!place) {
        std::fprintf(stderr, whole.ok() ? "e2e_sampler: no stamp on the screen\n" : "e2e_sampler: cannot read the screen\n");
        return 3;
    }
    if (exactOnly)
        return stampIsExact(connection, screen->root, *place) ? 0 : 4;
    if (findOnly) {
        std::printf("%d %d %.2f %d\n", place->x, place->y, place->block, boxWidth(whole, *place));
        return 0;
    }

    std::FILE* log = logPath.empty() ? stdout : std::fopen(logPath.c_str(), "w");
    if (!log)
        return 1;
    const std::int64_t end = monotonicNanoseconds() + static_cast<std::int64_t>(seconds * 1e9);
    std::optional<std::uint32_t> last;
    long reads = 0, readable = 0;
    while (monotonicNanoseconds() < end) {
        const std::optional<std::uint32_t> frame = readRow(connection, screen->root, *place);
        const std::int64_t seen = monotonicNanoseconds();
        ++reads;
        if (frame) {
            ++readable;
            if (frame != last)
                std::fprintf(log, "%u %lld\n", *frame, static_cast<long long>(seen));
            last = frame;
        }
        usleep(static_cast<useconds_t>(pollMicroseconds));
    }
    std::fclose(log);
    std::fprintf(stderr, "reads %ld readable %ld\n", reads, readable);
    return 0;
}
