/*
 * Implements an in-memory desktop backend. Windows are kept in a vector ordered topmost first. The
 * backend calls that change a window write one formatted line to the call record and then change
 * its state. A clock goes up by one on each change. `touch` stamps the window's `lastChange`,
 * feeds the window's and the desktop's change logs when they are being watched, and notifies the
 * change listener. Pixel reads build images on demand: a window's own pixels or its fill, or the
 * desktop painted bottom-up over its fill. The change queries start watching a window the first
 * time they are asked about it.
 */
#include "platform/desktop/SimDesktop.h"

#include "platform/desktop/AbsolutePointer.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/SendInput.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace plat::desk {

namespace {

// The source context of a captured picture; it owns its pixels.
class SimPixelSource final : public PixelSource {
public:
    SimPixelSource(std::vector<std::uint32_t> pixels, int width, int height)
        : pixels_(std::move(pixels)), width_(width), height_(height) {}

    // Stride is `width_ * 4` because each pixel is one 32-bit value. An empty size yields false,
    // so callers never get a view over no data.
    bool pixels(PixelView& view) override
    {
        if (width_ <= 0 || height_ <= 0)
            return false;
        view.width = width_;
        view.height = height_;
        view.stride = width_ * 4;
        view.bits = reinterpret_cast<const std::uint8_t*>(pixels_.data());
        return true;
    }

private:
    std::vector<std::uint32_t> pixels_;
    int width_;
    int height_;
};

// A window's pixels, taken when they are first read (as a display's would be), so that the
// record shows the window's state at that moment.
class SimWindowSource final : public PixelSource {
public:
    using Capture = std::function<bool(std::vector<std::uint32_t>& pixels, int& width, int& height)>;
    explicit SimWindowSource(Capture capture) : capture_(std::move(capture)) {}

    bool pixels(PixelView& view) override
    {
        // The capture runs once, on the first read. Later reads reuse that result even if the
        // window has changed since, and a failed capture stays failed.
        if (!taken_) {
            captured_ = capture_(pixels_, width_, height_);
            taken_ = true;
        }
        if (!captured_)
            return false;
        view = PixelView{width_, height_, width_ * 4, reinterpret_cast<const std::uint8_t*>(pixels_.data())};
        return true;
    }

private:
    Capture capture_;
    bool taken_ = false;
    bool captured_ = false;
    std::vector<std::uint32_t> pixels_;
    int width_ = 0;
    int height_ = 0;
};

std::uint32_t handleValue(HWND hwnd) { return valueFromHandle(hwnd); }

} // namespace

SimDesktop::SimDesktop() = default;

// Handles come from `nextHandle_`, which only goes up, so a removed window's handle is never
// handed out again. Stamping `lastChange` after advancing the clock makes `changedSince` report
// true for any stamp taken before the add.
HWND SimDesktop::addWindow(SimWindow window)
{
    const HWND hwnd = handleFromValue(nextHandle_++);
    window.lastChange = ++clock_;
    // Inserting at the front puts the new window on top of the stacking order.
    windows_.insert(windows_.begin(), Entry{hwnd, std::move(window)});
    desktopChanged();
    return hwnd;
}

void SimDesktop::removeWindow(HWND hwnd)
{
    // The window's change log is dropped with it; a later question about the handle fails
    // `isWindow` before any log is consulted.
    std::erase_if(windows_, [hwnd](const Entry& e) { return e.hwnd == hwnd; });
    changeLogs_.erase(hwnd);
    // Clearing the foreground keeps `foregroundWindow` from returning a handle that no longer
    // exists.
    if (foreground_ == hwnd)
        foreground_ = nullptr;
    ++clock_;
    desktopChanged();
}

SimDesktop::Entry* SimDesktop::find(HWND hwnd)
{
    for (Entry& e : windows_)
        if (e.hwnd == hwnd)
            return &e;
    return nullptr;
}

SimWindow* SimDesktop::window(HWND hwnd)
{
    Entry* e = find(hwnd);
    return e ? &e->window : nullptr;
}

void SimDesktop::addProcess(DWORD processId, SimProcess process)
{
    processes_[processId] = std::move(process);
}

void SimDesktop::setMonitors(std::vector<RECT> monitors)
{
    // An empty list is ignored, so `monitors_` is never empty. `virtualScreen` and `sendInput`
    // read `front()` and depend on this.
    if (!monitors.empty())
        monitors_ = std::move(monitors);
}

void SimDesktop::setDesktopFill(std::uint32_t pixel)
{
    desktopFill_ = pixel;
    ++clock_;
    desktopChanged();
}

// All of the desktop changed at the present tick.
void SimDesktop::desktopChanged()
{
    // Does not advance the clock; every caller advances it first, so the desktop's stamp is newer
    // than any stamp handed out earlier.
    desktopChange_ = clock_;
    if (const auto log = changeLogs_.find(desktopWindow()); log != changeLogs_.end())
        log->second.wholeChanged(clock_);
}

void SimDesktop::touch(HWND hwnd)
{
    // Advancing first makes the new stamp greater than any `changeStamp()` a caller already holds.
    ++clock_;
    if (SimWindow* w = window(hwnd))
        w->lastChange = clock_;
    if (const auto log = changeLogs_.find(hwnd); log != changeLogs_.end())
        log->second.wholeChanged(clock_);
    desktopChanged();
    // The listener hears about the window and then the desktop. For the desktop window itself it
    // is called only once.
    if (listener_) {
        if (hwnd != desktopWindow())
            listener_(hwnd);
        listener_(desktopWindow());
    }
}

void SimDesktop::touch(HWND hwnd, const RECT& area)
{
    ++clock_;
    RECT onDesktop = area;
    // The desktop window is not in `windows_`, so for it (and for unknown handles) `area` is
    // passed on unchanged as desktop coordinates.
    if (SimWindow* w = window(hwnd)) {
        w->lastChange = clock_;
        const RECT all = virtualScreen();
        const LONG dx = w->rect.left - all.left;
        const LONG dy = w->rect.top - all.top;
        // Translates from window to desktop-image coordinates. Example: window at (100, 100),
        // virtual screen origin (0, 0), area {0,0,10,10} becomes {100,100,110,110}.
        onDesktop = RECT{area.left + dx, area.top + dy, area.right + dx, area.bottom + dy};
        if (const auto log = changeLogs_.find(hwnd); log != changeLogs_.end())
            log->second.add(clock_, area);
    }
    // Unlike the whole-window overload, only the area is logged for the desktop, not a whole
    // change.
    desktopChange_ = clock_;
    if (const auto log = changeLogs_.find(desktopWindow()); log != changeLogs_.end())
        log->second.add(clock_, onDesktop);
    if (listener_) {
        if (hwnd != desktopWindow())
            listener_(hwnd);
        listener_(desktopWindow());
    }
}

void SimDesktop::clearRecords()
{
    // The cursor position, clock and change logs are left as they are.
    inputs_.clear();
    cursorMoves_.clear();
    calls_.clear();
}

void SimDesktop::record(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    // Lines longer than 255 characters are cut short by `vsnprintf`.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    calls_.emplace_back(line);
}

HWND SimDesktop::desktopWindow()
{
    return handleFromValue(kDesktopHandle);
}

std::vector<HWND> SimDesktop::topLevelWindows()
{
    std::vector<HWND> list;
    for (const Entry& e : windows_)
        list.push_back(e.hwnd);
    return list;
}

bool SimDesktop::isWindow(HWND hwnd)
{
    // The desktop handle counts as a window although it is not in `windows_`.
    return hwnd == desktopWindow() || find(hwnd);
}

bool SimDesktop::isWindowVisible(HWND hwnd)
{
    if (hwnd == desktopWindow())
        return true;
    const SimWindow* w = window(hwnd);
    // A minimised window is not visible even while it keeps `WS_VISIBLE`.
    return w && (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE);
}

std::u16string SimDesktop::windowText(HWND hwnd)
{
    const SimWindow* w = window(hwnd);
    return w ? w->title : std::u16string();
}

RECT SimDesktop::virtualScreen() const
{
    // Bounding box of all monitors. Example: {0,0,1024,768} and {-1280,0,0,1024} give
    // {-1280,0,1024,1024}.
    RECT all = monitors_.front();
    for (const RECT& m : monitors_) {
        all.left = std::min(all.left, m.left);
        all.top = std::min(all.top, m.top);
        all.right = std::max(all.right, m.right);
        all.bottom = std::max(all.bottom, m.bottom);
    }
    return all;
}

bool SimDesktop::windowRect(HWND hwnd, RECT& outer)
{
    if (hwnd == desktopWindow()) {
        outer = virtualScreen();
        return true;
    }
    const SimWindow* w = window(hwnd);
    if (!w)
        return false;
    outer = w->rect;
    return true;
}

bool SimDesktop::clientRect(HWND hwnd, RECT& client)
{
    if (hwnd == desktopWindow())
        return windowRect(hwnd, client);
    const SimWindow* w = window(hwnd);
    if (!w)
        return false;
    // Outer rectangle inset by the frame widths. With the defaults, rect {100,100,500,400} and
    // frame {4,24,4,4} give {104,124,496,396}. The desktop has no frame.
    client = RECT{w->rect.left + w->frame.left, w->rect.top + w->frame.top, w->rect.right - w->frame.right,
                  w->rect.bottom - w->frame.bottom};
    return true;
}

LONG SimDesktop::windowStyle(HWND hwnd)
{
    if (hwnd == desktopWindow())
        return WS_VISIBLE;
    const SimWindow* w = window(hwnd);
    return w ? w->style : 0;
}

LONG SimDesktop::windowExStyle(HWND hwnd)
{
    const SimWindow* w = window(hwnd);
    return w ? w->exStyle : 0;
}

LONG SimDesktop::setWindowExStyle(HWND hwnd, LONG exStyle)
{
    SimWindow* w = window(hwnd);
    if (!w)
        return 0;
    // Returns the previous value, like `SetWindowLongW`. The change is recorded but the window is
    // not touched, so no change stamp moves.
    record("SetWindowLongW(0x%08x, GWL_EXSTYLE, 0x%08x)", handleValue(hwnd), static_cast<unsigned>(exStyle));
    const LONG previous = w->exStyle;
    w->exStyle = exStyle;
    // Setting the layered style again later starts from colour key 0, alpha 255 and no flags.
    if (!(exStyle & WS_EX_LAYERED)) {
        // Leaving the layered style drops the layering attributes.
        w->colorKey = 0;
        w->alpha = 255;
        w->layeredFlags = 0;
    }
    return previous;
}

DWORD SimDesktop::windowProcessId(HWND hwnd)
{
    const SimWindow* w = window(hwnd);
    return w ? w->processId : 0;
}

bool SimDesktop::processModule(DWORD processId, ProcessModule& module)
{
    const auto it = processes_.find(processId);
    // An unreadable process looks the same to callers as a missing one.
    if (it == processes_.end() || !it->second.readable)
        return false;
    module.name = it->second.name;
    module.path = it->second.path;
    return true;
}

bool SimDesktop::setForegroundWindow(HWND hwnd)
{
    // Only windows in `windows_` qualify, so the desktop handle is refused. Failed calls are not
    // recorded.
    if (!find(hwnd))
        return false;
    record("SetForegroundWindow(0x%08x)", handleValue(hwnd));
    foreground_ = hwnd;
    return true;
}

bool SimDesktop::moveWindow(HWND hwnd, const RECT& outer, bool repaint)
{
    SimWindow* w = window(hwnd);
    if (!w)
        return false;
    // Records width and height, not right and bottom. Example: {10,20,310,220} logs 10, 20, 300,
    // 200.
    record("MoveWindow(0x%08x, %d, %d, %d, %d, %d)", handleValue(hwnd), outer.left, outer.top,
           outer.right - outer.left, outer.bottom - outer.top, repaint ? 1 : 0);
    w->rect = outer;
    touch(hwnd);
    return true;
}

void SimDesktop::applyShowCommand(SimWindow& w, int showCmd)
{
    // Changes style bits only; the rectangle is left alone, so a minimised window keeps its normal
    // rectangle.
    switch (showCmd) {
    case SW_HIDE:
        w.style &= ~WS_VISIBLE;
        break;
    case SW_SHOWNORMAL:
        w.style = (w.style | WS_VISIBLE) & ~(WS_MINIMIZE | WS_MAXIMIZE);
        break;
    case SW_RESTORE:
        // Unlike `SW_SHOWNORMAL`, this keeps `WS_MAXIMIZE`, so a maximised window that was
        // minimised comes back maximised.
        w.style = (w.style | WS_VISIBLE) & ~WS_MINIMIZE;
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        w.style |= WS_VISIBLE | WS_MINIMIZE;
        break;
    case SW_MAXIMIZE:
        w.style = (w.style | WS_VISIBLE | WS_MAXIMIZE) & ~WS_MINIMIZE;
        break;
    default:   // SW_SHOW and the other plain show commands
        w.style |= WS_VISIBLE;
        break;
    }
}

bool SimDesktop::showWindow(HWND hwnd, int showCmd)
{
    SimWindow* w = window(hwnd);
    if (!w)
        return false;
    record("ShowWindow(0x%08x, %d)", handleValue(hwnd), showCmd);
    // Read before the command is applied. The return is the prior visibility, like `ShowWindow`.
    const bool wasVisible = isWindowVisible(hwnd);
    applyShowCommand(*w, showCmd);
    touch(hwnd);
    return wasVisible;
}

bool SimDesktop::windowPlacement(HWND hwnd, WINDOWPLACEMENT& placement)
{
    const SimWindow* w = window(hwnd);
    if (!w)
        return false;
    placement = WINDOWPLACEMENT{};
    // Minimised is checked first, so a window with both bits set reports `SW_SHOWMINIMIZED`.
    placement.showCmd = (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                        : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement.ptMinPosition = POINT{-1, -1};
    placement.ptMaxPosition = POINT{-1, -1};
    // Valid even while minimised, because `rect` keeps the normal rectangle.
    placement.rcNormalPosition = w->rect;
    return true;
}

bool SimDesktop::setWindowPlacement(HWND hwnd, const WINDOWPLACEMENT& placement)
{
    SimWindow* w = window(hwnd);
    if (!w)
        return false;
    const RECT& r = placement.rcNormalPosition;
    record("SetWindowPlacement(0x%08x, %u, %d, %d, %d, %d)", handleValue(hwnd), placement.showCmd, r.left, r.top,
           r.right, r.bottom);
    // Only the normal rectangle and `showCmd` are used; the other placement fields are ignored.
    w->rect = r;
    applyShowCommand(*w, static_cast<int>(placement.showCmd));
    touch(hwnd);
    return true;
}

bool SimDesktop::layeredAttributes(HWND hwnd, COLORREF& colorKey, BYTE& alpha, DWORD& flags)
{
    const SimWindow* w = window(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED))
        return false;
    colorKey = w->colorKey;
    alpha = w->alpha;
    flags = w->layeredFlags;
    return true;
}

bool SimDesktop::setLayeredAttributes(HWND hwnd, COLORREF colorKey, BYTE alpha, DWORD flags)
{
    SimWindow* w = window(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED))
        return false;
    record("SetLayeredWindowAttributes(0x%08x, 0x%06x, %u, %u)", handleValue(hwnd), colorKey, alpha, flags);
    w->colorKey = colorKey;
    w->alpha = alpha;
    w->layeredFlags = flags;
    touch(hwnd);
    return true;
}

void SimDesktop::setRedraw(HWND hwnd, bool redraw)
{
    // Only recorded; nothing about the window changes.
    record("WM_SETREDRAW(0x%08x, %d)", handleValue(hwnd), redraw ? 1 : 0);
}

bool SimDesktop::setCursorPos(POINT screen)
{
    const RECT all = virtualScreen();
    // Right and bottom are exclusive, hence the `- 1`. With the default monitor, (2000, -5)
    // becomes (1023, 0). Every call is appended to `cursorMoves_`.
    cursor_ = POINT{std::clamp(screen.x, all.left, all.right - 1), std::clamp(screen.y, all.top, all.bottom - 1)};
    cursorMoves_.push_back(cursor_);
    return true;
}

bool SimDesktop::sendInput(const INPUT& input)
{
    // Other input types are refused and not recorded.
    if (input.type != INPUT_MOUSE && input.type != INPUT_KEYBOARD)
        return false;
    inputs_.push_back(input);
    // Only absolute moves update the cursor; relative moves are recorded but leave it where it is.
    if (input.type == INPUT_MOUSE && (input.mi.dwFlags & MOUSEEVENTF_MOVE) && (input.mi.dwFlags & MOUSEEVENTF_ABSOLUTE)) {
        const bool wholeDesktop = (input.mi.dwFlags & MOUSEEVENTF_VIRTUALDESK) != 0;
        cursor_ = pointFromAbsolute(input.mi, wholeDesktop ? virtualScreen() : monitors_.front());
    }
    return true;
}

std::vector<std::uint32_t> SimDesktop::windowImage(const SimWindow& w) const
{
    const int width = w.rect.right - w.rect.left;
    const int height = w.rect.bottom - w.rect.top;
    // The supplied pixels are used only when their count matches the rectangle exactly; otherwise
    // the whole window shows `fill`.
    if (w.pixels.size() == static_cast<std::size_t>(width) * height)
        return w.pixels;
    return std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, w.fill);
}

// The desktop fill with every shown window painted over it, bottom first.
std::vector<std::uint32_t> SimDesktop::desktopImage(int& width, int& height) const
{
    const RECT all = virtualScreen();
    width = all.right - all.left;
    height = all.bottom - all.top;
    std::vector<std::uint32_t> image(static_cast<std::size_t>(width) * height, desktopFill_);
    // Walking from the back paints the bottom window first, so higher windows overwrite it.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        const SimWindow& w = it->window;
        // Only a layered window with `LWA_ALPHA` and alpha 0 is skipped as transparent. Any other
        // alpha is painted fully opaque.
        const bool transparent = (w.exStyle & WS_EX_LAYERED) && (w.layeredFlags & LWA_ALPHA) && w.alpha == 0;
        if (!(w.style & WS_VISIBLE) || (w.style & WS_MINIMIZE) || transparent)
            continue;
        const std::vector<std::uint32_t> pixels = windowImage(w);
        const int ww = w.rect.right - w.rect.left;
        // Clipped to the virtual screen, so windows partly off-screen write only their visible
        // part.
        for (int y = std::max(w.rect.top, all.top); y < std::min(w.rect.bottom, all.bottom); ++y)
            for (int x = std::max(w.rect.left, all.left); x < std::min(w.rect.right, all.right); ++x)
                image[static_cast<std::size_t>(y - all.top) * width + (x - all.left)] =
                    pixels[static_cast<std::size_t>(y - w.rect.top) * ww + (x - w.rect.left)];
    }
    return image;
}

std::unique_ptr<PixelSource> SimDesktop::windowPixels(HWND hwnd)
{
    // The desktop is composited at once. Windows are captured lazily, at the first read of the
    // returned source.
    if (hwnd == desktopWindow()) {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> image = desktopImage(width, height);
        return std::make_unique<SimPixelSource>(std::move(image), width, height);
    }
    if (!find(hwnd))
        return nullptr;
    // The lambda keeps `this`, so the source must not outlive this `SimDesktop`. It looks the
    // window up again by handle, so a window removed before the first read gives no pixels. The
    // recorded alpha is 255 for non-layered windows.
    return std::make_unique<SimWindowSource>([this, hwnd](std::vector<std::uint32_t>& pixels, int& width, int& height) {
        const SimWindow* w = window(hwnd);
        if (!w)
            return false;
        record("ReadPixels(0x%08x, %d, %d, %d, %d, %u)", handleValue(hwnd), w->rect.left, w->rect.top, w->rect.right,
               w->rect.bottom, (w->exStyle & WS_EX_LAYERED) ? w->alpha : 255u);
        width = w->rect.right - w->rect.left;
        height = w->rect.bottom - w->rect.top;
        if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE) || width <= 0 || height <= 0)
            return false;
        pixels = windowImage(*w);
        return true;
    });
}

namespace {

// The part of a width x height picture inside part, copied out; false when none is.
bool cropInto(const std::vector<std::uint32_t>& image, int width, int height, const RECT& part, PartPixels& out)
{
    // Clips the request to the picture. Example: part {-10,5,50,2000} in a 100x80 picture gives
    // {0,5,50,80}. `out.rect` is this clipped rectangle in picture coordinates.
    const RECT clipped{std::max<LONG>(part.left, 0), std::max<LONG>(part.top, 0), std::min<LONG>(part.right, width),
                       std::min<LONG>(part.bottom, height)};
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top)
        return false;
    const int w = clipped.right - clipped.left;
    const int h = clipped.bottom - clipped.top;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(clipped.top + y) * width + clipped.left, w,
                    pixels.begin() + static_cast<std::ptrdiff_t>(y) * w);
    out.rect = clipped;
    out.wholeWidth = width;
    out.wholeHeight = height;
    out.source = std::make_unique<SimPixelSource>(std::move(pixels), w, h);
    return true;
}

} // namespace

bool SimDesktop::windowPartPixels(HWND hwnd, const RECT& part, PartPixels& out)
{
    // Recorded before any check, so reads that fail are logged too. For the desktop, `part` is in
    // desktop-image coordinates; for a window, in its own coordinates.
    record("ReadPart(0x%08x, %d, %d, %d, %d)", handleValue(hwnd), part.left, part.top, part.right, part.bottom);
    if (hwnd == desktopWindow()) {
        int width = 0;
        int height = 0;
        const std::vector<std::uint32_t> image = desktopImage(width, height);
        return cropInto(image, width, height, part, out);
    }
    const SimWindow* w = window(hwnd);
    if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE))
        return false;
    const int width = w->rect.right - w->rect.left;
    const int height = w->rect.bottom - w->rect.top;
    if (width <= 0 || height <= 0)
        return false;
    return cropInto(windowImage(*w), width, height, part, out);
}

bool SimDesktop::startWatching(HWND hwnd)
{
    // Creates a log starting at the current clock only when none exists. True only on that first
    // call.
    return changeLogs_.try_emplace(hwnd, clock_).second;
}

bool SimDesktop::changedAreasSince(HWND hwnd, ChangeStamp stamp, std::vector<RECT>& areas)
{
    areas.clear();
    // The first question about a window starts its log and reports false with no areas, since
    // there is no earlier state to compare with.
    if (!isWindow(hwnd) || startWatching(hwnd))
        return false;
    return changeLogs_.at(hwnd).since(stamp, areas);
}

bool SimDesktop::changedSince(HWND hwnd, ChangeStamp stamp)
{
    // An unknown handle or a first question reports changed, so the caller rereads everything.
    if (!isWindow(hwnd))
        return true;
    if (startWatching(hwnd))
        return true;
    if (hwnd == desktopWindow())
        return desktopChange_ > stamp;
    // Safe to dereference: the desktop handle has been handled above and `isWindow` has confirmed
    // the rest.
    return window(hwnd)->lastChange > stamp;
}

// The clipboard. Another program's copy reaches the listener at once (the display backend
// delivers it from the event loop).
void SimDesktop::setClipboardListener(std::function<void(const std::string& utf8)> listener)
{
    clipboardListener_ = std::move(listener);
}

bool SimDesktop::setClipboardText(const std::string& utf8)
{
    // Oversized text is refused, and the previous offer stays in place.
    if (utf8.size() > kMaxClipboardBytes)
        return false;
    clipboardText_ = utf8;
    ownsClipboard_ = true;
    return true;
}

void SimDesktop::releaseClipboard()
{
    clipboardText_.clear();
    ownsClipboard_ = false;
}

void SimDesktop::simulateCopy(const std::string& utf8)
{
    // Our offer is dropped before the listener runs, so during the callback `clipboardText` is
    // empty and `ownsClipboard` is false.
    releaseClipboard();
    if (clipboardListener_)
        clipboardListener_(utf8);
}

} // namespace plat::desk
