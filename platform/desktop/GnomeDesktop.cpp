#include "platform/desktop/GnomeDesktop.h"

#include "platform/core/Debug.h"
#include "platform/core/ScanCodes.h"
#include "platform/core/VirtualKeys.h"
#include "platform/core/WindowConstants.h"
#include "platform/desktop/AbsolutePointer.h"
#include "platform/desktop/MutterRemoteDesktop.h"
#include "platform/desktop/PipeWireStream.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace plat::desk {

namespace {

// The desktop window's handle: the session has no other window.
constexpr std::uint32_t kDesktopHandle = 1;
// How long opening waits for each step: the session (each call, and the stream's node), and
// its first picture. A compositor busy painting in software has been seen to stall for
// several seconds.
constexpr int kSessionTimeoutMs = 15000;
constexpr int kFirstFrameTimeoutMs = 5000;
// evdev's KEY_UNKNOWN: a valid key code that no keymap gives a character or an action.
constexpr unsigned kNoCharacterKey = 240;
// How long the session's new pointer and keyboard are given to reach the clients.
constexpr int kDeviceSettleMs = 500;

// A part of a frame, read in place: the frame stays while the source holds it.
class FramePixelSource final : public PixelSource {
public:
    FramePixelSource(std::shared_ptr<const VideoFrame> frame, const RECT& part) : frame_(std::move(frame)), part_(part) {}

    bool pixels(PixelView& view) override
    {
        if (!frame_ || part_.right <= part_.left || part_.bottom <= part_.top)
            return false;
        view.width = part_.right - part_.left;
        view.height = part_.bottom - part_.top;
        view.stride = frame_->stride;
        view.bits = frame_->bytes.data() + static_cast<std::size_t>(part_.top) * frame_->stride +
                    static_cast<std::size_t>(part_.left) * 4;
        return true;
    }

private:
    std::shared_ptr<const VideoFrame> frame_;
    RECT part_;
};

} // namespace

std::unique_ptr<GnomeDesktop> GnomeDesktop::open(const QDBusConnection& bus, const std::string& name, std::string& error)
{
    if (!MutterRemoteDesktop::present(bus)) {
        error = "the compositor's remote-desktop interfaces are not on the session bus";
        return nullptr;
    }
    std::unique_ptr<MutterRemoteDesktop> session = MutterRemoteDesktop::start(bus, kSessionTimeoutMs, error);
    if (!session)
        return nullptr;
    std::unique_ptr<GnomeDesktop> desktop(new GnomeDesktop(std::move(session), name));
    if (!desktop->startStream(error))
        return nullptr;
    return desktop;
}

GnomeDesktop::GnomeDesktop(std::unique_ptr<MutterRemoteDesktop> session, std::string name)
    : session_(std::move(session)), context_(std::make_unique<QObject>()), name_(std::move(name))
{
    session_->setLostHandler([this](const std::string& reason) { reportLost(reason); });
}

bool GnomeDesktop::startStream(std::string& error)
{
    PipeWireStream::Listener listener;
    listener.frameArrived = [this] { frameArrivedOnStreamThread(); };
    listener.lost = [this](const std::string& reason) {
        QMetaObject::invokeMethod(context_.get(), [this, reason] { reportLost(reason); }, Qt::QueuedConnection);
    };
    stream_ = PipeWireStream::open(session_->pipeWireNode(), -1, std::move(listener), error);
    if (!stream_)
        return false;
    // The compositor sends a frame when the screen is painted; a still screen may not be for a
    // while, so a pointer motion to the middle of the agreed picture asks for a paint.
    if (!stream_->waitForFirstFrame(kFirstFrameTimeoutMs) && !nudgeFirstFrame()) {
        error = "the screen cast sent no picture";
        return false;
    }
    gatherFrames();
    const RECT all = screen();
    readyInputDevices(POINT{(all.right - all.left) / 2, (all.bottom - all.top) / 2});
    DebugPrintf("desktop: %s, screen %ldx%ld through PipeWire node %u\n", name_.c_str(),
                static_cast<long>(all.right), static_cast<long>(all.bottom), session_->pipeWireNode());
    return true;
}

bool GnomeDesktop::nudgeFirstFrame()
{
    const VideoSize agreed = stream_->agreedSize();
    if (agreed.width <= 0 || agreed.height <= 0)
        return false;
    session_->movePointer(agreed.width / 2, agreed.height / 2);
    return stream_->waitForFirstFrame(kFirstFrameTimeoutMs);
}

// The compositor makes the session's pointer and keyboard on their first events, and a client
// learns of them a moment later: a click or key sent at once would reach nobody. So both are
// made before any input of a viewer comes: the pointer moved to the screen's middle, and a
// key that gives nothing tapped.
void GnomeDesktop::readyInputDevices(POINT middle)
{
    movePointer(middle);
    session_->keycode(kNoCharacterKey, true);
    session_->keycode(kNoCharacterKey, false);
    QEventLoop loop;
    QTimer::singleShot(kDeviceSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

GnomeDesktop::~GnomeDesktop()
{
    releaseHeldInput();
    stream_.reset();     // no frame callback runs after this
    context_.reset();    // drops the calls still queued from PipeWire's thread
    session_.reset();
}

// One queued call gathers every frame that arrived before it runs.
void GnomeDesktop::frameArrivedOnStreamThread()
{
    if (gatherQueued_.exchange(true))
        return;
    QMetaObject::invokeMethod(context_.get(), [this] {
        gatherQueued_ = false;
        if (!gatherFrames())
            return;
        if (listener_)
            listener_(desktopWindow());
    }, Qt::QueuedConnection);
}

// Advances the change clock by the frames that arrived since the last look; false when none did.
bool GnomeDesktop::gatherFrames()
{
    if (lost_ || !stream_)
        return false;
    const FrameDamage damage = stream_->takeDamage();
    if (damage.frames == 0)
        return false;
    ++tick_;
    if (damage.whole)
        changes_.wholeChanged(tick_);
    for (const RECT& area : damage.areas)
        changes_.add(tick_, area);
    return true;
}

void GnomeDesktop::reportLost(const std::string& reason)
{
    if (lost_)
        return;
    lost_ = true;
    heldButtons_.clear();
    heldKeycodes_.clear();
    heldKeysyms_.clear();
    DebugPrintf("desktop: %s\n", reason.c_str());
    ReportDisplayLost(name_ + " (" + reason + ")");
}

std::shared_ptr<const VideoFrame> GnomeDesktop::frame()
{
    return lost_ || !stream_ ? nullptr : stream_->latestFrame();
}

RECT GnomeDesktop::screen()
{
    const std::shared_ptr<const VideoFrame> newest = frame();
    return newest ? RECT{0, 0, newest->width, newest->height} : RECT{0, 0, 0, 0};
}

HWND GnomeDesktop::desktopWindow()
{
    return handleFromValue(kDesktopHandle);
}

bool GnomeDesktop::isWindow(HWND hwnd)
{
    return hwnd == desktopWindow();
}

bool GnomeDesktop::isWindowVisible(HWND hwnd)
{
    return hwnd == desktopWindow() && !lost_;
}

bool GnomeDesktop::windowRect(HWND hwnd, RECT& outer)
{
    if (hwnd != desktopWindow())
        return false;
    outer = screen();
    return true;
}

bool GnomeDesktop::clientRect(HWND hwnd, RECT& client)
{
    return windowRect(hwnd, client);
}

LONG GnomeDesktop::windowStyle(HWND hwnd)
{
    return hwnd == desktopWindow() ? WS_VISIBLE : 0;
}

DWORD GnomeDesktop::currentProcessId()
{
    return static_cast<DWORD>(::getpid());
}

std::vector<RECT> GnomeDesktop::monitors()
{
    return {screen()};
}

RECT GnomeDesktop::workArea()
{
    return screen();
}

HWND GnomeDesktop::foregroundWindow()
{
    return desktopWindow();
}

bool GnomeDesktop::showWindow(HWND hwnd, int showCmd)
{
    return hwnd == desktopWindow();
}

std::unique_ptr<PixelSource> GnomeDesktop::windowPixels(HWND hwnd)
{
    std::shared_ptr<const VideoFrame> newest = frame();
    if (hwnd != desktopWindow() || !newest)
        return nullptr;
    const RECT all{0, 0, newest->width, newest->height};
    return std::make_unique<FramePixelSource>(std::move(newest), all);
}

bool GnomeDesktop::windowPartPixels(HWND hwnd, const RECT& part, PartPixels& out)
{
    std::shared_ptr<const VideoFrame> newest = frame();
    if (hwnd != desktopWindow() || !newest)
        return false;
    const RECT clipped{std::max<LONG>(part.left, 0), std::max<LONG>(part.top, 0), std::min<LONG>(part.right, newest->width),
                       std::min<LONG>(part.bottom, newest->height)};
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top)
        return false;
    out.rect = clipped;
    out.wholeWidth = newest->width;
    out.wholeHeight = newest->height;
    out.source = std::make_unique<FramePixelSource>(std::move(newest), clipped);
    return true;
}

ChangeStamp GnomeDesktop::changeStamp()
{
    gatherFrames();
    return tick_;
}

bool GnomeDesktop::changedSince(HWND hwnd, ChangeStamp stamp)
{
    if (lost_ || hwnd != desktopWindow())
        return true;   // as the X display answers for what it cannot watch: look again
    gatherFrames();
    return tick_ > stamp;
}

bool GnomeDesktop::changedAreasSince(HWND hwnd, ChangeStamp stamp, std::vector<RECT>& areas)
{
    areas.clear();
    if (lost_ || hwnd != desktopWindow())
        return false;
    gatherFrames();
    return changes_.since(stamp, areas);
}

void GnomeDesktop::setChangeListener(std::function<void(HWND)> listener)
{
    listener_ = std::move(listener);
}

// Input. Absolute coordinates span the stream's picture, the primary monitor, which is the
// whole desktop the session shows; the virtual-desk flag reads them the same way.
bool GnomeDesktop::setCursorPos(POINT point)
{
    if (lost_)
        return false;
    movePointer(point);
    return true;
}

bool GnomeDesktop::sendInput(const INPUT& input)
{
    if (lost_)
        return false;
    if (input.type == INPUT_MOUSE)
        return injectMouse(input.mi);
    if (input.type == INPUT_KEYBOARD)
        return injectKey(input.ki);
    return false;
}

void GnomeDesktop::movePointer(POINT point)
{
    const RECT all = screen();
    pointer_ = POINT{std::clamp<LONG>(point.x, 0, std::max<LONG>(all.right - 1, 0)),
                     std::clamp<LONG>(point.y, 0, std::max<LONG>(all.bottom - 1, 0))};
    session_->movePointer(pointer_.x, pointer_.y);
}

bool GnomeDesktop::injectMouse(const MOUSEINPUT& mouse)
{
    const DWORD flags = mouse.dwFlags;
    if (flags & MOUSEEVENTF_MOVE) {
        if (flags & MOUSEEVENTF_ABSOLUTE)
            movePointer(pointFromAbsolute(mouse, screen()));
        else
            movePointer(POINT{static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{pointer_.x} + mouse.dx, -32768, 32767)),
                              static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{pointer_.y} + mouse.dy, -32768, 32767))});
    }
    const struct {
        DWORD flag;
        int button;
        bool press;
    } buttons[] = {
        {MOUSEEVENTF_LEFTDOWN, kLeftButton, true},     {MOUSEEVENTF_LEFTUP, kLeftButton, false},
        {MOUSEEVENTF_RIGHTDOWN, kRightButton, true},   {MOUSEEVENTF_RIGHTUP, kRightButton, false},
        {MOUSEEVENTF_MIDDLEDOWN, kMiddleButton, true}, {MOUSEEVENTF_MIDDLEUP, kMiddleButton, false},
    };
    for (const auto& b : buttons) {
        if (!(flags & b.flag))
            continue;
        session_->pointerButton(b.button, b.press);
        if (b.press)
            heldButtons_.insert(b.button);
        else
            heldButtons_.erase(b.button);
    }
    if (flags & MOUSEEVENTF_WHEEL)
        turnWheel(false, static_cast<std::int32_t>(mouse.mouseData));
    if (flags & MOUSEEVENTF_HWHEEL)
        turnWheel(true, static_cast<std::int32_t>(mouse.mouseData));
    return true;
}

// One discrete step per whole notch; what is left of a notch is kept for the next turn. A
// vertical turn away from the user (a positive delta) scrolls up, which the compositor counts
// as negative steps; a sideways turn to the right is positive on both sides.
void GnomeDesktop::turnWheel(bool horizontal, std::int32_t delta)
{
    std::int32_t& remainder = wheelRemainder_[horizontal ? 1 : 0];
    const std::int64_t total = std::int64_t{remainder} + delta;
    const std::int64_t notches = std::clamp<std::int64_t>(total / WHEEL_DELTA, -kMaxNotchesPerRecord, kMaxNotchesPerRecord);
    remainder = static_cast<std::int32_t>(total % WHEEL_DELTA);
    if (notches != 0)
        session_->wheelSteps(horizontal, static_cast<int>(horizontal ? notches : -notches));
}

// Keys of the host's key table go as the evdev code of their scan code, which the
// compositor's keymap turns into the layout's character; a key without one, and a character
// typed as such, go as a keysym.
bool GnomeDesktop::injectKey(const KEYBDINPUT& key)
{
    const bool release = (key.dwFlags & KEYEVENTF_KEYUP) != 0;
    if (key.dwFlags & KEYEVENTF_UNICODE) {
        const std::uint32_t keysym = KeysymOfCharacter(key.wScan);
        if (keysym == 0)
            return false;
        session_->keysym(keysym, !release);
        if (release)
            heldKeysyms_.erase(keysym);
        else
            heldKeysyms_.insert(keysym);
        return true;
    }
    const VirtualKeyRow* row = nullptr;
    if (key.dwFlags & KEYEVENTF_SCANCODE)
        row = FindScanCode(key.wScan & 0xFF, (key.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0);
    else if (key.wVk <= 0xFF)
        row = FindVirtualKey(static_cast<std::uint8_t>(key.wVk));
    if (!row)
        return false;
    if (const unsigned code = EvdevOfScanCode(row->scanCode, row->extended)) {
        session_->keycode(code, !release);
        if (release)
            heldKeycodes_.erase(code);
        else
            heldKeycodes_.insert(code);
        return true;
    }
    if (row->keysym == 0)
        return false;
    session_->keysym(row->keysym, !release);
    if (release)
        heldKeysyms_.erase(row->keysym);
    else
        heldKeysyms_.insert(row->keysym);
    return true;
}

// Nothing stays pressed on the desktop after the backend goes.
void GnomeDesktop::releaseHeldInput()
{
    if (lost_ || !session_)
        return;
    for (int button : heldButtons_)
        session_->pointerButton(button, false);
    for (unsigned code : heldKeycodes_)
        session_->keycode(code, false);
    for (unsigned keysym : heldKeysyms_)
        session_->keysym(keysym, false);
    heldButtons_.clear();
    heldKeycodes_.clear();
    heldKeysyms_.clear();
}

} // namespace plat::desk
