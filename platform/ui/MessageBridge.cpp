/*
 * Turns Qt events on bridged widgets into window messages through one shared event filter, and
 * decides from the answer whether Qt may go on with its own handling. deliver() pushes a Delivery
 * onto a stack, sends the message and pops it again; NoteDefaultHandling, called from inside that
 * send, marks the innermost matching entry. The filter then swallows the Qt event unless the entry
 * was marked. Paint events also push a PaintFrame around WM_PAINT, so that CurrentPaintArea can
 * tell a handler which area to paint. Widgets see none of this until InstallMessageBridge has been
 * called on them.
 */
#include "platform/ui/MessageBridge.h"

#include "platform/ui/KeyEventsQt.h"
#include "platform/ui/TopLevelFrame.h"
#include "platform/ui/WindowRecord.h"
#include "platform/ui/Wnd.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <vector>

namespace plat {

namespace {

// One message the bridge is delivering; passOn is set when it reaches default handling.
struct Delivery {
    // hwnd and message are what NoteDefaultHandling compares its arguments against.
    HWND hwnd;
    UINT message;
    bool passOn;
};

// The area Qt asked to repaint on hwnd's client widget; it lives only while its WM_PAINT is being
// delivered.
struct PaintFrame {
    HWND hwnd;
    QRect area;
};

// Deliveries under way, innermost last; each entry points at a local of a running deliver() call,
// so it is valid only until that call pops it.
std::vector<Delivery*>& deliveries()
{
    static std::vector<Delivery*> stack;
    return stack;
}

std::vector<PaintFrame>& paintFrames()
{
    static std::vector<PaintFrame> stack;
    return stack;
}

// Sends the message and tells whether it reached the window's default handling.
bool deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Delivery delivery{hwnd, message, false};
    deliveries().push_back(&delivery);
    SendMessage(hwnd, message, wParam, lParam);
    deliveries().pop_back();
    return delivery.passOn;
}

// Of the modifiers, only Shift and Control reach the flags.
UINT mouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    UINT flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

UINT mouseMessage(QEvent::Type type, Qt::MouseButton button)
{
    // Press gives 0, release 1 and anything else (the double click) 2, offsets into the DOWN, UP,
    // DBLCLK run of each button's messages; a right-button release gives WM_RBUTTONDOWN + 1, which
    // is WM_RBUTTONUP.
    const int column = type == QEvent::MouseButtonPress ? 0 : type == QEvent::MouseButtonRelease ? 1 : 2;
    switch (button) {
    case Qt::LeftButton:
        return WM_LBUTTONDOWN + column;
    case Qt::RightButton:
        return WM_RBUTTONDOWN + column;
    case Qt::MiddleButton:
        return WM_MBUTTONDOWN + column;
    // Other buttons map to 0, and mouse() then leaves the event to Qt.
    default:
        return 0;
    }
}

// The wheel delta is packed into a WORD, so it is held within signed 16 bits first: 40000 becomes
// 32767.
int clampToShort(int value)
{
    return std::clamp(value, int(std::numeric_limits<short>::min()), int(std::numeric_limits<short>::max()));
}

// The window and its ancestors see the message first; TRUE when one of them took it.
bool preTranslate(HWND hwnd, MSG& msg)
{
    // Walks from hwnd up its parents and stops at the first handle without a record; the parent is
    // read before PreTranslateMessage runs, so the record is not touched after that call.
    for (HWND h = hwnd; h;) {
        WindowRecord* record = RecordOf(h);
        if (!record)
            return false;
        const HWND parent = record->parent;
        if (record->owner && record->owner->PreTranslateMessage(&msg))
            return true;
        h = parent;
    }
    return false;
}

// A single instance serves every bridged widget; returning true from eventFilter keeps the event
// from Qt's own handling.
class MessageBridgeFilter : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Non-widgets, widgets without a record and windows being destroyed pass through
        // untouched.
        if (!object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        WindowRecord* record = RecordOfWidget(widget);
        if (!record || record->destroying)
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Only the client widget's mouse events become messages; the outer frame's stay with
            // Qt.
            return widget == record->client && mouse(*record, static_cast<QMouseEvent*>(event));
        case QEvent::Wheel:
            return widget == record->client && wheel(*record, static_cast<QWheelEvent*>(event));
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Keys come from any widget of the record, not only the client.
            return key(*record, widget, static_cast<QKeyEvent*>(event));
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // Focus changes are reported but never consumed, so Qt's focus handling still runs.
            SendMessage(record->GetSafeHwnd(), event->type() == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
            return false;
        case QEvent::Resize:
            if (widget == record->client)
                ReportSizeIfChanged(*record);
            return false;
        case QEvent::WindowStateChange:
            // A top-level frame changing state (maximised, minimised) may change the client size
            // without a client resize event reaching here.
            if (widget == record->outer && !record->parent)
                ReportSizeIfChanged(*record);
            return false;
        case QEvent::Show:
            if (widget == record->outer && !record->parent)
                ApplyMinMaxInfo(*record);
            return false;
        case QEvent::Paint:
            return widget == record->client && paint(*record, static_cast<QPaintEvent*>(event));
        case QEvent::Close:
            if (widget != record->outer || record->parent)
                return false;
            // Closing a top-level frame only sends WM_CLOSE; the Qt close is ignored, so the frame
            // stays open unless the message's handling closes it.
            SendMessage(record->GetSafeHwnd(), WM_CLOSE, 0, 0);
            event->ignore();
            return true;
        case QEvent::ContextMenu:
            return contextMenu(*record, widget, static_cast<QContextMenuEvent*>(event));
        default:
            return false;
        }
    }

private:
    bool mouse(WindowRecord& record, QMouseEvent* event)
    {
        const UINT message = event->type() == QEvent::MouseMove ? WM_MOUSEMOVE : mouseMessage(event->type(), event->button());
        if (!message)
            return false;
        const QPoint at = event->position().toPoint();
        const WPARAM wParam = mouseKeyFlags(event->buttons(), event->modifiers());
        // Button and move messages carry the position in the client widget's coordinates, x in the
        // low word and y in the high word.
        const LPARAM lParam = MAKELPARAM(at.x(), at.y());
        const HWND hwnd = record.GetSafeHwnd();
        MSG msg{hwnd, message, wParam, lParam};
        if (preTranslate(hwnd, msg))
            return true;
        // The event is consumed unless the message reached the default handling.
        return !deliver(hwnd, message, wParam, lParam);
    }

    bool wheel(WindowRecord& record, QWheelEvent* event)
    {
        // WM_MOUSEWHEEL is the vertical wheel's: a sideways turn (a touchpad's horizontal
        // scroll, a tilting wheel) must not become one, so only the vertical part counts and a
        // purely sideways turn sends nothing.
        const int delta = clampToShort(event->angleDelta().y());
        if (delta == 0)
            return false;
        // Unlike the button messages, the wheel message carries the screen position.
        const QPoint global = event->globalPosition().toPoint();
        // The delta goes into the high word as a raw 16-bit value: a turn of -120 arrives as
        // 0xFF88.
        const WPARAM wParam = MAKEWPARAM(mouseKeyFlags(event->buttons(), event->modifiers()), static_cast<WORD>(delta));
        const LPARAM lParam = MAKELPARAM(global.x(), global.y());
        return !deliver(record.GetSafeHwnd(), WM_MOUSEWHEEL, wParam, lParam);
    }

    bool key(WindowRecord& record, QWidget* widget, QKeyEvent* event)
    {
        const KeyEventFacts facts = FactsFromQKeyEvent(*event);
        // The layout is switched before translation, so this key and the keys after it map with
        // the Japanese layout.
        if (IsJapaneseOnlyKey(facts))
            SetKeyboardLayout(KeyboardLayout::Jp);
        // heldKeys_ keeps what is pressed across events; a key that yields no message goes to Qt.
        const KeyMessage key = heldKeys_.translate(facts, CurrentKeyboardLayout());
        if (!key.message) {
            // A release that only ends an auto-repeat and yields no message is swallowed.
            if (!facts.press && facts.autoRepeat) {
                event->accept();
                return true;
            }
            return false;
        }
        const HWND hwnd = record.GetSafeHwnd();
        MSG msg{hwnd, key.message, key.vk, key.lParam};
        if (preTranslate(hwnd, msg)) {
            event->accept();
            return true;
        }
        // A pre-translation handler may have destroyed the window; the key is then consumed
        // without a delivery.
        if (!IsWindow(hwnd))
            return true;
        // RecordOfWidget is checked again because the handler may have destroyed the widget's
        // window; calling event() directly skips the event filters, so the key does not come back
        // through this filter.
        if (deliver(hwnd, msg.message, msg.wParam, msg.lParam) && RecordOfWidget(widget)) {
            // The default handling is the widget's own; a key message goes to one window
            // only, so the key does not travel on to the parent widgets as Qt would let it.
            static_cast<QObject*>(widget)->event(event);
        }
        event->accept();
        return true;
    }

    HeldKeyMemory heldKeys_;

    bool paint(WindowRecord& record, QPaintEvent* event)
    {
        const HWND hwnd = record.GetSafeHwnd();
        // The frame stays pushed for exactly the WM_PAINT send, which is when a CPaintDC built in
        // the handler can find it.
        paintFrames().push_back({hwnd, event->rect()});
        const bool passOn = deliver(hwnd, WM_PAINT, 0, 0);
        paintFrames().pop_back();
        // When WM_PAINT reached the default handling, Qt paints the widget itself.
        return !passOn;
    }

    bool contextMenu(WindowRecord& record, QWidget* widget, QContextMenuEvent* event)
    {
        // Context menus of inner widgets that are neither client nor outer are left to Qt.
        if (widget != record.client && widget != record.outer)
            return false;
        const QPoint global = event->globalPos();
        const HWND hwnd = record.GetSafeHwnd();
        // wParam carries the window's own handle and lParam the screen position.
        const bool passOn = deliver(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(global.x(), global.y()));
        // An edit field keeps its own menu (cut, copy, paste); elsewhere the message decides.
        if (passOn && IsWindow(hwnd) && record.classProc && record.classProc->ctlColorMessage(record) == WM_CTLCOLOREDIT)
            return false;
        // Everywhere else Qt's own menu is suppressed.
        event->accept();
        return true;
    }
};

MessageBridgeFilter& filter()
{
    // Created on first use and shared by every installed widget.
    static MessageBridgeFilter instance;
    return instance;
}

} // namespace

void InstallMessageBridge(QWidget* widget)
{
    // A mouse message goes to one window only: Qt must not offer it to the parent widgets.
    widget->setAttribute(Qt::WA_NoMousePropagation);
    widget->installEventFilter(&filter());
}

// The stack is searched from the newest entry, so with nested deliveries of the same message to
// the same window only the innermost is marked; without a match nothing happens.
void NoteDefaultHandling(HWND hwnd, UINT message)
{
    auto& stack = deliveries();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if ((*it)->hwnd == hwnd && (*it)->message == message) {
            (*it)->passOn = true;
            return;
        }
    }
}

// The newest frame for hwnd answers; area may be null when the caller only asks whether a paint is
// under way.
BOOL CurrentPaintArea(HWND hwnd, QRect* area)
{
    auto& stack = paintFrames();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->hwnd == hwnd) {
            if (area)
                *area = it->area;
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace plat
