// CSpinButtonCtrl: the up-down control, two arrows that step a position within a range.
// With UDS_SETBUDDYINT the position is shown as a decimal number in its buddy edit field
// (the control made just before it, with UDS_AUTOBUDDY), and reading the position reads the
// number back from there: a number outside the range reads as the nearest end of the
// range, anything that is not a number as the last position.
#pragma once

#include "platform/ui/Wnd.h"

namespace plat {

class CSpinButtonCtrl : public CWnd {
public:
    void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    // Returns the previous position.
    int SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
    // *error (when given) is TRUE when the buddy's text was not a number within the range.
    int GetPos32(BOOL* error = nullptr) const
    {
        return static_cast<int>(const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
    }
    CWnd* GetBuddy() const;
};

// The position a buddy's text stands for: a decimal number (blanks around it and thousands
// separators allowed) clamped into [min(lower, upper), max(lower, upper)]; FALSE, leaving
// *pos alone, when the text is no number. *clamped tells whether the number lay outside.
bool ReadUpDownNumber(const std::string& text, int lower, int upper, int* pos, bool* clamped);

} // namespace plat
