// CListCtrl: the report-style list view. Rows keep the order they were inserted in; the
// selection mark is the row last clicked (or reached with the keyboard), -1 when none and
// after the rows are deleted. A left click tells the parent with WM_NOTIFY NM_CLICK and an
// NMITEMACTIVATE naming the row (-1 outside the rows).
#pragma once

#include "platform/ui/Wnd.h"

#include <string>

namespace plat {

class CListCtrl : public CWnd {
public:
    // width -1: the heading's width. Returns the column's index, -1 on failure.
    int InsertColumn(int column, const std::string& heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    int GetColumnWidth(int column) const;

    // Returns the new row's index (at most the row count), -1 on failure.
    int InsertItem(int item, const std::string& text);
    int InsertItem(const LVITEM* item);
    BOOL SetItemText(int item, int subItem, const std::string& text);
    std::string GetItemText(int item, int subItem) const;
    BOOL DeleteAllItems();
    int GetItemCount() const;

    int GetSelectionMark() const;
    // Returns the previous mark.
    int SetSelectionMark(int item);
    // LVIS_SELECTED and LVIS_FOCUSED; item -1 means every row.
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    // The next row after start (-1: from the first) that has the LVNI_ flags, or -1.
    int GetNextItem(int start, UINT flags) const;
    // Returns the previous hot item.
    int SetHotItem(int item);
    int GetHotItem() const;
    BOOL EnsureVisible(int item, BOOL partialOK);

    // Returns the previous extended style.
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;
};

} // namespace plat
