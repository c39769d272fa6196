// The end-to-end benchmark's animation as a toolkit client: the same frames as e2e_animation
// (the stamp at --x/--y and, by scenario, the box of stripes under it or stripes over the whole
// screen; see AnimationFrames.h), drawn into a full-screen window with Qt Widgets. A Wayland
// client cannot place its window, but a full-screen one starts at the screen's origin, so the
// stamp lands where the X client puts it, and the sampler finds it unchanged. It runs on any
// platform Qt has: wayland on a Wayland compositor, xcb on an X display.
//
// Each frame repaints the changing area at once (the toolkit's backing store hands the whole
// area to the display in one go); then the display server is asked a question and answered,
// so that it has taken the frame, and the frame's number and the monotonic clock in
// nanoseconds go to the log, as e2e_animation logs them.
//
//   e2e_qt_animation --scenario idle|box|screen [--fps 30] [--seconds 20] [--x 40] [--y 40]
//                    [--log FILE]
#include "bench/e2e/AnimationFrames.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>

namespace {

class Animation final : public QWidget {
public:
    explicit Animation(const hv::bench::AnimationOptions& options) : options_(options)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::BlankCursor);
    }

    // Lays the scenario out on the screen as it is now; false when the window does not cover it.
    bool place()
    {
        const QSize screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()->size() : QSize();
        area_ = hv::bench::frameArea(options_, width(), height());
        return !screen.isEmpty() && size() == screen;
    }

    // Draws the frame and hands it to the display before returning.
    void showFrame(std::uint32_t frame)
    {
        frame_ = frame;
        drawn_ = true;
        repaint(area_.x, area_.y, area_.width, area_.height);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::black);
        if (!drawn_)
            return;
        const auto fill = [&painter, this](std::uint32_t rgb, int x, int y, int width, int height) {
            painter.fillRect(area_.x + x, area_.y + y, width, height, QColor::fromRgb(rgb));
        };
        hv::bench::drawFrame(fill, area_, frame_);
    }

private:
    hv::bench::AnimationOptions options_;
    hv::bench::FrameArea area_;
    std::uint32_t frame_ = 0;
    bool drawn_ = false;
};

// A round trip to the display server: on Wayland a sync on a queue of our own (the toolkit's
// reader thread keeps its events on its own queue), elsewhere the toolkit's own sync, which on
// X waits for a reply.
class DisplaySync {
public:
    DisplaySync()
    {
        if (QGuiApplication::platformName() != QLatin1String("wayland"))
            return;
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        display_ = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
        if (display_)
            queue_ = wl_display_create_queue(display_);
    }
    ~DisplaySync()
    {
        if (queue_)
            wl_event_queue_destroy(queue_);
    }
    DisplaySync(const DisplaySync&) = delete;
    DisplaySync& operator=(const DisplaySync&) = delete;

    bool usable() const { return QGuiApplication::platformName() != QLatin1String("wayland") || queue_; }

    void roundTrip()
    {
        if (queue_)
            wl_display_roundtrip_queue(display_, queue_);
        else
            QGuiApplication::sync();
    }

private:
    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
};

// Waits up to a few seconds for the window to be shown over the whole screen.
bool waitUntilFullScreen(Animation& animation)
{
    const std::int64_t end = hv::bench::monotonicNanoseconds() + 5'000'000'000;
    while (hv::bench::monotonicNanoseconds() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (animation.windowHandle() && animation.windowHandle()->isExposed() && animation.place())
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // The toolkit scales nothing: one pixel drawn is one pixel on the screen.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    hv::bench::AnimationOptions options;
    if (!hv::bench::parseAnimationOptions(argc, argv, options, false)) {
        std::fprintf(stderr, "usage: e2e_qt_animation --scenario idle|box|screen [--fps N] [--seconds S] [--x X] "
                             "[--y Y] [--log FILE]\n");
        return 2;
    }
    std::FILE* log = options.logPath.empty() ? stdout : std::fopen(options.logPath.c_str(), "w");
    if (!log) {
        std::fprintf(stderr, "e2e_qt_animation: cannot open the log\n");
        return 1;
    }
    DisplaySync sync;
    if (!sync.usable()) {
        std::fprintf(stderr, "e2e_qt_animation: cannot reach the Wayland display\n");
        return 1;
    }
    Animation animation(options);
    animation.showFullScreen();
    if (!waitUntilFullScreen(animation)) {
        std::fprintf(stderr, "e2e_qt_animation: the window was not shown over the whole screen (%dx%d)\n",
                     animation.width(), animation.height());
        return 1;
    }

    const auto period = static_cast<std::int64_t>(1e9 / options.fps);
    const auto frames = static_cast<std::uint32_t>(options.seconds * options.fps);
    const std::int64_t start = hv::bench::monotonicNanoseconds() + period;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        hv::bench::sleepUntil(start + frame * period);
        QApplication::processEvents();
        animation.place();
        animation.showFrame(frame);
        sync.roundTrip();
        hv::bench::logFrame(log, frame, hv::bench::monotonicNanoseconds());
    }
    std::fflush(log);
    return 0;
}
