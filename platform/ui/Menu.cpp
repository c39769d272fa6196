/*
 * Offers a window's system menu as a context menu and records the entries programs append to it.
 * The menu starts with minimise (only with WS_MINIMIZEBOX) and close, followed by the window's
 * CMenu entries. It is shown through a QMenu, or handed to the test hook when one is set. The
 * chosen id goes back to the window as WM_SYSCOMMAND with the click point.
 */
#include "platform/ui/Menu.h"

#include "platform/ui/WindowMessages.h"
#include "platform/ui/WindowRecord.h"
#include "platform/ui/Wnd.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QString>

namespace plat {

namespace {

ContextMenuHook& hook()
{
    static ContextMenuHook current;
    return current;
}

// The entries the window manager's own menu would have, then the program's.
std::vector<MenuEntry> systemMenuEntries(const WindowRecord& record)
{
    std::vector<MenuEntry> entries;
    if (record.style & WS_MINIMIZEBOX)
        entries.push_back({MF_STRING, SC_MINIMIZE, "最小化(&N)"});
    entries.push_back({MF_STRING, SC_CLOSE, "閉じる(&C)"});
    if (record.systemMenu)
        for (const MenuEntry& entry : record.systemMenu->entries())
            entries.push_back(entry);
    return entries;
}

UINT_PTR runQtMenu(const std::vector<MenuEntry>& entries, POINT at, QWidget* parent)
{
    // Each action carries its id in its data; exec blocks until the menu closes, and dismissing it
    // gives 0, the same as "none" from the hook.
    QMenu menu(parent);
    for (const MenuEntry& entry : entries) {
        if (entry.flags & MF_SEPARATOR) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(entry.text));
        action->setData(QVariant::fromValue<qulonglong>(entry.id));
        action->setEnabled(!(entry.flags & MF_GRAYED));
    }
    QAction* chosen = menu.exec(QPoint(at.x, at.y));
    return chosen ? static_cast<UINT_PTR>(chosen->data().toULongLong()) : 0;
}

} // namespace

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const std::string& text)
{
    // Separators are stored with id 0 and no text, whatever was passed.
    if (flags & MF_SEPARATOR)
        entries_.push_back({MF_SEPARATOR, 0, {}});
    else
        entries_.push_back({flags, id, text});
    return TRUE;
}

UINT_PTR CMenu::firstCommand() const
{
    // Grayed entries are skipped as well as separators.
    for (const MenuEntry& entry : entries_)
        if (!(entry.flags & MF_SEPARATOR) && !(entry.flags & MF_GRAYED))
            return entry.id;
    return 0;
}

void ShowSystemMenuAsContextMenu(HWND hwnd, POINT screenPoint)
{
    WindowRecord* record = RecordOf(hwnd);
    if (!record)
        return;
    const std::vector<MenuEntry> entries = systemMenuEntries(*record);
    const UINT_PTR chosen = hook() ? hook()(entries) : runQtMenu(entries, screenPoint, record->outer);
    // The window may be gone once the modal menu returns, so its existence is checked first; id 0
    // sends nothing.
    if (chosen && IsWindow(hwnd))
        SendMessage(hwnd, WM_SYSCOMMAND, chosen, MAKELPARAM(screenPoint.x, screenPoint.y));
}

void SetContextMenuHook(ContextMenuHook newHook)
{
    hook() = std::move(newHook);
}

} // namespace plat
