// Dialog templates: a dialog and its controls as data. Places and sizes are in dialog units
// of the template's font (a quarter of the font's average character width horizontally, an
// eighth of its character height vertically), so a template reads like the window it makes.
#pragma once

#include "platform/core/Types.h"

#include <string>
#include <vector>

namespace plat {

// The kind of window a control is. Styles choose the variant (a check box is a Button with
// BS_AUTOCHECKBOX, a group box a Button with BS_GROUPBOX, and so on).
enum class ControlClass {
    Static,     // text, sunken text field, icon
    Button,     // push button, check box, push-like check box, group box
    Edit,       // single-line edit field
    UpDown,     // arrows that step a number in a buddy edit
    Progress,   // progress bar
    ListView,   // report-style list
    SysLink,    // text with <a>links</a>
};

// The dialog's font by face name and size in points. The faces the programs name stand for
// the desktop's sans-serif font (with a Japanese fallback) at the given size.
struct DialogFont {
    std::string face;
    int pointSize = 8;
};

inline constexpr int IDC_STATIC = -1;

struct ControlTemplate {
    int id = IDC_STATIC;
    ControlClass kind = ControlClass::Static;
    std::string text;
    DWORD style = 0;          // WS_* together with the class's own styles
    int x = 0, y = 0, cx = 0, cy = 0;   // dialog units
    DWORD exStyle = 0;
    int iconId = 0;           // SS_ICON statics: the icon resource shown
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;   // dialog units; cx and cy are the client area
    DialogFont font;
    std::vector<ControlTemplate> controls;

    const ControlTemplate* control(int controlId) const
    {
        for (const ControlTemplate& c : controls)
            if (c.id == controlId)
                return &c;
        return nullptr;
    }
};

} // namespace plat
