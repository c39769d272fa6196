// CStatic: a static control (a text, a sunken text field, an icon). With SS_NOTIFY it gets
// the mouse; without it the mouse goes through to the window below.
#pragma once

#include "platform/ui/Wnd.h"

namespace plat {

class CStatic : public CWnd {
};

} // namespace plat
