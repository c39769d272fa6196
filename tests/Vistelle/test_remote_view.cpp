// The remote view on its own: the picture painted scaled to fit at the top-left corner with
// the background strips, the inclusive bounds of the reports, the pointer-out poll, the key
// routing, focus reports, and a repaint of only the changed area that shows exactly what a
// full repaint shows.
#include "tests/Vistelle/ViewerFixture.h"
#include "tests/platform/UiTestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

using namespace hv;
using namespace hv::vistelle;
using namespace plat;
using namespace vtest;

namespace {

// One record per listener call. Fields a call does not use stay 0, so the defaulted == compares
// all five. For example, a left press at (400, 200) becomes {"ldown", 400, 200, 0, 0}.
struct Report {
    std::string what;
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    bool operator==(const Report&) const = default;
};

// Lets gtest print a mismatched Report, or a vector of them, as a readable call in a failure
// message.
std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << r.what << "(" << r.a << ", " << r.b << ", " << r.c << ", " << r.d << ")";
}

// Keeps every notification in arrival order. Unsigned wheel flags and key values are cast to int32
// so that one Report shape holds them all.
struct RecordingListener : CDispImageListener {
    std::vector<Report> reports;
    void notifyMouseMove(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override
    {
        reports.push_back({"move", x, y, w, h});
    }
    void notifyLButtonDown(std::int32_t x, std::int32_t y) override { reports.push_back({"ldown", x, y}); }
    void notifyLButtonUp(std::int32_t x, std::int32_t y) override { reports.push_back({"lup", x, y}); }
    void notifyLButtonDblClk(std::int32_t x, std::int32_t y) override { reports.push_back({"ldbl", x, y}); }
    void notifyRButtonDown(std::int32_t x, std::int32_t y) override { reports.push_back({"rdown", x, y}); }
    void notifyRButtonUp(std::int32_t x, std::int32_t y) override { reports.push_back({"rup", x, y}); }
    void notifyMouseWheel(std::uint32_t flags, std::int32_t delta, std::int32_t x, std::int32_t y) override
    {
        reports.push_back({"wheel", static_cast<std::int32_t>(flags), delta, x, y});
    }
    void notifyKeyEvent(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) override
    {
        reports.push_back({"key", static_cast<std::int32_t>(message), static_cast<std::int32_t>(wParam), lParam});
    }
    void notifyFocus(int hasFocus) override { reports.push_back({"focus", hasFocus}); }
};

// In the 5-5-5 layout read at the widening check, red is bits 10 to 14. This word is red 31 with
// green and blue 0, so it shows as (255, 0, 0).
constexpr std::uint16_t kRed555 = 0x7C00;

// The view shows a picture of its own (no connection), reporting to a recorder.
class RemoteViewTest : public ViewerTest {
protected:
    // The recorder is attached after the base setup, so every test starts with it listening; tests
    // that need another listener, or none, reassign it.
    void SetUp() override
    {
        ViewerTest::SetUp();
        view().listener = &listener;
    }

    // Describes a 16-bit picture covering the whole rectangle, starts a chain and shows the
    // picture. It then waits until a paint has set a nonzero painted size, so grabs and pointer
    // events afterwards meet the painted picture. A window of 0 shows the picture with no window.
    void install(int width, int height, const Bytes& pixels, std::uint32_t window = 1)
    {
        BITMAP bitmap{};
        bitmap.bmWidth = width;
        bitmap.bmHeight = height;
        bitmap.bmBitsPixel = 16;
        // For width 400 this row stride is taken as 800 bytes by the per-pixel offset check below.
        bitmap.bmWidthBytes = PixelArrayRowBytes(width, 16);
        view().startChain();
        view().showPicture(window, bitmap, pixels, RECT{0, 0, width, height});
        ASSERT_TRUE(runLoopUntil([&] { return view().paintedSize().cx > 0; }));
    }

    QWidget* widget() { return ClientWidgetOfWindow(view().GetSafeHwnd()); }
    HWND hwnd() { return view().GetSafeHwnd(); }
    // Moves the real cursor, mapping a view point to global coordinates; the pointer-out poll sees
    // only this, not synthetic events.
    void put(QPoint at) { QCursor::setPos(widget()->mapToGlobal(at)); }

    RecordingListener listener;
};

// Comparisons mask with 0xFFFFFF so the alpha byte of grabbed pixels never matters.
QRgb rgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}

} // namespace

TEST_F(RemoteViewTest, ThePictureFitsAtTheTopLeftAndTheRestIsBackground)
{
    sizeView(400, 300);
    // Each picture is scaled by the smaller of the two ratios: 200 x 100 gives min(2, 3) = 2, so
    // 400 x 200; 100 x 150 gives min(4, 2) = 2, so 200 x 300; 800 x 600 gives 0.5, so 400 x 300.
    const struct {
        int width, height;
        PixelSize painted;
    } cases[] = {{200, 100, {400, 200}}, {100, 150, {200, 300}}, {800, 600, {400, 300}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        install(c.width, c.height, flatPicture(c.width, c.height, kRed555));
        EXPECT_EQ(view().paintedSize(), c.painted);
        const QImage shown = widget()->grab().toImage();
        ASSERT_EQ(shown.size(), QSize(400, 300));
        // The first and the last painted pixels must both be red, proving the picture starts at
        // the top-left and reaches its scaled size.
        EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, rgb(255, 0, 0) & 0xFFFFFF);
        EXPECT_EQ(shown.pixel(c.painted.cx - 1, c.painted.cy - 1) & 0xFFFFFF, rgb(255, 0, 0) & 0xFFFFFF);
        // The first row or column past the painted area must already be the grey (100, 100, 100)
        // background.
        if (c.painted.cy < 300)
            EXPECT_EQ(shown.pixel(0, c.painted.cy) & 0xFFFFFF, rgb(100, 100, 100) & 0xFFFFFF);
        if (c.painted.cx < 400)
            EXPECT_EQ(shown.pixel(c.painted.cx, 0) & 0xFFFFFF, rgb(100, 100, 100) & 0xFFFFFF);
        // The bottom-right corner is red only in the case where the picture fills the whole view.
        EXPECT_EQ(shown.pixel(399, 299) & 0xFFFFFF,
                  (c.painted == PixelSize{400, 300} ? rgb(255, 0, 0) : rgb(100, 100, 100)) & 0xFFFFFF);
    }
    // At the picture's own size every pixel is its 5-5-5 colour widened to 8 bits a channel.
    const Bytes counting = countingPicture(400, 300, 0x1234);
    install(400, 300, counting);
    const QImage shown = widget()->grab().toImage();
    for (const QPoint at : {QPoint(0, 0), QPoint(7, 0), QPoint(13, 5), QPoint(398, 150), QPoint(399, 299)}) {
        std::uint16_t word;
        // Offset is y * 800 + x * 2: 400 pixels of 2 bytes a row. memcpy reads the word without an
        // unaligned access.
        std::memcpy(&word, counting.data() + at.y() * 800 + at.x() * 2, 2);
        // Shifts a 5-bit value up 3 and repeats its top 2 bits below, so 31 gives 248 | 7 = 255,
        // 16 gives 128 | 4 = 132, and 0 stays 0.
        const auto widen = [](int v5) { return (v5 << 3) | (v5 >> 2); };
        EXPECT_EQ(shown.pixel(at) & 0xFFFFFF,
                  rgb(widen(word >> 10 & 31), widen(word >> 5 & 31), widen(word & 31)) & 0xFFFFFF)
            << at.x() << "," << at.y();
    }

    // UpdateWindow forces the paint now, so the grab sees only background once the picture is
    // cleared.
    view().clearPicture();
    view().UpdateWindow();
    EXPECT_EQ(widget()->grab().toImage().pixel(10, 10) & 0xFFFFFF, rgb(100, 100, 100) & 0xFFFFFF);
}

TEST_F(RemoteViewTest, ReportsKeepToThePaintedPictureWithItsEdgesIncluded)
{
    // The 200 x 100 picture paints at 400 x 200, and each move report carries that painted size.
    sizeView(400, 300);
    install(200, 100, flatPicture(200, 100, kRed555));
    put({10, 10});
    const struct {
        QEvent::Type type;
        Qt::MouseButton button;
        QPoint at;
        std::vector<Report> wanted;
    } cases[] = {
        {QEvent::MouseMove, Qt::NoButton, {400, 200}, {{"move", 400, 200, 400, 200}}},
        {QEvent::MouseMove, Qt::NoButton, {401, 200}, {}},
        {QEvent::MouseMove, Qt::NoButton, {0, 0}, {{"move", 0, 0, 400, 200}}},
        {QEvent::MouseButtonPress, Qt::LeftButton, {400, 200}, {{"ldown", 400, 200}}},
        {QEvent::MouseButtonRelease, Qt::LeftButton, {400, 200}, {{"lup", 400, 200}}},
        {QEvent::MouseButtonPress, Qt::LeftButton, {100, 201}, {}},
        {QEvent::MouseButtonPress, Qt::RightButton, {0, 0}, {{"rdown", 0, 0}}},
        {QEvent::MouseButtonRelease, Qt::RightButton, {401, 0}, {}},
        // A double click counts anywhere on the view.
        {QEvent::MouseButtonDblClick, Qt::LeftButton, {390, 290}, {{"ldbl", 390, 290}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        listener.reports.clear();
        // The last argument is the set of buttons held after the event: none after a release, the
        // button itself otherwise.
        uitest::mouse(hwnd(), c.type, c.at, c.button, c.type == QEvent::MouseButtonRelease ? Qt::NoButton : c.button);
        std::vector<Report> got;
        // Focus reports are dropped because a press may give the view focus; only the pointer
        // reports are compared.
        for (const Report& r : listener.reports)
            if (r.what != "focus")
                got.push_back(r);
        EXPECT_EQ(got, c.wanted);
    }
    // The wheel reports its point in view coordinates, outside the picture too.
    listener.reports.clear();
    // Wheel flags are 0 with no buttons or modifiers held, the -120 delta passes through, and
    // (350, 250) lies below the picture yet is reported.
    uitest::wheel(hwnd(), {350, 250}, -120);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0], (Report{"wheel", 0, -120, 350, 250}));
}

TEST_F(RemoteViewTest, APressBetweenAPictureAndItsPaintIsReportedWhenTheSizeStays)
{
    // Pictures of a changing window arrive faster than paints: a press between a picture and
    // its paint must still reach the host, or its release would go alone.
    sizeView(400, 300);
    install(200, 100, flatPicture(200, 100, kRed555));
    BITMAP bitmap{};
    bitmap.bmWidth = 200;
    bitmap.bmHeight = 100;
    bitmap.bmBitsPixel = 16;
    bitmap.bmWidthBytes = PixelArrayRowBytes(200, 16);
    const Bytes next = flatPicture(200, 100, 0x03E0);
    // Five times, a same-size picture arrives with no paint between it and the press; both press
    // and release must be reported each time.
    for (int n = 0; n < 5; ++n) {
        view().showPicture(1, bitmap, next, RECT{0, 0, 200, 100});
        listener.reports.clear();
        uitest::mouse(hwnd(), QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
        uitest::mouse(hwnd(), QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
        std::vector<std::string> got;
        for (const Report& r : listener.reports)
            if (r.what != "focus")
                got.push_back(r.what);
        EXPECT_EQ(got, (std::vector<std::string>{"ldown", "lup"})) << "picture " << n;
    }
    // A picture of another size paints elsewhere: nothing maps onto it until it is painted.
    bitmap.bmWidth = 100;
    bitmap.bmWidthBytes = PixelArrayRowBytes(100, 16);
    // A 100 x 100 picture would scale to another size, so the painted size empties until it is
    // painted.
    view().showPicture(1, bitmap, flatPicture(100, 100, kRed555), RECT{0, 0, 100, 100});
    EXPECT_EQ(view().paintedSize(), PixelSize{});
}

TEST_F(RemoteViewTest, NothingIsReportedWhileNoWindowIsShown)
{
    sizeView(400, 300);
    // Window 0 means no window is shown; only focus reports may appear below.
    install(200, 100, flatPicture(200, 100, kRed555), 0);
    listener.reports.clear();
    uitest::mouse(hwnd(), QEvent::MouseMove, {10, 10}, Qt::NoButton);
    uitest::click(hwnd(), {10, 10});
    uitest::wheel(hwnd(), {10, 10}, 120);
    for (const Report& r : listener.reports)
        EXPECT_EQ(r.what, "focus");
}

TEST_F(RemoteViewTest, LeavingThePictureIsReportedOnceWithinAPoll)
{
    sizeView(400, 300);
    install(200, 100, flatPicture(200, 100, kRed555));
    put({50, 50});
    // A move inside the picture marks the pointer as inside; the 250 ms lets polls settle before
    // the record is cleared.
    uitest::mouse(hwnd(), QEvent::MouseMove, {50, 50}, Qt::NoButton);
    runLoopFor(250);
    listener.reports.clear();
    // The cursor leaves with no event sent, so only the poll can notice it.
    put({50, 250});   // below the picture, still on the view
    // Waits up to 400 ms for the poll's report, then 300 ms more to catch any second report.
    ASSERT_TRUE(runLoopUntil([&] { return !listener.reports.empty(); }, 400));
    runLoopFor(300);
    // Leaving is reported as a move with all four values 0.
    EXPECT_EQ(listener.reports, (std::vector<Report>{{"move", 0, 0, 0, 0}}));
    EXPECT_EQ(view().pointerInside, 0);
}

TEST_F(RemoteViewTest, KeysGoToTheListenerOnlyAndAreSwallowedWithoutOne)
{
    for (bool withListener : {true, false}) {
        SCOPED_TRACE(withListener);
        view().listener = withListener ? &listener : nullptr;
        listener.reports.clear();
        uitest::key(widget(), QEvent::KeyPress, Qt::Key_Escape, 9, 0xFF1B);
        if (withListener) {
            ASSERT_EQ(listener.reports.size(), 1u);
            EXPECT_EQ(listener.reports[0].what, "key");
            EXPECT_EQ(listener.reports[0].a, static_cast<std::int32_t>(WM_KEYDOWN));
            // 0x1B is the Windows virtual-key code for Escape, passed as wParam of a WM_KEYDOWN.
            EXPECT_EQ(listener.reports[0].b, 0x1B);
        }
        // Esc would have closed the main window had it gone on.
        EXPECT_TRUE(main->IsWindowVisible());
        EXPECT_TRUE(IsWindow(main->GetSafeHwnd()));
    }
}

TEST_F(RemoteViewTest, FocusChangesAreReported)
{
    // SendMessage is synchronous, so both reports exist at once: 1 on gaining focus, 0 on losing
    // it.
    view().SendMessage(WM_SETFOCUS);
    view().SendMessage(WM_KILLFOCUS);
    EXPECT_EQ(listener.reports, (std::vector<Report>{{"focus", 1}, {"focus", 0}}));
}

// A difference repaints only what it touched; what the screen then shows must be what a full
// repaint draws, at the picture's own size and scaled.
TEST_F(RemoteViewTest, RepaintingTheChangedAreaShowsWhatAFullRepaintShows)
{
    // The real viewer listens here, so pictures come through the scripted host instead of install.
    view().listener = &com();
    // Makes the main window large enough for the 500 x 375 view.
    main->MoveWindow(0, 0, 900, 800);   // room for the enlarged view
    sizeView(400, 300);
    const MessageHeader first = startPictures({window(0x10, u"Desktop", 800, 600)});
    const Bytes a = countingPicture(400, 300, 5);
    showPicture(first, a);
    std::size_t requests = 1;
    const struct {
        const char* scale;
        QSize viewSize;
    } cases[] = {{"1:1", {400, 300}}, {"enlarged 1.25", {500, 375}}, {"reduced 0.7", {280, 210}}};
    Bytes shown = a;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // A request made at 400 x 300 (an unchanged reply brings the next one); the view is
        // resized after it, so the picture keeps its size and is painted scaled.
        sizeView(400, 300);
        // Answers the pending request unchanged, which brings the next request; that one is still
        // made at 400 x 300.
        host.send(ScriptedHost::statusReply(nextRequest(requests++), IMAGE_OK, 1));
        const MessageHeader request = nextRequest(requests++);
        ASSERT_EQ(request.bitmap.bmWidth, 400);
        // Resizing after the request keeps the picture at 400 x 300 and paints it scaled: 1.25
        // gives 500 x 375, 0.7 gives 280 x 210.
        sizeView(c.viewSize.width(), c.viewSize.height());
        view().UpdateWindow();
        Bytes next = shown;
        // Toggles the low five bits of each pixel's first byte over a 60 x 40 block (x 37 to 96, y
        // 101 to 140), so each pixel in it differs from the last shown.
        for (int y = 101; y < 141; ++y)
            for (int x = 37; x < 97; ++x)
                next[static_cast<std::size_t>(y) * 800 + 2 * x] ^= 0x1F;
        // Passing the picture already shown lets the messages carry only the change, which
        // repaints only the touched area.
        host.sendAll(ScriptedHost::pictureMessages(request, next, &shown));
        ASSERT_TRUE(runLoopUntil([&] { return com().pictures.picture().bytes == next; }));
        shown = next;
        // Gives the partial repaint time to reach the screen before it is read back.
        runLoopFor(50);
        QWidget* v = widget();
        const QPoint origin = v->mapTo(v->window(), QPoint(0, 0));
        // Reads what the screen actually shows in the view's area of its top-level window, while
        // grab() renders the whole view afresh. Equality means the partial repaint left no seam at
        // any scale.
        const QImage onScreen = QGuiApplication::primaryScreen()
                                    ->grabWindow(v->window()->winId(), origin.x(), origin.y(), v->width(), v->height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage fullRepaint = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(onScreen.size(), fullRepaint.size());
        EXPECT_TRUE(onScreen == fullRepaint);
    }
}
