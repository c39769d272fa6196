/*
 * Keeps the records that tie a window handle to its Qt widgets, class procedure and owning object,
 * plus a map from each bound widget back to its record. CreateWindowRecord fills a record, binds
 * its widgets, adds it to its parent's children and calls attached last, so the handle and widgets
 * are ready by then. DestroyWindowRecord sends WM_DESTROY, destroys the children depth-first,
 * unlinks the record, schedules the widgets' deletion and clears the owners' handles.
 * ReportSizeIfChanged sends WM_SIZE only when the client size or the minimized state changes.
 */
#include "platform/ui/WindowRecord.h"

#include "platform/ui/DefaultWindowProc.h"
#include "platform/ui/TopLevelFrame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBridge.h"
#include "platform/ui/ThreadTimer.h"
#include "platform/ui/Wnd.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace plat {

namespace {

std::unordered_map<const QWidget*, WindowRecord*>& widgetOwners()
{
    static std::unordered_map<const QWidget*, WindowRecord*> owners;
    return owners;
}

} // namespace

// The default text of a window is its caption.
std::string WindowClassProc::text(const WindowRecord& record) const
{
    return record.caption;
}

void WindowClassProc::setText(WindowRecord& record, const std::string& text)
{
    record.caption = text;
}

WindowRecord::WindowRecord() = default;

WindowRecord::~WindowRecord()
{
    // Every widget still bound to this window stops naming it.
    auto& owners = widgetOwners();
    for (auto it = owners.begin(); it != owners.end();) {
        if (it->second == this)
            it = owners.erase(it);
        else
            ++it;
    }
}

LRESULT WindowRecord::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // An owning object takes every message; without one, the default procedure handles it.
    if (owner)
        return owner->WindowProc(message, wParam, lParam);
    return DefaultWindowProc(*this, message, wParam, lParam);
}

WindowRecord* RecordOf(HWND hwnd)
{
    // Handles of other window objects give null.
    return dynamic_cast<WindowRecord*>(WindowFromHandle(hwnd));
}

WindowRecord* RecordOfWidget(const QWidget* widget)
{
    auto& owners = widgetOwners();
    auto it = owners.find(widget);
    return it == owners.end() ? nullptr : it->second;
}

void BindWidget(QWidget* widget, WindowRecord& record)
{
    if (!widget)
        return;
    // Binding a widget again moves it to the new record.
    widgetOwners()[widget] = &record;
    InstallMessageBridge(widget);
}

WindowRecord* CreateWindowRecord(CWnd* owner, QWidget* outer, QWidget* client, HWND parent, int controlId,
                                 DWORD style, DWORD exStyle, std::unique_ptr<WindowClassProc> classProc)
{
    auto* record = new WindowRecord;
    record->owner = owner;
    record->outer = outer;
    // Without a separate client widget, the outer widget serves as both.
    record->client = client ? client : outer;
    record->parent = parent;
    record->controlId = controlId;
    record->style = style;
    record->exStyle = exStyle;
    record->classProc = std::move(classProc);
    BindWidget(record->outer, *record);
    BindWidget(record->client, *record);
    // The parent must already exist to list this child.
    if (WindowRecord* parentRecord = RecordOf(parent))
        parentRecord->children.push_back(record->GetSafeHwnd());
    if (owner)
        owner->m_hWnd = record->GetSafeHwnd();
    // Runs last, once the handle and widgets are set.
    if (record->classProc)
        record->classProc->attached(*record);
    return record;
}

void DestroyWindowRecord(HWND hwnd)
{
    WindowRecord* record = RecordOf(hwnd);
    // destroying stops a WM_DESTROY handler from destroying the same window twice.
    if (!record || record->destroying)
        return;
    record->destroying = true;

    // The window hears of its end while its children still exist, then the children go,
    // each the same way; handles are given up from the bottom of the tree upwards.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // A copy, because each child removes itself from this list as it is destroyed.
    const std::vector<HWND> children = record->children;
    for (HWND child : children)
        DestroyWindowRecord(child);
    KillWindowTimers(hwnd);

    if (WindowRecord* parentRecord = RecordOf(record->parent)) {
        auto& siblings = parentRecord->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
    // Widgets may be in the middle of delivering the event that led here (a click that
    // closes a dialog): hide them now, delete them once the loop is back.
    if (QWidget* outer = record->outer) {
        outer->hide();
        outer->deleteLater();
    }
    // The handle is cleared only if the owner still holds this one.
    if (record->owner && record->owner->m_hWnd == hwnd)
        record->owner->m_hWnd = nullptr;
    for (auto& control : record->ownedControls)
        control->m_hWnd = nullptr;
    delete record;
}

void ReportSizeIfChanged(WindowRecord& record)
{
    if (!record.client || !record.outer)
        return;
    // Only top-level windows count as minimized; a minimized window reports size 0x0.
    const bool minimized = !record.parent && record.outer->isMinimized();
    const QSize size = minimized ? QSize(0, 0) : record.client->size();
    // Repeated calls with no change send nothing.
    if (size == record.lastReportedSize && minimized == record.lastReportedMinimized)
        return;
    record.lastReportedSize = size;
    record.lastReportedMinimized = minimized;
    const HWND hwnd = record.GetSafeHwnd();
    const WPARAM type = minimized ? SIZE_MINIMIZED : record.outer->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    // Example: a 640x480 client sends width 640 in the low word and 480 in the high word.
    SendMessage(hwnd, WM_SIZE, type, MAKELPARAM(size.width(), size.height()));
    // The WM_SIZE handler may destroy the window, so the record is looked up again.
    if (WindowRecord* after = RecordOf(hwnd); after && !after->parent)
        ApplyMinMaxInfo(*after);
}

} // namespace plat
