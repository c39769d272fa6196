// CEdit: a single-line edit field. Its text is the window text; changes are told to the
// parent (EN_CHANGE).
#pragma once

#include "platform/ui/Wnd.h"

namespace plat {

class CEdit : public CWnd {
public:
    // The most characters the field takes (at most 32767).
    void SetLimitText(UINT maxChars);
};

} // namespace plat
