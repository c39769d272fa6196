// Dialog data exchange: DoDataExchange lists which member goes with which control, and
// UpdateData runs it one way or the other. DDX_Text moves a control's text (as text or as a
// decimal integer), DDX_Check a check box's state, DDX_Control attaches a member control
// object to the control.
#pragma once

#include "platform/core/Types.h"

#include <string>

namespace plat {

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;   // TRUE: controls into members

    // Marks the exchange as failed (a value could not be read); UpdateData returns FALSE.
    void Fail() { failed_ = true; }
    bool failed() const { return failed_; }

private:
    bool failed_ = false;
};

void DDX_Text(CDataExchange* dx, int id, std::string& value);
// Reading fails, with a message to the user and the member unchanged, when the text is not
// a decimal integer that fits an int.
void DDX_Text(CDataExchange* dx, int id, int& value);
// 1 checked, 0 not.
void DDX_Check(CDataExchange* dx, int id, int& value);
// The first exchange makes control the handler of the control's messages.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// The text shown when an integer field holds something else.
inline constexpr const char* kEnterIntegerText = "整数を入力してください。";

// A decimal integer with optional sign and surrounding blanks; FALSE for anything else or a
// value beyond int.
bool ParseDecimalInt(const std::string& text, int* value);

} // namespace plat
