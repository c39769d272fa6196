/*
 * Turns one template entry into a live child control. The per-kind maker is chosen, the widget is
 * placed using pixels converted from dialog units, and it is shown or hidden. A window record is
 * then registered under the dialog, and the handler object goes into the dialog's ownedControls
 * list.
 */
#include "platform/ui/ControlFactory.h"

#include "platform/ui/WindowRecord.h"
#include "platform/ui/Wnd.h"

#include <QWidget>

namespace plat {

namespace {

ControlParts makeParts(const ControlTemplate& t, QWidget* parent)
{
    switch (t.kind) {
    case ControlClass::Static:
        return MakeStaticControl(t, parent);
    case ControlClass::Button:
        return MakeButtonControl(t, parent);
    case ControlClass::Edit:
        return MakeEditControl(t, parent);
    case ControlClass::UpDown:
        return MakeUpDownControl(t, parent);
    case ControlClass::Progress:
        return MakeProgressControl(t, parent);
    case ControlClass::ListView:
        return MakeListViewControl(t, parent);
    case ControlClass::SysLink:
        return MakeLinkControl(t, parent);
    }
    // An unlisted kind yields empty parts, which CreateTemplateControl turns into nullptr.
    return {};
}

} // namespace

WindowRecord* CreateTemplateControl(WindowRecord& dialog, const ControlTemplate& t, DialogBaseUnits units)
{
    if (!dialog.client)
        return nullptr;
    ControlParts parts = makeParts(t, dialog.client);
    if (!parts.outer)
        return nullptr;
    // Place and size are converted one by one, as the dialog manager does.
    parts.outer->setGeometry(DialogUnitsToPixelsX(t.x, units), DialogUnitsToPixelsY(t.y, units),
                             DialogUnitsToPixelsX(t.cx, units), DialogUnitsToPixelsY(t.cy, units));
    // Visibility is set explicitly both ways, so a control without WS_VISIBLE stays hidden even
    // when the dialog is shown.
    if (!(t.style & WS_VISIBLE))
        parts.outer->hide();
    else
        parts.outer->show();
    if (t.style & WS_DISABLED)
        parts.outer->setEnabled(false);
    CWnd* object = parts.object.get();
    WindowRecord* record = CreateWindowRecord(object, parts.outer, parts.client, dialog.GetSafeHwnd(), t.id, t.style,
                                              t.exStyle, std::move(parts.classProc));
    // The dialog's record takes ownership of the handler object, so the object lives as long as
    // that list does.
    dialog.ownedControls.push_back(std::move(parts.object));
    record->caption = t.text;
    // A link control shows its markup only once its window exists (its text names the links).
    if (t.kind == ControlClass::SysLink && record->classProc)
        record->classProc->setText(*record, t.text);
    // The control's starting size is recorded as already reported.
    record->lastReportedSize = record->client ? record->client->size() : QSize();
    return record;
}

} // namespace plat
