// Making a template's controls: each kind's widgets, its window class and the object that
// handles its messages until a program's object takes them over. Internal to the
// user-interface room.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DialogUnits.h"

#include <memory>
#include <string>

class QWidget;

namespace plat {

class CWnd;
struct WindowRecord;
class WindowClassProc;

struct ControlParts {
    QWidget* outer = nullptr;                // the whole control
    QWidget* client = nullptr;               // where its client coordinates, mouse and paint are
    std::unique_ptr<WindowClassProc> classProc;
    std::unique_ptr<CWnd> object;            // CStatic, CButton, CListCtrl ... of the kind
};

// Each kind's maker; parent is the dialog's client widget.
ControlParts MakeStaticControl(const ControlTemplate& t, QWidget* parent);
ControlParts MakeButtonControl(const ControlTemplate& t, QWidget* parent);
ControlParts MakeEditControl(const ControlTemplate& t, QWidget* parent);
ControlParts MakeUpDownControl(const ControlTemplate& t, QWidget* parent);
ControlParts MakeProgressControl(const ControlTemplate& t, QWidget* parent);
ControlParts MakeListViewControl(const ControlTemplate& t, QWidget* parent);
ControlParts MakeLinkControl(const ControlTemplate& t, QWidget* parent);

// Makes the control as a child window of the dialog, placed by the template in the
// dialog's units. nullptr when the kind cannot be made.
WindowRecord* CreateTemplateControl(WindowRecord& dialog, const ControlTemplate& t, DialogBaseUnits units);

// After all controls exist: up-down controls with UDS_AUTOBUDDY take the control made just
// before them as their buddy.
void AttachUpDownBuddies(WindowRecord& dialog);

// Internal message of the up-down control: step the position by wParam (a signed count of
// steps, positive towards the upper end), as its arrows do.
inline constexpr UINT kUpDownStepMessage = 0x0700;

// The edit field hands Up and Down to the up-down control it is the buddy of.
void SetEditArrowKeyPartner(WindowRecord& edit, HWND upDown);

// Internal message of the list view: the text of a cell into a string.
struct ListViewCellText {
    int item = 0;
    int subItem = 0;
    std::string* text = nullptr;
};
inline constexpr UINT kListViewGetCellTextMessage = 0x0701;

} // namespace plat
