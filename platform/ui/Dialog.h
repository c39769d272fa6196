// CDialog: a window built from a dialog template. DoModal runs it modally until EndDialog
// (IDOK or IDCANCEL); Create makes it inside a parent (a child dialog) or as a window of
// its own. The controls exist before OnInitDialog runs; data exchange moves member values
// in and out of them.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Wnd.h"

#include <memory>

namespace plat {

class CDataExchange;

class CDialog : public CWnd {
public:
    // The template is taken from the program's resources by id when the window is made.
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    // The template must outlive the dialog's window.
    explicit CDialog(const DialogTemplate* dialogTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally; IDOK or IDCANCEL as EndDialog gave it, -1 when the window
    // cannot be made (no such template). The window is destroyed before the call returns.
    INT_PTR DoModal();
    // Makes the window (a child of parent when the template has WS_CHILD), runs
    // OnInitDialog, and shows it when the template has WS_VISIBLE. FALSE when it cannot be made.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL Create(const DialogTemplate* dialogTemplate, CWnd* parent = nullptr);
    // Ends a modal run with result (a dialog made with Create is hidden).
    void EndDialog(int result);

    // TRUE: controls into members; FALSE: members into controls. FALSE when the window
    // does not exist.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // Enter, Esc and F1 on a top-level dialog: Enter chooses the focused push button or the
    // default one (IDOK when there is none), Esc IDCANCEL, F1 the first command appended to
    // the system menu.
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    const DialogTemplate* GetTemplate() const { return template_; }
    // The template font's units; valid once the window exists.
    DialogBaseUnits GetBaseUnits() const { return units_; }

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CWnd* m_pParentWnd = nullptr;

private:
    BOOL build(CWnd* parent, bool modal);
    const DialogTemplate* resolveTemplate() const;

    UINT templateId_ = 0;
    const DialogTemplate* template_ = nullptr;
    DialogBaseUnits units_;
    int modalResult_ = IDCANCEL;
    bool ended_ = false;
    struct ModalLoop;
    ModalLoop* modalLoop_ = nullptr;
};

} // namespace plat
