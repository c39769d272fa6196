/*
 * Builds the Qt widget for a button-style template control and maps button messages onto it.
 * MakeButtonControl picks a group box, a checkable push button, a check box or a plain push button
 * from the style bits. ButtonClassProc answers check, click and text messages against that widget.
 * Once the record exists, attached() forwards each Qt click to the parent as WM_COMMAND with
 * BN_CLICKED.
 */
#include "platform/ui/Button.h"
#include "platform/ui/ControlFactory.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/WindowRecord.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

namespace plat {

namespace {

bool isCheckBox(DWORD style)
{
    // BS_TYPEMASK keeps only the type bits, so flags such as BS_PUSHLIKE don't spoil the
    // comparison.
    const DWORD type = style & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

class ButtonClassProc : public WindowClassProc {
public:
    LRESULT handle(WindowRecord& record, UINT message, WPARAM wParam, LPARAM, bool& handled) override
    {
        handled = true;
        auto* button = qobject_cast<QAbstractButton*>(record.outer.data());
        switch (message) {
        case BM_GETCHECK:
            // Widgets that can't be checked, such as plain push buttons and group boxes, always
            // report BST_UNCHECKED.
            return button && button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            if (button && button->isCheckable())
                button->setChecked(wParam == BST_CHECKED);
            return 0;
        case BM_CLICK:
            if (button)
                button->click();
            return 0;
        case WM_PAINT:
            PaintControlBackground(record);
            // After the parent's background is laid down, handled is cleared so default handling
            // still runs.
            handled = false;
            return 0;
        default:
            handled = false;
            return 0;
        }
    }
    std::string text(const WindowRecord& record) const override
    {
        if (auto* button = qobject_cast<QAbstractButton*>(record.outer.data()))
            return button->text().toStdString();
        if (auto* group = qobject_cast<QGroupBox*>(record.outer.data()))
            return group->title().toStdString();
        // Neither a button nor a group box, so the stored caption is used.
        return record.caption;
    }
    void setText(WindowRecord& record, const std::string& text) override
    {
        record.caption = text;
        if (auto* button = qobject_cast<QAbstractButton*>(record.outer.data()))
            button->setText(QString::fromStdString(text));
        else if (auto* group = qobject_cast<QGroupBox*>(record.outer.data()))
            group->setTitle(QString::fromStdString(text));
    }
    // Push buttons (the push-like check box among them) ask as buttons; check boxes and
    // group boxes as statics.
    UINT ctlColorMessage(const WindowRecord& record) const override
    {
        const DWORD type = record.style & BS_TYPEMASK;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (record.style & BS_PUSHLIKE))
            return WM_CTLCOLORBTN;
        return WM_CTLCOLORSTATIC;
    }
    void attached(WindowRecord& record) override
    {
        auto* button = qobject_cast<QAbstractButton*>(record.outer.data());
        if (!button)
            return;
        // The lambda captures the handle rather than the record and looks it up on each click. A
        // click arriving after the record is gone therefore does nothing.
        const HWND hwnd = record.GetSafeHwnd();
        QObject::connect(button, &QAbstractButton::clicked, button, [hwnd] {
            WindowRecord* self = RecordOf(hwnd);
            if (!self)
                return;
            // The control id goes in the low word, BN_CLICKED in the high word, and the sender's
            // handle in lParam.
            SendMessage(self->parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(self->controlId), BN_CLICKED),
                        reinterpret_cast<LPARAM>(hwnd));
        });
    }
};

} // namespace

ControlParts MakeButtonControl(const ControlTemplate& t, QWidget* parent)
{
    ControlParts parts;
    const QString text = QString::fromStdString(t.text);
    const DWORD type = t.style & BS_TYPEMASK;
    if (type == BS_GROUPBOX) {
        auto* group = new QGroupBox(text, parent);
        // The group box lets mouse events through to the controls drawn inside its area.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        parts.outer = group;
    } else if (isCheckBox(t.style) && (t.style & BS_PUSHLIKE)) {
        auto* button = new QPushButton(text, parent);
        button->setCheckable(true);
        parts.outer = button;
    } else if (isCheckBox(t.style)) {
        auto* box = new QCheckBox(text, parent);
        parts.outer = box;
    } else {
        auto* button = new QPushButton(text, parent);
        // Focus never makes this button the default; only BS_DEFPUSHBUTTON does.
        button->setAutoDefault(false);
        button->setDefault(type == BS_DEFPUSHBUTTON);
        parts.outer = button;
    }
    parts.client = parts.outer;
    parts.classProc = std::make_unique<ButtonClassProc>();
    parts.object = std::make_unique<CButton>();
    return parts;
}

} // namespace plat
