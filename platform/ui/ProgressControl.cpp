#include "platform/ui/ControlFactory.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/WindowRecord.h"

#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace plat {

namespace {

class ProgressClassProc : public WindowClassProc {
public:
    LRESULT handle(WindowRecord& record, UINT message, WPARAM wParam, LPARAM, bool& handled) override
    {
        auto* bar = qobject_cast<QProgressBar*>(record.outer.data());
        handled = true;
        switch (message) {
        case PBM_SETPOS: {
            const int previous = shown_->pos;
            shown_->pos = std::clamp(static_cast<int>(static_cast<std::intptr_t>(wParam)), kLower, kUpper);
            if (bar)
                showLater(bar);
            return previous;
        }
        case PBM_GETPOS:
            return shown_->pos;
        default:
            handled = false;
            return 0;
        }
    }

private:
    // The bar takes the latest position once the message loop is back, rather than painting
    // the window at once for every step: a burst of steps paints once, and not at all when it
    // ends where it began.
    void showLater(QProgressBar* bar)
    {
        if (shown_->pending)
            return;
        shown_->pending = true;
        QTimer::singleShot(0, bar, [bar, shown = std::weak_ptr<Shown>(shown_)] {
            if (const std::shared_ptr<Shown> s = shown.lock()) {
                s->pending = false;
                bar->setValue(s->pos);
            }
        });
    }

    // The position, shared with the deferred update of the bar.
    struct Shown {
        int pos = 0;
        bool pending = false;
    };

    static constexpr int kLower = 0;
    static constexpr int kUpper = 100;
    std::shared_ptr<Shown> shown_ = std::make_shared<Shown>();
};

} // namespace

ControlParts MakeProgressControl(const ControlTemplate&, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    ControlParts parts;
    parts.outer = parts.client = bar;
    parts.classProc = std::make_unique<ProgressClassProc>();
    parts.object = std::make_unique<CProgressCtrl>();
    return parts;
}

} // namespace plat
