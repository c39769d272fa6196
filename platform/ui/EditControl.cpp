/*
 * Builds single-line edit controls on QLineEdit. MakeEditControl turns the template's styles into
 * the widget's alignment, read-only state and frame. It pairs the widget with a class procedure
 * that reads and writes the widget's text and picks the colour message. SetEditArrowKeyPartner
 * links an edit to an up-down control, so that Up and Down presses in the edit become step
 * messages sent to that control.
 */
#include "platform/core/VirtualKeys.h"
#include "platform/ui/ControlFactory.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/WindowRecord.h"
#include "platform/ui/Wnd.h"

#include <QLineEdit>

namespace plat {

namespace {

constexpr int kMaxEditChars = 32767;

class EditClassProc : public WindowClassProc {
public:
    // Null until SetEditArrowKeyPartner sets it; each edit's procedure holds its own partner.
    HWND arrowKeyPartner = nullptr;

    LRESULT handle(WindowRecord& record, UINT message, WPARAM wParam, LPARAM, bool& handled) override
    {
        handled = false;
        // Without a live partner, handled stays false and the key is left to other handling.
        if (message == WM_KEYDOWN && arrowKeyPartner && IsWindow(arrowKeyPartner) && (wParam == VK_UP || wParam == VK_DOWN)) {
            // Up steps by 1; Down sends -1 cast to WPARAM, which is all bits set.
            SendMessage(arrowKeyPartner, kUpDownStepMessage, wParam == VK_UP ? 1 : static_cast<WPARAM>(-1), 0);
            handled = true;
        }
        return 0;
    }
    std::string text(const WindowRecord& record) const override
    {
        auto* edit = qobject_cast<QLineEdit*>(record.outer.data());
        return edit ? edit->text().toStdString() : std::string();
    }
    void setText(WindowRecord& record, const std::string& text) override
    {
        if (auto* edit = qobject_cast<QLineEdit*>(record.outer.data()))
            edit->setText(QString::fromStdString(text));
    }
    UINT ctlColorMessage(const WindowRecord& record) const override
    {
        // A read-only edit asks for the colours of a static.
        return (record.style & ES_READONLY) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    }
};

Qt::Alignment alignmentOf(DWORD style)
{
    // The low two style bits choose the alignment; any value other than ES_CENTER or ES_RIGHT
    // aligns left.
    switch (style & 0x3) {
    case ES_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case ES_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

void SetEditArrowKeyPartner(WindowRecord& edit, HWND upDown)
{
    // The cast fails for records of other classes, and then nothing is linked.
    if (auto* proc = dynamic_cast<EditClassProc*>(edit.classProc.get()))
        proc->arrowKeyPartner = upDown;
}

ControlParts MakeEditControl(const ControlTemplate& t, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::fromStdString(t.text), parent);
    // The same 32767 cap that CEdit::SetLimitText allows at most.
    edit->setMaxLength(kMaxEditChars);
    edit->setAlignment(alignmentOf(t.style));
    edit->setReadOnly(t.style & ES_READONLY);
    edit->setFrame((t.style & WS_BORDER) || (t.exStyle & WS_EX_CLIENTEDGE));
    ControlParts parts;
    // One widget serves as both parts; text and setText find it through record.outer.
    parts.outer = parts.client = edit;
    parts.classProc = std::make_unique<EditClassProc>();
    parts.object = std::make_unique<CWnd>();
    return parts;
}

} // namespace plat
