// Dialog units and pixels: the conversion, the units the two dialog fonts give, controls
// placed by their templates, and a resizable window's minimum size.
#include "platform/ui/DialogUnits.h"
#include "tests/platform/UiTestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace plat;
using uitest::kChild;
using uitest::kPopup;

// Checks the conversion between dialog units and pixels and how a dialog built from a template
// places itself and its controls. MulDiv rounding is tested on its own first, then unit-to-pixel
// conversion with fixed base units, then the base units measured from the two dialog fonts. A
// template dialog is created in each font and its client area and control rectangles are compared
// with the converted template values. MinimumSizeDialog sets a minimum tracking size after its
// first WM_SIZE, and the last test checks that the window cannot be made smaller than that size.
TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero)
{
    const struct {
        int a, b, c, result;
    } cases[] = {
        {10, 6, 4, 15}, {3, 6, 4, 5},   {1, 6, 4, 2},     {5, 13, 8, 8},   {-3, 6, 4, -5},
        {3, -6, 4, -5}, {0, 7, 4, 0},   {7, 1, 0, 0},     {2147483647, 2, 2, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "*" << c.b << "/" << c.c);
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result);
    }
}

TEST(DialogUnits, UnitsBecomePixelsByTheFontsAverageWidthAndHeight)
{
    const struct {
        DialogBaseUnits units;
        RECT dialogUnits;
        RECT pixels;
    } cases[] = {
        {{6, 13}, {6, 60, 204, 96}, {9, 98, 306, 156}},
        {{7, 14}, {210, 0, 288, 8}, {368, 0, 504, 14}},
        {{5, 11}, {1, 1, 3, 3}, {1, 1, 4, 4}},
    };
    for (const auto& c : cases) {
        // Each edge is converted on its own, so in the third case a span of 2 units (1 to 3)
        // becomes 3 pixels (1 to 4).
        const RECT pixels{DialogUnitsToPixelsX(c.dialogUnits.left, c.units), DialogUnitsToPixelsY(c.dialogUnits.top, c.units),
                          DialogUnitsToPixelsX(c.dialogUnits.right, c.units),
                          DialogUnitsToPixelsY(c.dialogUnits.bottom, c.units)};
        EXPECT_EQ(pixels, c.pixels);
    }
}

TEST(DialogUnits, BothDialogFontsGivePlausibleUnitsTheSmallerNoWider)
{
    const DialogBaseUnits shell = BaseUnitsOf({"MS Shell Dlg", 8});
    const DialogBaseUnits gothic = BaseUnitsOf({"MS UI Gothic", 9});
    for (const DialogBaseUnits& u : {shell, gothic}) {
        EXPECT_GE(u.cx, 4);
        EXPECT_LE(u.cx, 10);
        EXPECT_GE(u.cy, 10);
        EXPECT_LE(u.cy, 20);
    }
    // The templates rely on the 8-point units being narrower than the 9-point ones.
    EXPECT_LT(shell.cx, gothic.cx);
    EXPECT_LE(shell.cy, gothic.cy);
    // Measuring twice must give equal units, since templates and the tests compare against freshly
    // measured values.
    EXPECT_EQ(BaseUnitsOf({"MS Shell Dlg", 8}), shell) << "the same font measures the same";
}

TEST(DialogUnits, ATemplateDialogAndItsControlsTakeTheirPlacesInTheirFontsUnits)
{
    for (const DialogFont& font : {DialogFont{"MS Shell Dlg", 8}, DialogFont{"MS UI Gothic", 9}}) {
        SCOPED_TRACE(font.face);
        const DialogTemplate t = uitest::dialogTemplate(
            740, kPopup, 130, 81,
            {
                {IDC_STATIC, ControlClass::Button, "待ち受けポート", kChild | BS_GROUPBOX, 12, 6, 114, 30},
                {1005, ControlClass::Edit, "", kChild | WS_BORDER, 30, 18, 60, 14},
                {1016, ControlClass::Button, "local接続に限定", kChild | BS_AUTOCHECKBOX, 23, 44, 68, 10},
                {IDOK, ControlClass::Button, "OK", kChild | BS_DEFPUSHBUTTON, 12, 66, 50, 14},
            },
            font);
        CDialog dialog(&t);
        ASSERT_TRUE(dialog.Create(&t, nullptr));
        const DialogBaseUnits units = BaseUnitsOf(font);
        // The dialog's base units come from the template's font, the same way BaseUnitsOf measures
        // them.
        EXPECT_EQ(dialog.GetBaseUnits(), units);
        RECT client;
        dialog.GetClientRect(&client);
        EXPECT_EQ(client.right, DialogUnitsToPixelsX(130, units));
        EXPECT_EQ(client.bottom, DialogUnitsToPixelsY(81, units));
        for (const ControlTemplate& c : t.controls) {
            SCOPED_TRACE(c.text);
            // IDC_STATIC controls are skipped, since that id is shared and cannot single out one
            // control.
            CWnd* control = c.id == IDC_STATIC ? nullptr : dialog.GetDlgItem(c.id);
            if (!control)
                continue;
            const QRect placed = WidgetOfWindow(control->GetSafeHwnd())->geometry();
            // Position and size are converted separately, as in the template, and not derived from
            // converted edges.
            EXPECT_EQ(placed, QRect(DialogUnitsToPixelsX(c.x, units), DialogUnitsToPixelsY(c.y, units),
                                    DialogUnitsToPixelsX(c.cx, units), DialogUnitsToPixelsY(c.cy, units)));
        }
        dialog.DestroyWindow();
    }
}

namespace {

// Asks for a minimum tracking size once it has had its first WM_SIZE, as the viewer does.
class MinimumSizeDialog : public CDialog {
public:
    using CDialog::CDialog;
    // Stays {0, 0} until the first WM_SIZE; OnGetMinMaxInfo treats that as "no minimum yet".
    POINT minimum{0, 0};
    int sizes = 0;

protected:
    void OnSize(UINT type, int cx, int cy) override
    {
        CDialog::OnSize(type, cx, cy);
        // Only the first WM_SIZE sets the minimum, so later resizes do not reset it.
        if (++sizes == 1)
            minimum = POINT{200, 300};
    }
    void OnGetMinMaxInfo(MINMAXINFO* info) override
    {
        // Both parts must be nonzero before the minimum replaces what the base class would report.
        if (minimum.x != 0 && minimum.y != 0)
            info->ptMinTrackSize = minimum;
        CDialog::OnGetMinMaxInfo(info);
    }
};

} // namespace

TEST(DialogUnits, AResizableWindowCannotBeMadeSmallerThanItsMinimumTrackingSize)
{
    const DialogTemplate t = uitest::dialogTemplate(741, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 289, 357, {},
                                                    {"MS UI Gothic", 9});
    MinimumSizeDialog dialog(&t);
    ASSERT_TRUE(dialog.Create(&t, nullptr));
    dialog.ShowWindow(SW_SHOW);
    EXPECT_GE(dialog.sizes, 1);
    QWidget* window = WidgetOfWindow(dialog.GetSafeHwnd());
    // Frame thickness on each side is the difference between the outer frame and the client
    // geometry.
    const QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                         window->geometry().top() - window->frameGeometry().top(),
                         window->frameGeometry().right() - window->geometry().right(),
                         window->frameGeometry().bottom() - window->geometry().bottom());
    // The 200 by 300 minimum covers the whole window, so the widget's own minimum plus the frame
    // must add up to it.
    EXPECT_EQ(window->minimumWidth() + frame.left() + frame.right(), 200);
    EXPECT_EQ(window->minimumHeight() + frame.top() + frame.bottom(), 300);
    // A request for 50 by 50 is raised to the minimum tracking size.
    dialog.MoveWindow(0, 0, 50, 50, TRUE);
    RECT r;
    dialog.GetWindowRect(&r);
    EXPECT_GE(r.right - r.left, 200);
    EXPECT_GE(r.bottom - r.top, 300);
    dialog.DestroyWindow();
}
