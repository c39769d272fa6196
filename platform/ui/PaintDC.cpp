#include "platform/ui/PaintDC.h"

#include "platform/gdi/QtSurface.h"
#include "platform/ui/DefaultWindowProc.h"
#include "platform/ui/IconQt.h"
#include "platform/ui/MessageBridge.h"
#include "platform/ui/WindowRecord.h"
#include "platform/ui/Wnd.h"

#include <QImage>
#include <QPainter>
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

QColor qcolour(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

} // namespace

int CDC::SetBkMode(int mode)
{
    const int previous = bkMode_;
    if (mode == TRANSPARENT || mode == OPAQUE)
        bkMode_ = mode;
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF colour)
{
    const COLORREF previous = textColour_;
    textColour_ = colour & 0xFFFFFF;
    return previous;
}

COLORREF CDC::SetBkColor(COLORREF colour)
{
    const COLORREF previous = bkColour_;
    bkColour_ = colour & 0xFFFFFF;
    return previous;
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour)
{
    if (!m_hDC || !rect)
        return;
    HBRUSH brush = CreateSolidBrush(colour);
    plat::FillRect(m_hDC, rect, brush);
    DeleteObject(brush);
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
    painter.drawPixmap(x, y, QPixmapOf(icon));
    return TRUE;
}

struct CPaintDC::Buffer {
    QImage image;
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
    buffer_->widget = record->client;
    const QSize size = record->client->size().expandedTo(QSize(1, 1));
    buffer_->image = QImage(size, QImage::Format_RGB32);
    buffer_->image.fill(qcolour(SystemFaceColour()));
    m_hDC = CreateImageDC(&buffer_->image);
    if (!m_hDC) {
        buffer_.reset();
        return;
    }
    paintBuffers()[m_hDC] = &buffer_->image;
    m_ps.hdc = m_hDC;
    m_ps.rcPaint = RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    m_ps.fErase = TRUE;
    SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<CDC*>(this)), 0);
}

CPaintDC::~CPaintDC()
{
    if (!buffer_)
        return;
    paintBuffers().erase(m_hDC);
    DeleteDC(m_hDC);
    m_hDC = nullptr;
    if (buffer_->widget) {
        QPainter painter(buffer_->widget);
        painter.drawImage(0, 0, buffer_->image);
    }
}

} // namespace plat
