// The X display backend: the capture source for StretchBlt. A window is read from its
// frame's own pixmap (Composite), so a covered or partly off-screen window comes whole; the
// desktop from the root. Pixels arrive through shared memory (MIT-SHM) when the display
// can attach it, else in the GetImage reply.
#include "platform/core/Rects.h"
#include "platform/desktop/X11Desktop.h"

#include "platform/desktop/SystemMetrics.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

namespace plat::desk {

namespace {

class X11PixelSource final : public PixelSource {
public:
    X11PixelSource(X11Desktop& desktop, xcb_window_t window) : desktop_(desktop), window_(window) {}
    ~X11PixelSource() override
    {
        if (segment_)
            desktop_.returnSegment(segment_);
    }

    // Captured on the first call; later calls give the same pixels.
    bool pixels(PixelView& view) override
    {
        if (!taken_) {
            taken_ = true;
            captured_ = desktop_.captureWindowPixels(window_, view_, segment_, plainReply_);
        }
        if (captured_)
            view = view_;
        return captured_;
    }

private:
    X11Desktop& desktop_;
    xcb_window_t window_;
    bool taken_ = false;
    bool captured_ = false;
    PixelView view_;
    ShmSegment* segment_ = nullptr;
    Reply<xcb_get_image_reply_t> plainReply_;
};

// A part already read: its pixels stay valid while it lives.
class X11PartSource final : public PixelSource {
public:
    explicit X11PartSource(X11Desktop& desktop) : desktop_(desktop) {}
    ~X11PartSource() override
    {
        if (segment)
            desktop_.returnSegment(segment);
    }

    bool pixels(PixelView& out) override
    {
        out = view;
        return view.bits != nullptr;
    }

    PixelView view;
    ShmSegment* segment = nullptr;
    Reply<xcb_get_image_reply_t> plainReply;

private:
    X11Desktop& desktop_;
};

// Segments are made in steps of this size, so that slightly different captures share one.
constexpr std::size_t kSegmentGranule = 1 << 20;
// The largest capture read: a window of any size a client may make is read no further.
constexpr std::size_t kMaxCaptureBytes = std::size_t{256} << 20;

} // namespace

std::unique_ptr<PixelSource> X11Desktop::windowPixels(HWND hwnd)
{
    if (!isWindow(hwnd))
        return nullptr;
    return std::make_unique<X11PixelSource>(*this, id(hwnd));
}

int X11Desktop::bitsPerPixel(int depth) const
{
    const xcb_setup_t* setup = xcb_get_setup(c_);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}

// Redirects the frame (automatically: the display still draws it) so that it keeps all of
// its pixels. A frame redirected for the first time is given a moment to be drawn into its
// new pixmap. False when the frame cannot be redirected. The redirection is given back when
// the frame is destroyed or no capture has used it for kIdleRelease.
bool X11Desktop::ensureRedirected(xcb_window_t window, xcb_window_t frame)
{
    if (!hasComposite_)
        return false;
    if (hidden_.count(frame))
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (const auto seen = redirected_.find(frame); seen != redirected_.end()) {
        seen->second.lastUsed = now;
        return true;
    }
    watch(window);
    followFrame(frame);
    const ChangeStamp before = clock_;
    xcb_generic_error_t* error =
        xcb_request_check(c_, xcb_composite_redirect_window_checked(c_, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    // Refused: another client (a compositing manager) redirects it already, which serves as well.
    redirected_[frame] = Redirection{error == nullptr, now};
    std::free(error);
    waitForPaint(window, before, 20, 60, 300);
    return true;
}

bool X11Desktop::captureGeometry(xcb_window_t window, CaptureGeometry& geometry)
{
    // The window's state, its rectangle and its frame's, asked for together.
    const xcb_window_t frame = topLevelOf(window);
    if (frame == XCB_NONE) {
        forgetWindow(window);
        return false;
    }
    const auto attributesCookie = xcb_get_window_attributes(c_, window);
    const auto geometryCookie = xcb_get_geometry(c_, window);
    const auto originCookie = xcb_translate_coordinates(c_, window, root_, 0, 0);
    const auto extentsCookie = xcb_get_property(c_, 0, window, ewmhReady_ ? ewmh_._NET_FRAME_EXTENTS : XCB_NONE,
                                                XCB_ATOM_CARDINAL, 0, 4);
    const auto frameCookie = xcb_get_geometry(c_, frame);
    auto attributes = take(xcb_get_window_attributes_reply(c_, attributesCookie, nullptr));
    auto client = take(xcb_get_geometry_reply(c_, geometryCookie, nullptr));
    auto origin = take(xcb_translate_coordinates_reply(c_, originCookie, nullptr));
    auto extents = take(xcb_get_property_reply(c_, extentsCookie, nullptr));
    auto frameGeometry = take(xcb_get_geometry_reply(c_, frameCookie, nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !client || !origin || !frameGeometry)
        return false;

    // The outer rectangle as windowRect gives it: the client with its border, plus the
    // frame's widths when it sits in a frame.
    const LONG border = client->border_width;
    RECT rect{origin->dst_x - border, origin->dst_y - border, origin->dst_x + client->width + border,
              origin->dst_y + client->height + border};
    if (frame != window && extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) >= 16) {
        const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        const auto held = [](std::uint32_t v) { return static_cast<LONG>(std::min<std::uint32_t>(v, 4096)); };
        rect = RECT{rect.left - held(e[0]), rect.top - held(e[2]), rect.right + held(e[1]), rect.bottom + held(e[3])};
    }
    geometry.frame = frame;
    geometry.frameBorder = frameGeometry->border_width;
    geometry.frameOuter = RECT{frameGeometry->x, frameGeometry->y,
                               frameGeometry->x + frameGeometry->width + 2 * frameGeometry->border_width,
                               frameGeometry->y + frameGeometry->height + 2 * frameGeometry->border_width};
    return IntersectRect(&geometry.area, &rect, &geometry.frameOuter);
}

bool X11Desktop::captureWindowPixels(xcb_window_t window, PixelView& view, ShmSegment*& segment,
                                     Reply<xcb_get_image_reply_t>& plainReply)
{
    if (window == root_)
        return grabImage(root_, rootRect(), view, segment, plainReply);

    releaseIdleResources(kIdleRelease);
    if (const auto tracker = trackers_.find(window); tracker != trackers_.end())
        tracker->second.lastUsed = std::chrono::steady_clock::now();
    CaptureGeometry geometry;
    if (!captureGeometry(window, geometry))
        return false;
    const xcb_window_t frame = geometry.frame;
    const RECT& area = geometry.area;
    const RECT& frameOuter = geometry.frameOuter;

    if (ensureRedirected(window, frame)) {
        // The pixmap holds the frame with its border, its origin at the outer corner. When it
        // cannot be named, reading it fails too.
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_composite_name_window_pixmap(c_, frame, pixmap);
        const RECT inPixmap{area.left - frameOuter.left, area.top - frameOuter.top, area.right - frameOuter.left,
                            area.bottom - frameOuter.top};
        const bool grabbed = grabImage(pixmap, inPixmap, view, segment, plainReply);
        xcb_free_pixmap(c_, pixmap);
        flush();
        if (grabbed)
            return true;
        // Perhaps a new window under a reused id: try afresh next time.
        if (const auto seen = redirected_.find(frame); seen != redirected_.end()) {
            if (seen->second.ours)
                xcb_composite_unredirect_window(c_, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            redirected_.erase(seen);
        }
    }
    // Without Composite: what the screen shows of the window.
    const RECT screenArea = rootRect();
    RECT visible;
    return IntersectRect(&visible, &area, &screenArea) && grabImage(root_, visible, view, segment, plainReply);
}

bool X11Desktop::windowPartPixels(HWND hwnd, const RECT& part, PartPixels& out)
{
    if (!isWindow(hwnd))
        return false;
    const xcb_window_t window = id(hwnd);
    xcb_drawable_t drawable = root_;
    RECT whole = rootRect();            // the whole-window context's pixels, in the drawable
    if (window != root_) {
        // Only a frame that is redirected already: redirecting one waits for it to be drawn.
        CaptureGeometry geometry;
        if (!captureGeometry(window, geometry))
            return false;
        const auto redirection = redirected_.find(geometry.frame);
        if (redirection == redirected_.end() && !hidden_.count(geometry.frame))
            return false;
        if (redirection != redirected_.end())
            redirection->second.lastUsed = std::chrono::steady_clock::now();
        if (const auto tracker = trackers_.find(window); tracker != trackers_.end())
            tracker->second.lastUsed = std::chrono::steady_clock::now();
        drawable = xcb_generate_id(c_);
        xcb_composite_name_window_pixmap(c_, geometry.frame, drawable);
        whole = RECT{geometry.area.left - geometry.frameOuter.left, geometry.area.top - geometry.frameOuter.top,
                     geometry.area.right - geometry.frameOuter.left, geometry.area.bottom - geometry.frameOuter.top};
    }
    const RECT wanted{whole.left + part.left, whole.top + part.top, whole.left + part.right, whole.top + part.bottom};
    RECT inDrawable;
    auto source = std::make_unique<X11PartSource>(*this);
    const bool grabbed = IntersectRect(&inDrawable, &wanted, &whole) &&
                         grabImage(drawable, inDrawable, source->view, source->segment, source->plainReply);
    if (drawable != root_) {
        xcb_free_pixmap(c_, drawable);
        flush();
    }
    if (!grabbed)
        return false;
    out.rect = RECT{inDrawable.left - whole.left, inDrawable.top - whole.top, inDrawable.right - whole.left,
                    inDrawable.bottom - whole.top};
    out.wholeWidth = whole.right - whole.left;
    out.wholeHeight = whole.bottom - whole.top;
    out.source = std::move(source);
    return true;
}

// Reads area of drawable as 32-bit pixels; false for displays of other pixel sizes.
bool X11Desktop::grabImage(xcb_drawable_t drawable, const RECT& area, PixelView& view, ShmSegment*& segment,
                           Reply<xcb_get_image_reply_t>& plainReply)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    if (bytes > kMaxCaptureBytes)
        return false;
    const auto x = static_cast<std::int16_t>(area.left);
    const auto y = static_cast<std::int16_t>(area.top);

    if (hasShm_) {
        if (ShmSegment* lease = leaseSegment(bytes)) {
            auto reply = take(xcb_shm_get_image_reply(
                c_, xcb_shm_get_image(c_, drawable, x, y, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                      ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, lease->seg, 0),
                nullptr));
            if (reply && bitsPerPixel(reply->depth) == 32 && reply->size >= bytes) {
                segment = lease;
                view = PixelView{width, height, width * 4, lease->address};
                return true;
            }
            returnSegment(lease);
            if (reply)
                return false;   // a depth we do not read
        }
    }
    auto reply = take(xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    if (!reply || bitsPerPixel(reply->depth) != 32 || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < bytes)
        return false;
    view = PixelView{width, height, width * 4, xcb_get_image_data(reply.get())};
    plainReply = std::move(reply);
    return true;
}

// A free segment large enough, else a new one (replacing a free one that is too small).
ShmSegment* X11Desktop::leaseSegment(std::size_t bytes)
{
    for (auto& s : segments_) {
        if (!s->inUse && s->size >= bytes) {
            s->inUse = true;
            return s.get();
        }
    }
    const auto small = std::find_if(segments_.begin(), segments_.end(), [](const auto& s) { return !s->inUse; });
    if (small != segments_.end()) {
        xcb_shm_detach(c_, (*small)->seg);
        shmdt((*small)->address);
        segments_.erase(small);
    }
    auto segment = std::make_unique<ShmSegment>();
    segment->size = (bytes + kSegmentGranule - 1) / kSegmentGranule * kSegmentGranule;
    segment->id = shmget(IPC_PRIVATE, segment->size, IPC_CREAT | 0600);
    if (segment->id < 0)
        return nullptr;
    void* address = shmat(segment->id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(segment->id, IPC_RMID, nullptr);
        return nullptr;
    }
    segment->address = static_cast<std::uint8_t*>(address);
    segment->seg = xcb_generate_id(c_);
    xcb_generic_error_t* error = xcb_request_check(c_, xcb_shm_attach_checked(c_, segment->seg, segment->id, 0));
    // Once both sides are attached the segment goes when both let go.
    shmctl(segment->id, IPC_RMID, nullptr);
    if (error) {
        // A display on another machine cannot share our memory: use plain replies from now on.
        std::free(error);
        shmdt(segment->address);
        hasShm_ = false;
        return nullptr;
    }
    segment->inUse = true;
    segments_.push_back(std::move(segment));
    return segments_.back().get();
}

void X11Desktop::returnSegment(ShmSegment* segment)
{
    if (segment)
        segment->inUse = false;
}

void X11Desktop::freeSegments()
{
    for (auto& s : segments_) {
        xcb_shm_detach(c_, s->seg);
        shmdt(s->address);
    }
    segments_.clear();
}

} // namespace plat::desk
