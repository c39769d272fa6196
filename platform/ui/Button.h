// CButton: push buttons, check boxes (also drawn as push buttons, BS_PUSHLIKE) and group
// boxes. A click tells the parent with WM_COMMAND (BN_CLICKED and the button's id).
#pragma once

#include "platform/ui/Wnd.h"

namespace plat {

class CButton : public CWnd {
public:
    int GetCheck() const { return static_cast<int>(const_cast<CButton*>(this)->SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
};

} // namespace plat
