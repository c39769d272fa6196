/*
 * Implements the up-down (spin) control. A two-arrow widget sends a private step message to its
 * own handle. A class procedure keeps the range, the position and the buddy, and answers the range
 * and position messages. With UDS_SETBUDDYINT the position is written into the buddy's text, and
 * the text is read back through ReadUpDownNumber before each read or step. attached must run
 * before any click can send a step, and AttachUpDownBuddies pairs each UDS_AUTOBUDDY control with
 * the sibling created just before it.
 */
#include "platform/ui/ControlFactory.h"
#include "platform/ui/SpinButtonCtrl.h"
#include "platform/ui/WindowRecord.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

namespace plat {

namespace {

// Two arrow buttons, one above the other; pressing one steps the position, holding it
// repeats.
class UpDownWidget : public QWidget {
public:
    explicit UpDownWidget(QWidget* parent) : QWidget(parent)
    {
        // A click starts the timer with 400 ms, and step() sets the interval back to 60. So a held
        // button steps at 0, 400, 460 and 520 ms, and so on.
        repeat_.setInterval(60);
        QObject::connect(&repeat_, &QTimer::timeout, this, [this] { step(); });
    }
    // Stays null until attached runs, and step() sends nothing while it does not name a live
    // window.
    HWND hwnd = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // With an odd height such as 21, the up half is 10 pixels and the down half 11.
        const int half = height() / 2;
        drawArrow(painter, QRect(0, 0, width(), half), QStyle::PE_IndicatorArrowUp, pressed_ == 1);
        drawArrow(painter, QRect(0, half, width(), height() - half), QStyle::PE_IndicatorArrowDown, pressed_ == -1);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // +1 is up and -1 is down; this value is also the step sent in wParam.
        pressed_ = event->position().y() < height() / 2 ? 1 : -1;
        step();
        repeat_.start(400);
        update();
    }
    // Any button's release stops the repeat, not only the left one.
    void mouseReleaseEvent(QMouseEvent*) override
    {
        pressed_ = 0;
        repeat_.stop();
        update();
    }

private:
    // Draws the bevel for the half first, then the arrow inset by 2 pixels on each side.
    void drawArrow(QPainter& painter, const QRect& area, QStyle::PrimitiveElement arrow, bool down)
    {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = area;
        button.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);
        QStyleOption option;
        option.initFrom(this);
        option.rect = area.adjusted(2, 2, -2, -2);
        style()->drawPrimitive(arrow, &option, &painter, this);
    }
    void step()
    {
        if (pressed_ != 0 && IsWindow(hwnd))
            SendMessage(hwnd, kUpDownStepMessage, static_cast<WPARAM>(pressed_), 0);
        if (repeat_.isActive())
            repeat_.setInterval(60);
    }

    int pressed_ = 0;
    QTimer repeat_;
};

// Example: -1234567 gives digits "1234567", with commas inserted at 4 and then 1, so the result is
// "-1,234,567". Negating in long long keeps INT_MIN from overflowing.
std::string withThousands(int value)
{
    std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : static_cast<long long>(value));
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return value < 0 ? "-" + digits : digits;
}

class UpDownClassProc : public WindowClassProc {
public:
    // The position starts at 0 in the range 0..100, as the control does until told otherwise.
    int lower = 0;
    int upper = 100;
    int pos = 0;
    // Can outlive the window it names, so each use checks IsWindow.
    HWND buddy = nullptr;

    // Messages not handled here come back with handled set to false.
    LRESULT handle(WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        handled = true;
        switch (message) {
        // Lower may exceed upper; that reverses the arrows (see stepBy).
        case UDM_SETRANGE32:
            // The position is left as it is; reading it clamps it.
            lower = static_cast<int>(static_cast<std::intptr_t>(wParam));
            upper = static_cast<int>(lParam);
            return 0;
        case UDM_SETPOS32: {
            const int previous = pos;
            // Example: in range 0..100, 150 becomes 100, and the old position is returned.
            pos = clamp(static_cast<int>(lParam));
            showInBuddy(record);
            return previous;
        }
        case UDM_GETPOS32: {
            // The buddy's text is read first, so a number the user typed is what comes back. The
            // BOOL* in lParam is optional.
            const bool error = readBuddy(record);
            if (lParam)
                *reinterpret_cast<BOOL*>(lParam) = error ? TRUE : FALSE;
            return pos;
        }
        case UDM_GETBUDDY:
            // Null once the buddy is gone.
            return reinterpret_cast<LRESULT>(IsWindow(buddy) ? buddy : nullptr);
        case kUpDownStepMessage:
            // wParam is +1 or -1 from the widget; the intptr_t cast turns the WPARAM of -1 back
            // into -1.
            stepBy(record, static_cast<int>(static_cast<std::intptr_t>(wParam)));
            return 0;
        default:
            handled = false;
            return 0;
        }
    }

    void attached(WindowRecord& record) override
    {
        // Gives the widget the handle its step messages go to.
        if (auto* widget = dynamic_cast<UpDownWidget*>(record.outer.data()))
            widget->hwnd = record.GetSafeHwnd();
    }

    void setBuddy(WindowRecord& record, HWND newBuddy)
    {
        buddy = newBuddy;
        // A buddy that is not one of our records is still stored, but gets no arrow-key link and
        // no alignment.
        WindowRecord* buddyRecord = RecordOf(newBuddy);
        if (!buddyRecord)
            return;
        if (record.style & UDS_ARROWKEYS)
            SetEditArrowKeyPartner(*buddyRecord, record.GetSafeHwnd());
        alignBesideBuddy(record, *buddyRecord);
    }

private:
    // Room for 32767 characters at four bytes each.
    static constexpr LRESULT kMaxBuddyBytes = 4 * 32767;

    // std::clamp needs low <= high, so a reversed range 10..0 is clamped as 0..10.
    int clamp(int value) const { return std::clamp(value, std::min(lower, upper), std::max(lower, upper)); }

    void showInBuddy(WindowRecord& record)
    {
        if (!(record.style & UDS_SETBUDDYINT) || !IsWindow(buddy))
            return;
        // Example: 12345 shows as "12,345", or as "12345" with UDS_NOTHOUSANDS.
        const std::string text = (record.style & UDS_NOTHOUSANDS) ? std::to_string(pos) : withThousands(pos);
        SendMessage(buddy, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    // TRUE when the buddy's text was not a number within the range.
    bool readBuddy(WindowRecord& record)
    {
        if (!(record.style & UDS_SETBUDDYINT) || !IsWindow(buddy))
            return false;
        // An edit field holds at most 32767 characters; nothing longer is read.
        const LRESULT length = SendMessage(buddy, WM_GETTEXTLENGTH, 0, 0);
        // Length plus one for the terminator; a negative length gives a one-byte buffer.
        std::string text(static_cast<std::size_t>(std::clamp<LRESULT>(length, 0, kMaxBuddyBytes)) + 1, '\0');
        const LRESULT copied = SendMessage(buddy, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        // Drops the terminator and any unused room.
        text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, copied)));
        bool clamped = false;
        // On a parse failure the position is left unchanged.
        if (!ReadUpDownNumber(text, lower, upper, &pos, &clamped))
            return true;
        return clamped;
    }

    void stepBy(WindowRecord& record, int steps)
    {
        // Steps start from the buddy's current text; a parse error is ignored here.
        readBuddy(record);
        // Example: in range 10..0 at position 5, the up arrow (+1) moves to 4.
        const int direction = upper >= lower ? 1 : -1;
        // long long keeps INT_MAX + 1 from overflowing before the clamp.
        long long next = static_cast<long long>(pos) + static_cast<long long>(steps) * direction;
        const long long low = std::min(lower, upper);
        const long long high = std::max(lower, upper);
        // Wrapping jumps to the opposite end: in 0..100, 100 plus one becomes 0. Without UDS_WRAP
        // it stays at 100.
        if (record.style & UDS_WRAP)
            next = next > high ? low : next < low ? high : next;
        pos = static_cast<int>(std::clamp(next, low, high));
        showInBuddy(record);
    }

    // UDS_ALIGNRIGHT / UDS_ALIGNLEFT: the arrows take the buddy's right or left end, and the
    // buddy gives up that much width.
    void alignBesideBuddy(WindowRecord& record, WindowRecord& buddyRecord)
    {
        if (!(record.style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) || !record.outer || !buddyRecord.outer)
            return;
        QWidget* arrows = record.outer;
        QWidget* field = buddyRecord.outer;
        const QRect f = field->geometry();
        // Example: a field at x 10, 100 wide, with 16-pixel arrows. Right alignment gives a field
        // 84 wide and arrows at x 94; left alignment gives a field at x 26 and arrows at x 10.
        const int w = arrows->width();
        if (record.style & UDS_ALIGNRIGHT) {
            field->setGeometry(f.x(), f.y(), std::max(0, f.width() - w), f.height());
            arrows->setGeometry(f.x() + f.width() - w, f.y(), w, f.height());
        } else {
            field->setGeometry(f.x() + w, f.y(), std::max(0, f.width() - w), f.height());
            arrows->setGeometry(f.x(), f.y(), w, f.height());
        }
    }
};

} // namespace

// Accepts spaces around the number, one sign, and commas anywhere among the digits: " -1,2,3 "
// reads as -123. It fails, writing nothing, when there are no digits or other characters follow.
// On success it stores the value clamped to the range and sets clamped when clamping changed it.
bool ReadUpDownNumber(const std::string& text, int lower, int upper, int* pos, bool* clamped)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    bool digits = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
            // The cap at ten times INT_MAX keeps long long from overflowing. "99999999999"
            // therefore still parses and is clamped to the top of the range.
            value = std::min<long long>(value * 10 + (c - '0'), static_cast<long long>(INT_MAX) * 10);
        } else if (c != ',') {
            break;
        }
    }
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (!digits || i != text.size())
        return false;
    if (negative)
        value = -value;
    const long long low = std::min(lower, upper);
    const long long high = std::max(lower, upper);
    *clamped = value < low || value > high;
    *pos = static_cast<int>(std::clamp(value, low, high));
    return true;
}

// Asks the control through UDM_GETBUDDY, which gives null once the buddy has been destroyed.
// const_cast is needed because SendMessage is not const.
CWnd* CSpinButtonCtrl::GetBuddy() const
{
    return FromHandle(reinterpret_cast<HWND>(const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETBUDDY)));
}

// The template is not used; one widget serves as both the whole window and its client area.
ControlParts MakeUpDownControl(const ControlTemplate&, QWidget* parent)
{
    ControlParts parts;
    parts.outer = parts.client = new UpDownWidget(parent);
    parts.classProc = std::make_unique<UpDownClassProc>();
    parts.object = std::make_unique<CSpinButtonCtrl>();
    return parts;
}

void AttachUpDownBuddies(WindowRecord& dialog)
{
    HWND previous = nullptr;
    // Children are visited in their order in the parent's list.
    for (const HWND child : dialog.children) {
        WindowRecord* record = RecordOf(child);
        if (!record)
            continue;
        auto* upDown = dynamic_cast<UpDownClassProc*>(record->classProc.get());
        // A UDS_AUTOBUDDY control that comes first gets no buddy.
        if (upDown && (record->style & UDS_AUTOBUDDY) && previous)
            upDown->setBuddy(*record, previous);
        // Set only for children that have records, and even when the child is itself an up-down
        // control.
        previous = child;
    }
}

} // namespace plat
