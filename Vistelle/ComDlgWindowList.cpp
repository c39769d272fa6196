// The host's window list: each reply becomes RemoteWindowEntry records, the list view is
// rebuilt only when the set of windows really changed (at most once a second), and the target
// follows the list: the first window when the target is not listed, a clicked row otherwise.
#include "Vistelle/ComDlg.h"

#include "Vistelle/VistelleTemplates.h"
#include "common/wire/WindowText.h"
#include "common/wire/WindowList.h"

#include <cstdint>
#include <cstdio>

namespace hv::vistelle {

using namespace plat;

namespace {

bool sameEntry(const RemoteWindowEntry& a, const RemoteWindowEntry& b)
{
    return a.handle == b.handle && a.title == b.title && a.rect == b.rect;
}

// The target's rectangle may come from the host as any four values.
bool hasArea(const RECT& rect)
{
    return std::int64_t{rect.right} - rect.left > 0 && std::int64_t{rect.bottom} - rect.top > 0;
}

// The same number of entries, and every entry of `a` has an entry of `b` with the same
// handle, title and rectangle. Order, program names and duplicates do not count.
bool sameWindowSet(const std::vector<RemoteWindowEntry>& a, const std::vector<RemoteWindowEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (const RemoteWindowEntry& entry : a) {
        bool found = false;
        for (const RemoteWindowEntry& other : b) {
            if (sameEntry(entry, other)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

void CComDlg::onWindowListReply(const void* message, std::size_t length)
{
    // The reader takes only the records the message holds (at most 62), each text up to its
    // NUL or its 128 units.
    std::vector<RemoteWindowEntry> windows = readWindowListMessage(message, length);
    // A target chosen while its window had no area waits for one: the first list that shows
    // it with a size gives it that size, so that pictures can be asked for.
    if (target.handle != 0 && !hasArea(target.rect)) {
        for (const RemoteWindowEntry& entry : windows) {
            if (entry.handle == target.handle && hasArea(entry.rect)) {
                target.rect = entry.rect;
                break;
            }
        }
    }
    if (!sameWindowSet(receivedWindows, windows))
        receivedWindows = std::move(windows);
}

bool CComDlg::windowListChanged()
{
    if (sameWindowSet(receivedWindows, shownWindows))
        return false;
    shownWindows = receivedWindows;
    return true;
}

void CComDlg::refreshWindowList()
{
    windowList.SetRedraw(FALSE);
    windowList.DeleteAllItems();
    for (std::size_t i = 0; i < receivedWindows.size(); ++i) {
        const RemoteWindowEntry& entry = receivedWindows[i];
        const int row = static_cast<int>(i);
        windowList.InsertItem(row, utf8FromUtf16(entry.title));
        windowList.SetItemText(row, 1, utf8FromUtf16(entry.programName));
        char handle[16];
        std::snprintf(handle, sizeof handle, "0x%08x", entry.handle);
        windowList.SetItemText(row, 2, handle);
        windowList.SetItemText(row, 3, "");
    }
    const auto select = [this](int row) {
        windowList.SetSelectionMark(row);
        windowList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        windowList.SetHotItem(row);
    };
    for (std::size_t i = 0; i < receivedWindows.size(); ++i) {
        if (receivedWindows[i].handle == target.handle) {
            // The target stays as it was chosen; only its row is marked.
            select(static_cast<int>(i));
            windowList.SetRedraw(TRUE);
            return;
        }
    }
    if (!receivedWindows.empty()) {
        select(0);
        target = receivedWindows.front();
    }
    windowList.SetRedraw(TRUE);
}

void CComDlg::onListClicked()
{
    const int row = windowList.GetSelectionMark();
    if (row < 0 || static_cast<std::size_t>(row) >= receivedWindows.size())
        return;
    if (receivedWindows[static_cast<std::size_t>(row)].handle != target.handle)
        target = receivedWindows[static_cast<std::size_t>(row)];
}

BOOL CComDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == NM_CLICK && static_cast<int>(wParam) == IDC_WINDOW_LIST) {
        onListClicked();
        *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

} // namespace hv::vistelle
