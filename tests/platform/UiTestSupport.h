// Helpers of the user-interface tests: input events sent to the widget behind a window, and
// a dialog that records the messages it receives.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/WidgetAccess.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace uitest {

// Builds one mouse event at a point given in the client widget's own coordinates, maps that point
// to global coordinates for the event, and delivers it with sendEvent, so the widget's handler has
// finished before this returns. ASSERT_NE leaves only this helper on a null widget: the calling
// test keeps running but is marked failed.
inline void mouse(plat::HWND hwnd, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton,
                  Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* client = plat::ClientWidgetOfWindow(hwnd);
    ASSERT_NE(client, nullptr);
    QMouseEvent event(type, QPointF(at), QPointF(client->mapToGlobal(at)), button, held, modifiers);
    QApplication::sendEvent(client, &event);
}

inline void click(plat::HWND hwnd, QPoint at)
{
    // The press reports the left button as held and the release reports none held, the button
    // state a real press followed by a release carries.
    mouse(hwnd, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(hwnd, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// A wheel turn of angle (x sideways, y the usual wheel) in eighths of a degree.
inline void wheel(plat::HWND hwnd, QPoint at, QPoint angle)
{
    QWidget* client = plat::ClientWidgetOfWindow(hwnd);
    ASSERT_NE(client, nullptr);
    QWheelEvent event(QPointF(at), QPointF(client->mapToGlobal(at)), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(client, &event);
}

// Vertical-only shorthand; 120 eighths of a degree (15 degrees) is one usual wheel notch.
inline void wheel(plat::HWND hwnd, QPoint at, int delta)
{
    wheel(hwnd, at, QPoint(0, delta));
}

// A key as the X display reports it: keycode (input-event code + 8) and keysym.
inline void key(QWidget* target, QEvent::Type type, int qtKey, quint32 xKeycode, quint32 keysym,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    ASSERT_NE(target, nullptr);
    // Qt's constructor order puts the keycode in the native scan code slot and the keysym in the
    // native virtual key slot; native modifiers stay 0.
    QKeyEvent event(type, qtKey, modifiers, xKeycode, keysym, 0, text);
    QApplication::sendEvent(target, &event);
}

// Every template gets the same caption; the font, position and extended style have defaults, so
// most tests pass only id, style, size and controls.
inline plat::DialogTemplate dialogTemplate(int id, plat::DWORD style, int cx, int cy,
                                           std::vector<plat::ControlTemplate> controls,
                                           plat::DialogFont font = {"MS Shell Dlg", 8}, int x = 0, int y = 0,
                                           plat::DWORD exStyle = 0)
{
    plat::DialogTemplate t;
    t.id = id;
    t.caption = "テスト";
    t.style = style;
    t.exStyle = exStyle;
    t.x = x;
    t.y = y;
    t.cx = cx;
    t.cy = cy;
    t.font = std::move(font);
    t.controls = std::move(controls);
    return t;
}

// kChild suits controls placed inside a dialog; kPopup is a modal-frame top-level dialog with
// caption and system menu.
inline constexpr plat::DWORD kChild = plat::WS_CHILD | plat::WS_VISIBLE;
inline constexpr plat::DWORD kPopup = plat::DS_MODALFRAME | plat::WS_POPUP | plat::WS_CAPTION | plat::WS_SYSMENU;

struct Message {
    plat::UINT message;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
};

// A dialog that writes down every message it gets and then lets the base handle it; hooks
// let a test act on one.
class RecordingDialog : public plat::CDialog {
public:
    using plat::CDialog::CDialog;
    // Every message in arrival order, including the ones the base class then handles.
    std::vector<Message> messages;
    std::function<void(RecordingDialog&)> onInit;
    // Receives a copy of the message, so changing it does not change what the base class sees.
    std::function<bool(Message&)> preTranslate;   // true: handled
    int initCount = 0;

    plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) override
    {
        // Recorded before the base handles it, so a message sent while another is being handled
        // lands after that outer one.
        messages.push_back({message, wParam, lParam});
        return plat::CDialog::WindowProc(message, wParam, lParam);
    }
    plat::BOOL PreTranslateMessage(plat::MSG* msg) override
    {
        Message m{msg->message, msg->wParam, msg->lParam};
        if (preTranslate && preTranslate(m))
            return plat::TRUE;
        return plat::CDialog::PreTranslateMessage(msg);
    }
    // Returns copies of all recorded messages of one kind, oldest first.
    std::vector<Message> of(plat::UINT message) const
    {
        std::vector<Message> found;
        for (const Message& m : messages)
            if (m.message == message)
                found.push_back(m);
        return found;
    }
    // Position of the first message of that kind, or -1 when none came; comparing two indexes
    // checks their order.
    int indexOf(plat::UINT message) const
    {
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (messages[i].message == message)
                return static_cast<int>(i);
        return -1;
    }

protected:
    plat::BOOL OnInitDialog() override
    {
        // Counted on every call, whether a hook is set or not.
        ++initCount;
        plat::CDialog::OnInitDialog();
        // The hook runs after the base initialisation, and TRUE is returned whatever the base
        // returned.
        if (onInit)
            onInit(*this);
        return plat::TRUE;
    }
};

} // namespace uitest
