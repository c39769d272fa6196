#include "platform/ui/PaintDC.h"

#include "platform/gdi/QtSurface.h"
#include "platform/ui/DefaultWindowProc.h"
#include "platform/ui/IconQt.h"
#include "platform/ui/MessageBridge.h"
#include "platform/ui/WindowRecord.h"
#include "platform/ui/Wnd.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <map>

namespace plat {

namespace {

// The buffers behind the contexts CPaintDC made, for drawing icons into them.
std::map<HDC, QImage*>& paintBuffers()
{
    static std::map<HDC, QImage*> buffers;
    return buffers;
}

// When this paint of widget goes into its window's backing store (a 32-bit image of the
// window at one pixel a pixel, used by nobody else now) and the area lies wholly on the
// visible part of the widget, makes view that backing store seen from the widget's client
// origin, so that drawing goes there without a buffer in between. A paint into anything
// else (a grab of the widget) keeps its buffer.
bool backingStoreView(QWidget* widget, const QRect& area, QImage& view)
{
    QBackingStore* store = widget->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || area.isEmpty())
        return false;
    auto* image = static_cast<QImage*>(device);
    const bool format = image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied;
    if (!format || image->devicePixelRatio() != 1.0 || !image->isDetached())
        return false;
    {
        QPainter probe(widget);
        if (!probe.isActive() || !probe.paintEngine() || probe.paintEngine()->paintDevice() != device)
            return false;
    }
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    if (!QRect(QPoint(0, 0), image->size()).contains(QRect(origin, widget->size())))
        return false;
    if (widget->visibleRegion().intersected(area) != QRegion(area))
        return false;
    view = QImage(image->bits() + static_cast<qsizetype>(origin.y()) * image->bytesPerLine() + origin.x() * 4,
                  widget->width(), widget->height(), image->bytesPerLine(), image->format());
    return true;
}

} // namespace

int CDC::SetBkMode(int mode)
{
    const int previous = bkMode_;
    if (mode == TRANSPARENT || mode == OPAQUE)
        bkMode_ = mode;
    return previous;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    return plat::DrawIcon(m_hDC, x, y, icon);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    auto it = paintBuffers().find(dc);
    if (it == paintBuffers().end() || !icon)
        return FALSE;
    QPainter painter(it->second);
    RECT clip;
    if (GetClipBox(dc, &clip) == SIMPLEREGION)
        painter.setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
    painter.drawPixmap(x, y, QPixmapOf(icon));
    return TRUE;
}

struct CPaintDC::Buffer {
    QImage image;          // a buffer of the client's size, or the backing store seen from the client
    QRect area;            // the part being painted, in client coordinates
    bool direct = false;   // image is the window's backing store: nothing to copy afterwards
    QPointer<QWidget> widget;
};

CPaintDC::CPaintDC(CWnd* wnd)
{
    const HWND hwnd = wnd ? wnd->GetSafeHwnd() : nullptr;
    WindowRecord* record = RecordOf(hwnd);
    QRect area;
    if (!record || !record->client || !CurrentPaintArea(hwnd, &area))
        return;
    buffer_ = std::make_unique<Buffer>();
    QWidget* widget = record->client;
    buffer_->widget = widget;
    const QSize size = widget->size().expandedTo(QSize(1, 1));
    // Only the area being painted is touched: the context is clipped to it, it starts erased
    // there, and only it goes on the screen, so a small paint costs little.
    buffer_->area = area.intersected(QRect(QPoint(0, 0), size));
    buffer_->direct = backingStoreView(widget, buffer_->area, buffer_->image);
    if (!buffer_->direct)
        buffer_->image = QImage(size, QImage::Format_RGB32);
    m_hDC = CreateImageDC(&buffer_->image);
    if (!m_hDC) {
        buffer_.reset();
        return;
    }
    const QRect& clip = buffer_->area;
    IntersectClipRect(m_hDC, clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height());
    // Every pixel of the area is drawn here: what lies beneath the window need not be painted
    // first.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    paintBuffers()[m_hDC] = &buffer_->image;
    // A window that does not erase its background itself gets the dialog face colour.
    if (!SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<CDC*>(this)), 0) && m_hDC) {
        const RECT all{clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height()};
        HBRUSH face = CreateSolidBrush(SystemFaceColour());
        plat::FillRect(m_hDC, &all, face);
        DeleteObject(face);
    }
}

CPaintDC::~CPaintDC()
{
    if (!buffer_)
        return;
    paintBuffers().erase(m_hDC);
    DeleteDC(m_hDC);
    m_hDC = nullptr;
    if (buffer_->widget && !buffer_->direct) {
        QPainter painter(buffer_->widget);
        painter.drawImage(buffer_->area.topLeft(), buffer_->image, buffer_->area);
    }
}

} // namespace plat
