/*
 * Builds static controls as QLabels from their templates. StaticClassProc answers their messages:
 * text is read and written through the label, except for icon statics, whose text lives only in
 * the record's caption. Their colour message is WM_CTLCOLORSTATIC, and on WM_PAINT the background
 * is painted with the label's text area passed along.
 */
#include "platform/ui/ControlFactory.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/IconQt.h"
#include "platform/ui/Static.h"
#include "platform/ui/WindowRecord.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

namespace plat {

namespace {

// The horizontal alignment follows the SS_TYPEMASK type, with any other type, icons included,
// left-aligned; SS_CENTERIMAGE centres vertically. SS_RIGHT | SS_CENTERIMAGE gives AlignRight |
// AlignVCenter.
Qt::Alignment alignmentOf(DWORD style)
{
    Qt::Alignment vertical = (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        return Qt::AlignHCenter | vertical;
    case SS_RIGHT:
        return Qt::AlignRight | vertical;
    default:
        return Qt::AlignLeft | vertical;
    }
}

class StaticClassProc : public WindowClassProc {
public:
    LRESULT handle(WindowRecord& record, UINT message, WPARAM, LPARAM, bool& handled) override
    {
        // handled stays false for every message, WM_PAINT included after the background is
        // painted.
        handled = false;
        auto* label = qobject_cast<QLabel*>(record.outer.data());
        switch (message) {
        case WM_PAINT:
            if (label) {
                // The rectangle the label's style would place its text in, computed with the
                // label's own font, contents rectangle and alignment; it is empty when there is no
                // text.
                const QRect textArea = label->text().isEmpty()
                                           ? QRect()
                                           : label->style()->itemTextRect(label->fontMetrics(), label->contentsRect(),
                                                                          static_cast<int>(label->alignment()), true,
                                                                          label->text());
                PaintControlBackground(record, textArea);
            }
            return 0;
        default:
            return 0;
        }
    }
    std::string text(const WindowRecord& record) const override
    {
        auto* label = qobject_cast<QLabel*>(record.outer.data());
        // An icon static shows a pixmap, so its text comes from the record's caption.
        return label && (record.style & SS_TYPEMASK) != SS_ICON ? label->text().toStdString() : record.caption;
    }
    void setText(WindowRecord& record, const std::string& text) override
    {
        // The caption is always updated, so text() reads an icon static's text back from it.
        record.caption = text;
        auto* label = qobject_cast<QLabel*>(record.outer.data());
        if (label && (record.style & SS_TYPEMASK) != SS_ICON)
            label->setText(QString::fromStdString(text));
    }
    UINT ctlColorMessage(const WindowRecord&) const override { return WM_CTLCOLORSTATIC; }
};

} // namespace

ControlParts MakeStaticControl(const ControlTemplate& t, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignmentOf(t.style));
    label->setWordWrap(true);
    // An icon static loads its pixmap by the template's iconId; every other type takes the
    // template text.
    if ((t.style & SS_TYPEMASK) == SS_ICON) {
        label->setPixmap(QPixmapOf(LoadIcon(static_cast<UINT>(t.iconId))));
    } else {
        label->setText(QString::fromStdString(t.text));
    }
    if (t.style & SS_SUNKEN) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setMargin(1);
    }
    // With SS_NOTIFY, mouse tracking makes moves arrive without a button held; without it clicks
    // and moves fall through to the widget below.
    if (t.style & SS_NOTIFY)
        label->setMouseTracking(true);
    else
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    ControlParts parts;
    parts.outer = parts.client = label;
    parts.classProc = std::make_unique<StaticClassProc>();
    parts.object = std::make_unique<CStatic>();
    return parts;
}

} // namespace plat
