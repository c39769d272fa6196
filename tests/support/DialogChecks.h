// Checks of dialogs built from a program's templates: a fixture that makes the program's
// resource table current for each test, the controls a dialog must show, and whether a child
// lies inside its parent's client area.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace hvtest {

// A fixture whose tests build dialogs from the resource table that `resources` returns.
template <const plat::ResourceTable& (*resources)()>
class WithResources : public ::testing::Test {
protected:
    void SetUp() override { plat::SetResources(&resources()); }
    void TearDown() override { plat::SetResources(nullptr); }
};

struct ExpectedControl {
    int id;
    plat::ControlClass kind;
    const char* text;        // not compared for links, whose text is markup
    bool visible = true;
};

// Every listed control is in the dialog's template and in the dialog, of its kind, with its
// text, shown or hidden as listed.
inline void expectControls(const plat::CDialog& dialog, std::initializer_list<ExpectedControl> controls)
{
    const plat::DialogTemplate* t = dialog.GetTemplate();
    ASSERT_NE(t, nullptr);
    for (const ExpectedControl& e : controls) {
        SCOPED_TRACE(e.id);
        const plat::ControlTemplate* c = t->control(e.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, e.kind);
        plat::CWnd* control = dialog.GetDlgItem(e.id);
        ASSERT_NE(control, nullptr);
        if (e.kind != plat::ControlClass::SysLink)
            EXPECT_EQ(control->GetWindowText(), e.text);
        EXPECT_EQ(control->IsWindowVisible(), e.visible ? plat::TRUE : plat::FALSE);
    }
}

// The child's window rectangle lies within the parent's client area.
inline bool insideClientArea(const plat::CWnd& child, const plat::CWnd& parent)
{
    const plat::RECT r = plat::rectInParent(child, parent);
    plat::RECT client;
    parent.GetClientRect(&client);
    return r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom;
}

} // namespace hvtest
