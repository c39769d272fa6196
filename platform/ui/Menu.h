// Menus: the system menu of a top-level window, which the programs extend with their own
// entries (the About entry). The window manager's menu cannot take entries, so the window
// offers them, after its own minimise and close entries, as its context menu (a right click
// on a dialog's background) and runs the first appended command on F1. Choosing an entry
// sends WM_SYSCOMMAND with its command id.
#pragma once

#include "platform/core/Types.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_SEPARATOR = 0x0800;

struct MenuEntry {
    UINT flags = MF_STRING;
    UINT_PTR id = 0;
    std::string text;   // UTF-8; "&" marks the access key
};

class CMenu {
public:
    // Appends an entry (MF_STRING with id and text) or a separator (MF_SEPARATOR).
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const std::string& text = {});
    const std::vector<MenuEntry>& entries() const { return entries_; }
    // The first appended command (not a separator), or 0.
    UINT_PTR firstCommand() const;

private:
    std::vector<MenuEntry> entries_;
};

// Offers the system menu (its own entries, then the appended ones) at the screen point and
// sends WM_SYSCOMMAND with the chosen id.
void ShowSystemMenuAsContextMenu(HWND hwnd, POINT screenPoint);

// Tests: the hook receives the entries that would be shown and returns the chosen id
// (0 for none) instead of a menu opening. An empty hook restores the real menu.
using ContextMenuHook = std::function<UINT_PTR(const std::vector<MenuEntry>& entries)>;
void SetContextMenuHook(ContextMenuHook hook);

} // namespace plat
