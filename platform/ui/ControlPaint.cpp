/*
 * Paints a control's background in the colours its parent picks through WM_CTLCOLOR. The class
 * procedure names the message, and the brush in the parent's reply is read back for its colour.
 * That colour is filled under the widget, and the widget's text takes the system text colour.
 */
#include "platform/ui/ControlPaint.h"

#include "platform/gdi/Brush.h"
#include "platform/ui/DefaultWindowProc.h"
#include "platform/ui/PaintDC.h"
#include "platform/ui/WindowRecord.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace plat {

namespace {

QColor qcolour(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

void applyTextColour(QWidget* widget, COLORREF colour)
{
    const QColor wanted = qcolour(colour);
    QPalette palette = widget->palette();
    // setPalette is skipped when both text roles already match, so no palette change happens on
    // every paint.
    if (palette.color(QPalette::WindowText) == wanted && palette.color(QPalette::ButtonText) == wanted)
        return;
    palette.setColor(QPalette::WindowText, wanted);
    palette.setColor(QPalette::ButtonText, wanted);
    widget->setPalette(palette);
}

} // namespace

bool BrushColour(HBRUSH brush, COLORREF* colour)
{
    LOGBRUSH description;
    // Only a handle whose full LOGBRUSH can be read counts. A null or unreadable handle gives
    // false and leaves *colour untouched.
    if (!brush || GetObjectW(brush, sizeof description, &description) != static_cast<int>(sizeof description))
        return false;
    *colour = description.lbColor;
    return true;
}

void PaintControlBackground(WindowRecord& record, const QRect& textArea)
{
    if (!record.classProc || !record.client || !record.parent)
        return;
    const UINT message = record.classProc->ctlColorMessage(record);
    // A class procedure that returns 0 takes no part in WM_CTLCOLOR painting.
    if (!message)
        return;
    // The device context is sent with the message so the parent's handler can set the background
    // mode, which is read back below.
    CDC dc;
    const auto result = SendMessage(record.parent, message, reinterpret_cast<WPARAM>(&dc),
                                    reinterpret_cast<LPARAM>(record.GetSafeHwnd()));
    // The client is checked again after the send, because the parent's handler runs in between.
    QWidget* widget = record.client;
    if (!widget)
        return;
    COLORREF background = 0;
    const bool haveBrush = BrushColour(reinterpret_cast<HBRUSH>(result), &background);
    {
        QPainter painter(widget);
        if (haveBrush)
            painter.fillRect(widget->rect(), qcolour(background));
        if (dc.GetBkMode() == OPAQUE && !textArea.isEmpty())
            painter.fillRect(textArea, qcolour(SystemFaceColour()));
    }
    applyTextColour(widget, SystemTextColour());
}

} // namespace plat
