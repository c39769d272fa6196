#include "platform/ui/WindowObject.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <unordered_map>

namespace plat {

namespace {

const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct PostedMessage : QEvent {
    PostedMessage(UINT m, WPARAM w, LPARAM l) : QEvent(kPostedMessageEvent), message(m), wParam(w), lParam(l) {}
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

} // namespace

// Receives the posted events of one window. Destroying it (with its window) makes Qt drop
// the events still queued for it, so a message never reaches a dead window.
class WindowEventSink : public QObject {
public:
    explicit WindowEventSink(WindowObject* owner) : owner_(owner) {}
    bool event(QEvent* e) override
    {
        if (e->type() != kPostedMessageEvent)
            return QObject::event(e);
        auto* posted = static_cast<PostedMessage*>(e);
        owner_->WindowProc(posted->message, posted->wParam, posted->lParam);
        return true;
    }

private:
    WindowObject* owner_;
};

class WindowRegistry {
public:
    static WindowRegistry& instance()
    {
        static WindowRegistry registry;
        return registry;
    }
    HWND add(WindowObject* window)
    {
        // Our own handles count up from a value no shared-desktop handle of ours uses in tests;
        // they are unique for the life of the process, so a stale handle never names a new window.
        nextValue_ += 4;
        HWND hwnd = reinterpret_cast<HWND>(nextValue_);
        windows_[hwnd] = window;
        return hwnd;
    }
    void remove(HWND hwnd) { windows_.erase(hwnd); }
    WindowObject* find(HWND hwnd) const
    {
        auto it = windows_.find(hwnd);
        return it == windows_.end() ? nullptr : it->second;
    }

private:
    std::uintptr_t nextValue_ = 0x7F000000;
    std::unordered_map<HWND, WindowObject*> windows_;
};

WindowObject::WindowObject()
    : hwnd_(WindowRegistry::instance().add(this)), sink_(std::make_unique<WindowEventSink>(this))
{
}

WindowObject::~WindowObject()
{
    WindowRegistry::instance().remove(hwnd_);
}

BOOL IsWindow(HWND hwnd)
{
    return hwnd && WindowRegistry::instance().find(hwnd) ? TRUE : FALSE;
}

WindowObject* WindowFromHandle(HWND hwnd)
{
    return hwnd ? WindowRegistry::instance().find(hwnd) : nullptr;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowObject* window = WindowFromHandle(hwnd);
    if (!window)
        return FALSE;
    QCoreApplication::postEvent(window->sink_.get(), new PostedMessage(message, wParam, lParam));
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowObject* window = WindowFromHandle(hwnd);
    return window ? window->WindowProc(message, wParam, lParam) : 0;
}

} // namespace plat
