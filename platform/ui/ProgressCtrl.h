// CProgressCtrl: a progress bar from 0 to 100; positions outside the range are taken as its
// nearest end.
#pragma once

#include "platform/ui/Wnd.h"

namespace plat {

class CProgressCtrl : public CWnd {
public:
    // Returns the previous position.
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int GetPos() const { return static_cast<int>(const_cast<CProgressCtrl*>(this)->SendMessage(PBM_GETPOS)); }
};

} // namespace plat
