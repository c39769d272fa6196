// Registry of live drawing handles, the stock bitmap, and the handle calls that work on
// any object: SelectObject, DeleteObject, GetObjectW, and the contexts' life (memory, source,
// display and image contexts).
#include "platform/gdi/GdiObjects.h"

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/QtSurface.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace plat {

namespace {

// Every live object and context handle is kept here, guarded by one mutex. A handle is accepted
// only while its address is in the matching set.
struct Registry {
    std::mutex lock;
    std::unordered_set<const void*> objects;
    std::unordered_set<const void*> contexts;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

bool isRegisteredObject(const void* handle)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.objects.count(handle) != 0;
}

} // namespace

void registerObject(GdiObject* object)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.objects.insert(object);
}

void unregisterObject(GdiObject* object)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.objects.erase(object);
}

void registerContext(DeviceContext* dc)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.contexts.insert(dc);
}

void unregisterContext(DeviceContext* dc)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.contexts.erase(dc);
}

// A null handle is refused before the lock is taken.
GdiObject* liveObject(HGDIOBJ handle)
{
    return handle && isRegisteredObject(handle) ? handle : nullptr;
}

// dynamic_cast yields nullptr for a live brush, so only bitmaps pass.
Bitmap* liveBitmap(HGDIOBJ handle)
{
    return dynamic_cast<Bitmap*>(liveObject(handle));
}

Brush* liveBrush(HGDIOBJ handle)
{
    return dynamic_cast<Brush*>(liveObject(handle));
}

DeviceContext* liveContext(HDC dc)
{
    if (!dc)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.contexts.count(dc) ? dc : nullptr;
}

// This is a 1x1, 32-bit bitmap made once on first use; C++ runs the initialisation of a
// function-local static once, even with concurrent callers. Every memory context shares it.
Bitmap* stockBitmap()
{
    static Bitmap* bitmap = [] {
        Bitmap* b = makeBitmap(1, 1, 32);
        b->stock = true;
        return b;
    }();
    return bitmap;
}

QImage* DeviceContext::drawingSurface()
{
    switch (kind) {
    case Kind::Memory:
        // A memory context still holding the stock bitmap has no pixels, so drawing into a fresh
        // CreateCompatibleDC context fails until a real bitmap is selected. Source and Display
        // contexts also have none.
        return bitmap && !bitmap->stock ? &bitmap->image : nullptr;
    case Kind::Image:
        return target;
    default:
        return nullptr;
    }
}

// Example: the surface is 100x80 at 32 bits with stride 400, and the clip is x 10, y 20, 30 wide
// and 40 high. Bits moves to row 20 plus 40 bytes, the size becomes 30x40 and the origin becomes
// (10, 20). The stride stays 400, so rows of the sub-plane still step over the whole surface.
bool clippedDrawingPlane(DeviceContext* dc, PixelPlane& plane, int& originX, int& originY)
{
    QImage* surface = dc ? dc->drawingSurface() : nullptr;
    if (!surface || !planeOfImage(*surface, plane))
        return false;
    originX = 0;
    originY = 0;
    if (!dc->clipped)
        return true;
    const QRect inside = dc->clip.intersected(QRect(0, 0, plane.width, plane.height));
    // An empty plane still counts as success, so callers draw nothing and report no failure.
    if (inside.isEmpty()) {
        plane.width = 0;
        plane.height = 0;
        return true;
    }
    plane.bits = plane.row(inside.top()) + static_cast<std::ptrdiff_t>(inside.left()) * bytesPerPixel(plane.layout);
    plane.width = inside.width();
    plane.height = inside.height();
    originX = inside.left();
    originY = inside.top();
    return true;
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom)
{
    DeviceContext* dc = liveContext(handle);
    if (!dc)
        return 0;
    // A reversed or zero-sized rectangle, such as right equal to left, becomes an empty QRect. The
    // clip only ever narrows, so once it is empty it stays empty for this context.
    const QRect wanted = right > left && bottom > top ? QRect(left, top, right - left, bottom - top) : QRect();
    dc->clip = dc->clipped ? dc->clip.intersected(wanted) : wanted;
    dc->clipped = true;
    return dc->clip.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int GetClipBox(HDC handle, RECT* rect)
{
    DeviceContext* dc = liveContext(handle);
    if (!dc || !rect)
        return 0;
    const QImage* surface = dc->drawingSurface();
    // Contexts without a drawing surface start from an empty box and so always report NULLREGION.
    QRect box = surface ? QRect(QPoint(0, 0), surface->size()) : QRect();
    if (dc->clipped)
        box = box.intersected(dc->clip);
    if (box.isEmpty()) {
        *rect = RECT{};
        return NULLREGION;
    }
    *rect = RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
    return SIMPLEREGION;
}

namespace {

DeviceContext* makeContext(DeviceContext::Kind kind)
{
    auto* dc = new DeviceContext(kind);
    registerContext(dc);
    return dc;
}

// The claim is cleared only if this context holds it. The stock bitmap never records a claim,
// which lets it sit in any number of contexts.
void deselectBitmap(DeviceContext* dc)
{
    if (dc->bitmap && dc->bitmap->selectedInto == dc)
        dc->bitmap->selectedInto = nullptr;
    dc->bitmap = nullptr;
}

// The context is unregistered before it is torn down so its handle is refused from here on.
// Deleting it also releases a Source context's PixelSource through its unique_ptr.
void destroyContext(DeviceContext* dc)
{
    unregisterContext(dc);
    deselectBitmap(dc);
    delete dc;
}

} // namespace

HDC CreateSourceDC(std::unique_ptr<PixelSource> source)
{
    if (!source)
        return nullptr;
    DeviceContext* dc = makeContext(DeviceContext::Kind::Source);
    dc->source = std::move(source);
    return dc;
}

void DeleteSourceDC(HDC handle)
{
    DeviceContext* dc = liveContext(handle);
    if (dc && dc->kind == DeviceContext::Kind::Source)
        destroyContext(dc);
}

// The reference context is not read. The new context starts with the stock bitmap, so SelectObject
// returns that bitmap on the first selection.
HDC CreateCompatibleDC(HDC)
{
    DeviceContext* dc = makeContext(DeviceContext::Kind::Memory);
    dc->bitmap = stockBitmap();
    return dc;
}

HDC CreateImageDC(QImage* target)
{
    if (!target || target->isNull())
        return nullptr;
    // These are the formats that planeOfImage accepts, so the context's drawing surface can always
    // be read as a plane.
    switch (target->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB555:
    case QImage::Format_BGR888:
        break;
    default:
        return nullptr;
    }
    DeviceContext* dc = makeContext(DeviceContext::Kind::Image);
    dc->target = target;
    return dc;
}

BOOL DeleteDC(HDC handle)
{
    DeviceContext* dc = liveContext(handle);
    // Source and Display contexts are refused here; they go through DeleteSourceDC or ReleaseDC.
    if (!dc || (dc->kind != DeviceContext::Kind::Memory && dc->kind != DeviceContext::Kind::Image))
        return FALSE;
    destroyContext(dc);
    return TRUE;
}

// The window handle is not read. Each call makes a new Display context, which must be given back
// with ReleaseDC.
HDC GetDC(HWND)
{
    return makeContext(DeviceContext::Kind::Display);
}

int ReleaseDC(HWND, HDC handle)
{
    DeviceContext* dc = liveContext(handle);
    if (!dc || (dc->kind != DeviceContext::Kind::Display && dc->kind != DeviceContext::Kind::Source))
        return 0;
    destroyContext(dc);
    return 1;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object)
{
    DeviceContext* dc = liveContext(handle);
    if (!dc)
        return nullptr;
    Bitmap* bitmap = liveBitmap(object);
    // Only memory contexts take a selection; brushes and other handles return nullptr.
    if (!bitmap || dc->kind != DeviceContext::Kind::Memory)
        return nullptr;
    // Selecting the bitmap that is already in place changes nothing and returns that same bitmap.
    if (bitmap == dc->bitmap)
        return bitmap;
    // The stock bitmap skips this check because it may be shared by several contexts.
    if (!bitmap->stock && bitmap->selectedInto)
        return nullptr;   // already selected into another context
    Bitmap* previous = dc->bitmap;
    deselectBitmap(dc);
    dc->bitmap = bitmap;
    if (!bitmap->stock)
        bitmap->selectedInto = dc;
    return previous;
}

BOOL DeleteObject(HGDIOBJ handle)
{
    GdiObject* object = liveObject(handle);
    if (!object)
        return FALSE;
    if (Bitmap* bitmap = liveBitmap(object)) {
        // The stock bitmap is reported deleted but stays, so memory contexts that hold it remain
        // valid.
        if (bitmap->stock)
            return TRUE;
        // Callers must deselect the bitmap first, as CImage::Destroy does.
        if (bitmap->selectedInto)
            return FALSE;
    }
    unregisterObject(object);
    delete object;
    return TRUE;
}

int GetObjectW(HGDIOBJ handle, int size, void* buffer)
{
    if (Brush* brush = liveBrush(handle)) {
        constexpr int kBrushSize = static_cast<int>(sizeof(LOGBRUSH));
        // With a null buffer the size is returned whatever size says.
        if (!buffer)
            return kBrushSize;
        if (size < kBrushSize)
            return 0;
        // lbStyle keeps its default, BS_SOLID.
        LOGBRUSH description;
        description.lbColor = brush->color;
        std::memcpy(buffer, &description, sizeof description);
        return kBrushSize;
    }
    Bitmap* bitmap = liveBitmap(handle);
    if (!bitmap)
        return 0;
    // The descriptor size comes from sizeof(BITMAP), and the buffer must hold at least that many
    // bytes.
    constexpr int kDescriptorSize = static_cast<int>(sizeof(BITMAP));
    if (!buffer)
        return kDescriptorSize;
    if (size < kDescriptorSize)
        return 0;
    BITMAP descriptor;
    descriptor.bmType = 0;
    descriptor.bmWidth = bitmap->image.width();
    descriptor.bmHeight = bitmap->image.height();
    descriptor.bmWidthBytes = PixelArrayRowBytes(bitmap->image.width(), bitmap->bitsPerPixel);
    descriptor.bmPlanes = 1;
    descriptor.bmBitsPixel = static_cast<std::uint16_t>(bitmap->bitsPerPixel);
    // The address of the pixels stays in this process: descriptors travel to peers in
    // picture replies, and no one reads the bits through them.
    descriptor.bmBits = 0;
    std::memcpy(buffer, &descriptor, sizeof descriptor);
    return kDescriptorSize;
}

} // namespace plat
