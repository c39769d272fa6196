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
#include "bench/e2e/AnimationFrames.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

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

void writeTextLine(std::FILE* text, std::uint32_t frame)
{
    std::fprintf(text, "%06u the quick brown fox jumps over the lazy dog %08x %s\n", frame, frame * 2654435761u,
                 frame % 3 == 0 ? "-- and scrolls on" : "");
    std::fflush(text);
}

} // namespace

int main(int argc, char** argv)
{
    hv::bench::AnimationOptions options;
    if (!hv::bench::parseAnimationOptions(argc, argv, options, true)) {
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

    // The window: the stamp (and the box under it) at (x, y), or the whole screen with the
    // stamp at (x, y) inside it.
    const hv::bench::FrameArea area = hv::bench::frameArea(options, screen->width_in_pixels, screen->height_in_pixels);
    // Held in place and above the window manager's windows: the stamp must stay visible.
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {0x000000, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(area.x),
                      static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    Painter painter(connection, screen, window, area.width, area.height);
    const auto fill = [&painter](std::uint32_t rgb, int x, int y, int width, int height) {
        painter.fill(rgb, x, y, width, height);
    };

    const auto period = static_cast<std::int64_t>(1e9 / options.fps);
    const auto frames = static_cast<std::uint32_t>(options.seconds * options.fps);
    const std::int64_t start = hv::bench::monotonicNanoseconds() + period;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        hv::bench::sleepUntil(start + frame * period);
        if (text)
            writeTextLine(text, frame);
        hv::bench::drawFrame(fill, area, frame);
        painter.show();
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        hv::bench::logFrame(log, frame, hv::bench::monotonicNanoseconds());
    }
    std::fflush(log);
    xcb_disconnect(connection);
    return 0;
}
