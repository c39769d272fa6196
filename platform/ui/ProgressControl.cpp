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
    LRESULT handle(WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        auto* bar = qobject_cast<QProgressBar*>(record.outer.data());
        handled = true;
        switch (message) {
        case PBM_SETPOS: {
            const int previous = pos_;
            pos_ = std::clamp(static_cast<int>(static_cast<std::intptr_t>(wParam)), lower_, upper_);
            shown_->pos = pos_;
            if (bar)
                showLater(bar);
            return previous;
        }
        case PBM_GETPOS:
            return pos_;
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            const LRESULT previous = MAKELPARAM(lower_, upper_);
            int low = message == PBM_SETRANGE ? GET_X_LPARAM(lParam) : static_cast<int>(static_cast<std::intptr_t>(wParam));
            int high = message == PBM_SETRANGE ? GET_Y_LPARAM(lParam) : static_cast<int>(lParam);
            if (high < low)
                std::swap(low, high);
            lower_ = low;
            upper_ = high;
            pos_ = std::clamp(pos_, lower_, upper_);
            shown_->pos = pos_;
            if (bar) {
                bar->setRange(lower_, upper_);
                bar->setValue(pos_);
            }
            return previous;
        }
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

    struct Shown {
        int pos = 0;
        bool pending = false;
    };

    int lower_ = 0;
    int upper_ = 100;
    int pos_ = 0;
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
