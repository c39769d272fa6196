// What windows look like: the colours a dialog chooses for its controls with WM_CTLCOLOR,
// its own background, and the paint context of a WM_PAINT handler drawing with the drawing
// room's calls.
#include "platform/gdi/Brush.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Icon.h"
#include "platform/ui/PaintDC.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Static.h"
#include "tests/platform/UiTestSupport.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <vector>

using namespace plat;
using uitest::kChild;
using uitest::kPopup;

namespace {

// COLORREF holds red in the low byte (0x00BBGGRR); pixelAt builds the same layout from a grabbed
// pixel, so the two compare directly.
constexpr COLORREF kGrey = 0xC8C8C8;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kPicture = 0x3060C0;   // red 0xC0, green 0x60, blue 0x30

// Built once and kept static. 1008 and 1015 are the labels OnCtlColor colours by id; 1003 is a
// push button, 1007 a push-like check box and 1014 a plain check box; 1001 is bound to
// PictureStatic.
const DialogTemplate& colourTemplate()
{
    static const DialogTemplate t = uitest::dialogTemplate(
        730, kPopup, 200, 120,
        {
            {1008, ControlClass::Static, "", kChild | SS_CENTER, 10, 10, 60, 12},
            {1015, ControlClass::Static, "", kChild | SS_CENTER, 10, 26, 60, 12},
            {1003, ControlClass::Button, "設定", kChild | BS_PUSHBUTTON, 80, 10, 40, 16},
            {1007, ControlClass::Button, "接続待ち", kChild | BS_AUTOCHECKBOX | BS_PUSHLIKE, 80, 30, 40, 16},
            {1014, ControlClass::Button, "自動", kChild | BS_AUTOCHECKBOX, 80, 50, 40, 10},
            {1001, ControlClass::Static, "", kChild | SS_NOTIFY, 130, 10, 60, 60},
        });
    return t;
}

// Draws itself with the drawing room: a filled picture and an icon.
class PictureStatic : public CStatic {
public:
    // Set on each paint to whether FillRect reported success.
    bool drew = false;
    // Not owned: the test stores what LoadIcon returned, and no DestroyIcon is called here.
    HICON icon = nullptr;

protected:
    // Fills the whole client area and then draws the icon at the origin, so the icon covers the
    // fill's top-left corner. The brush is deleted after use.
    void OnPaint() override
    {
        CPaintDC dc(this);
        RECT client;
        GetClientRect(&client);
        HBRUSH brush = CreateSolidBrush(kPicture);
        drew = dc.FillRect(&client, brush) != 0;
        DeleteObject(brush);
        if (icon)
            dc.DrawIcon(0, 0, icon);
    }
};

// One OnCtlColor call; id 0 stands for the dialog asking about itself.
struct CtlColorCall {
    UINT kind;
    int id;
};

// The host controller's colour rule: grey dialog and buttons, white value labels, green
// state label while it reads "ONLINE", text drawn on a transparent background.
class ColourDialog : public uitest::RecordingDialog {
public:
    // The three brushes are made once here and deleted in the destructor; OnCtlColor hands them
    // out without giving them away.
    ColourDialog() : RecordingDialog(&colourTemplate())
    {
        grey = CreateSolidBrush(kGrey);
        green = CreateSolidBrush(kGreen);
        white = CreateSolidBrush(kWhite);
    }
    ~ColourDialog() override
    {
        for (HBRUSH b : {grey, green, white})
            DeleteObject(b);
    }
    HBRUSH grey, green, white;
    PictureStatic picture;
    std::vector<CtlColorCall> calls;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1001, picture); }
    // The base choice is taken first, so it can be returned for any kind not handled below. Each
    // call is recorded before deciding.
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) override
    {
        HBRUSH chosen = CDialog::OnCtlColor(dc, wnd, kind);
        calls.push_back({kind, wnd == this ? 0 : wnd->GetDlgCtrlID()});
        if (kind == CTLCOLOR_BTN || kind == CTLCOLOR_DLG)
            return grey;
        if (kind == CTLCOLOR_STATIC) {
            // A transparent background mode lets the returned brush show behind the text.
            dc->SetBkMode(TRANSPARENT);
            if (wnd->GetDlgCtrlID() == 1008)
                return wnd->GetWindowText() == "ONLINE" ? green : white;
            if (wnd->GetDlgCtrlID() == 1015)
                return white;
            return grey;
        }
        return chosen;
    }
};

// Reorders a Qt pixel into COLORREF layout; for example, pure red qRgb(255, 0, 0) becomes
// 0x0000FF.
COLORREF pixelAt(const QImage& image, QPoint at)
{
    const QRgb rgb = image.pixel(at);
    return static_cast<COLORREF>(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

// grab() renders the widget at once, which runs its painting and so the OnCtlColor calls.
QImage grabOf(const CWnd& wnd)
{
    return WidgetOfWindow(wnd.GetSafeHwnd())->grab().toImage();
}

// True when any recorded call matches both the kind and the id.
bool called(const std::vector<CtlColorCall>& calls, UINT kind, int id)
{
    for (const CtlColorCall& c : calls)
        if (c.kind == kind && c.id == id)
            return true;
    return false;
}

} // namespace

TEST(Painting, ControlsAndTheDialogTakeTheColoursTheDialogChooses)
{
    ColourDialog dialog;
    ASSERT_TRUE(dialog.Create(&colourTemplate(), nullptr));
    dialog.ShowWindow(SW_SHOW);
    CWnd* state = dialog.GetDlgItem(1008);

    state->SetWindowText("OFFLINE");
    // (1, 1) lies just inside the label, so it shows the brush rather than the text.
    EXPECT_EQ(pixelAt(grabOf(*state), {1, 1}), kWhite);
    state->SetWindowText("ONLINE");
    EXPECT_EQ(pixelAt(grabOf(*state), {1, 1}), kGreen);
    EXPECT_EQ(pixelAt(grabOf(*dialog.GetDlgItem(1015)), {1, 1}), kWhite);
    const QImage whole = grabOf(dialog);
    EXPECT_EQ(pixelAt(whole, {whole.width() - 2, whole.height() - 2}), kGrey) << "the dialog's background";

    // Each control asks with its kind: push buttons (push-like check boxes too) as buttons,
    // check boxes and statics as statics, the dialog for itself.
    grabOf(*dialog.GetDlgItem(1003));
    grabOf(*dialog.GetDlgItem(1007));
    grabOf(*dialog.GetDlgItem(1014));
    EXPECT_TRUE(called(dialog.calls, CTLCOLOR_BTN, 1003));
    EXPECT_TRUE(called(dialog.calls, CTLCOLOR_BTN, 1007));
    EXPECT_TRUE(called(dialog.calls, CTLCOLOR_STATIC, 1014));
    EXPECT_TRUE(called(dialog.calls, CTLCOLOR_STATIC, 1008));
    EXPECT_TRUE(called(dialog.calls, CTLCOLOR_DLG, 0));
    EXPECT_FALSE(called(dialog.calls, CTLCOLOR_STATIC, 1001)) << "a window that paints itself asks nobody";
    dialog.DestroyWindow();
}

// SetResources installs a pointer to this local table, so it is reset to nullptr before the table
// goes out of scope.
TEST(Painting, APaintHandlerDrawsWithTheDrawingRoomIntoTheWindow)
{
    ResourceTable resources;
    resources.icons.push_back({77, {"2 2 2 1", "a c #FF0000", "b c #0000FF", "ab", "ba"}});
    SetResources(&resources);
    ColourDialog dialog;
    ASSERT_TRUE(dialog.Create(&colourTemplate(), nullptr));
    dialog.picture.icon = LoadIcon(77);
    ASSERT_NE(dialog.picture.icon, nullptr);
    // LoadIcon returns the same handle for the same id, and nullptr for an id that is not in the
    // table.
    EXPECT_EQ(LoadIcon(77), dialog.picture.icon) << "the same icon for the same id";
    EXPECT_EQ(LoadIcon(78), nullptr);
    dialog.ShowWindow(SW_SHOW);

    const QImage picture = grabOf(dialog.picture);
    EXPECT_TRUE(dialog.picture.drew);
    EXPECT_EQ(pixelAt(picture, {picture.width() - 1, picture.height() - 1}), kPicture);
    // The icon's first pixel is 'a', #FF0000 red, which in COLORREF layout is 0x0000FF.
    EXPECT_EQ(pixelAt(picture, {0, 0}), 0x0000FFu) << "the icon drawn over the fill (red)";

    // Outside a paint the context draws nowhere.
    CPaintDC outside(&dialog.picture);
    // Made outside a WM_PAINT, the context has no device context, so nothing is drawn.
    EXPECT_EQ(outside.GetSafeHdc(), nullptr);
    dialog.DestroyWindow();
    SetResources(nullptr);
}
