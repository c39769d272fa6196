// Dialog data exchange: DoDataExchange lists which member goes with which control, and
// UpdateData runs it one way or the other. DDX_Text moves a control's text, DDX_Check a check
// box's state, DDX_Control attaches a member control object to the control.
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
};

void DDX_Text(CDataExchange* dx, int id, std::string& value);
// 1 checked, 0 not.
void DDX_Check(CDataExchange* dx, int id, int& value);
// The first exchange makes control the handler of the control's messages.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

} // namespace plat
