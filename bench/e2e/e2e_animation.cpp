// The source of the end-to-end benchmark: an animation of known frame times on an X display.
//
// Every frame draws a stamp (a red, a green and a blue block, then the frame number in 16
// black-or-white blocks and its complement in 16 more) into a window held at a fixed place
// above everything else, and, by scenario, more change around it:
//   idle  the stamp only: a counter and nothing else
//   box   a 640 x 480 area of coloured stripes under the stamp, every pixel new each frame
//   screen the same stripes over the whole screen, every pixel of it new each frame, the stamp
//         in a black margin of one block on top of them
//   text  one line of text per frame written to a terminal (through --text-to FILE, a FIFO
//         the terminal reads), which scrolls it
// Each frame is drawn off the screen and copied to the window in one request, so that no
// capture ever sees half a frame. After each frame the display is asked a question and answered, so the frame is on the
// screen; then the frame's number and the monotonic clock in nanoseconds go to the log.
//
//   e2e_animation --scenario idle|box|text|screen [--fps 30] [--seconds 20] [--x 40] [--y 40]
//                 [--log FILE] [--text-to FILE]
// The display is the one DISPLAY names.
#include "bench/e2e/FrameStamp.h"

#include <xcb/xcb.h>

#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string scenario = "idle";
    double fps = 30;
    double seconds = 20;
    int x = 40;
    int y = 40;
    std::string logPath;
    std::string textPath;
};

constexpr int boxWidth = 640;
constexpr int boxHeight = 480;
constexpr int stripeWidth = 32;

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void sleepUntil(std::int64_t deadline)
{
    timespec at{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

bool parse(int argc, char** argv, Options& options)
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
        else if (name == "--text-to")
            options.textPath = value;
        else
            return false;
    }
    const bool known = options.scenario == "idle" || options.scenario == "box" || options.scenario == "text" ||
                       options.scenario == "screen";
    return known && options.fps > 0 && options.fps <= 240 && options.seconds > 0;
}

// Fills on an off-screen copy of the window, shown all at once by show().
class Painter {
public:
    Painter(xcb_connection_t* connection, const xcb_screen_t* screen, xcb_window_t window, int width, int height)
        : connection(connection), window(window), pixmap(xcb_generate_id(connection)),
          gc(xcb_generate_id(connection)), width(width), height(height)
    {
        xcb_create_pixmap(connection, screen->root_depth, pixmap, window, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height));
        const std::uint32_t noExposures = 0;
        xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        fill(0x000000, 0, 0, width, height);
    }

    void show()
    {
        xcb_copy_area(connection, pixmap, window, gc, 0, 0, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    }

    void fill(std::uint32_t rgb, int x, int y, int width, int height)
    {
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t rectangle{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(connection, pixmap, gc, 1, &rectangle);
    }

private:
    xcb_connection_t* connection;
    xcb_window_t window;
    xcb_pixmap_t pixmap;
    xcb_gcontext_t gc;
    int width;
    int height;
};

// The stamp with its top-left corner at (x, y) of the window.
void drawStamp(Painter& painter, std::uint32_t frame, int x, int y)
{
    const auto blocks = hv::bench::stampColours(frame);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        painter.fill(blocks[i], x + static_cast<int>(i) * hv::bench::stampBlock, y, hv::bench::stampBlock,
                     hv::bench::stampBlock);
}

// Stripes whose colours move on by one palette entry a frame over the area at (x, y): every
// pixel changes, and the area stays as easy to code as a plain picture with long runs.
void drawStripes(Painter& painter, std::uint32_t frame, int x, int y, int width, int height)
{
    static constexpr std::array<std::uint32_t, 7> palette{0xd04040, 0x40a040, 0x4060d0, 0xe0c040,
                                                          0x40c0c0, 0xa050b0, 0xf0f0f0};
    for (int stripe = 0; stripe * stripeWidth < width; ++stripe) {
        const std::uint32_t colour = palette[(stripe + frame) % palette.size()];
        painter.fill(colour, x + stripe * stripeWidth, y, stripeWidth, height);
    }
}

void writeTextLine(std::FILE* text, std::uint32_t frame)
{
    std::fprintf(text, "%06u the quick brown fox jumps over the lazy dog %08x %s\n", frame, frame * 2654435761u,
                 frame % 3 == 0 ? "-- and scrolls on" : "");
    std::fflush(text);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: e2e_animation --scenario idle|box|text|screen [--fps N] [--seconds S] [--x X] "
                             "[--y Y] [--log FILE] [--text-to FILE]\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "e2e_animation: cannot open the display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    std::FILE* log = options.logPath.empty() ? stdout : std::fopen(options.logPath.c_str(), "w");
    std::FILE* text = options.scenario == "text" && !options.textPath.empty()
                          ? std::fopen(options.textPath.c_str(), "w")
                          : nullptr;
    if (!log || (options.scenario == "text" && !text)) {
        std::fprintf(stderr, "e2e_animation: cannot open the log or the text output\n");
        return 1;
    }

    const bool box = options.scenario == "box";
    const bool whole = options.scenario == "screen";
    // The window: the stamp (and the box under it) at (x, y), or the whole screen with the
    // stamp at (x, y) inside it.
    const int width = whole ? screen->width_in_pixels : box ? boxWidth : hv::bench::stampWidth;
    const int height = whole ? screen->height_in_pixels : hv::bench::stampBlock + (box ? boxHeight : 0);
    const int windowX = whole ? 0 : options.x;
    const int windowY = whole ? 0 : options.y;
    const int stampX = whole ? options.x : 0;
    const int stampY = whole ? options.y : 0;
    // Held in place and above the window manager's windows: the stamp must stay visible.
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {0x000000, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(windowX),
                      static_cast<std::int16_t>(windowY), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    Painter painter(connection, screen, window, width, height);

    const auto period = static_cast<std::int64_t>(1e9 / options.fps);
    const auto frames = static_cast<std::uint32_t>(options.seconds * options.fps);
    const std::int64_t start = monotonicNanoseconds() + period;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        sleepUntil(start + frame * period);
        if (text)
            writeTextLine(text, frame);
        if (box)
            drawStripes(painter, frame, 0, hv::bench::stampBlock, boxWidth, boxHeight);
        if (whole) {
            drawStripes(painter, frame, 0, 0, width, height);
            // A black margin keeps the stamp's red, green and blue marks apart from stripes of
            // the same colours, so that the sampler finds them.
            painter.fill(0x000000, stampX - hv::bench::stampBlock, stampY - hv::bench::stampBlock,
                         hv::bench::stampWidth + 2 * hv::bench::stampBlock, 3 * hv::bench::stampBlock);
        }
        drawStamp(painter, frame, stampX, stampY);
        painter.show();
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        std::fprintf(log, "%u %lld\n", frame & 0xffffu, static_cast<long long>(monotonicNanoseconds()));
    }
    std::fflush(log);
    xcb_disconnect(connection);
    return 0;
}
