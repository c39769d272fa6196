/*
 * CListCtrl methods pack their arguments into LVCOLUMN, LVITEM or ListViewCellText and send them
 * to the window, and ListViewClassProc carries them out on a QTreeWidget whose top-level items are
 * the rows. The class proc keeps what the tree does not hold itself: the column formats and
 * headings, the selection mark, the hot item, the extended style and whether a key is down. The
 * mark follows clicks on rows, and current-row changes while a key is down. It shifts when rows
 * are inserted before it. A left-button release sends the parent NM_CLICK. MakeListViewControl
 * builds the tree with flat, unsorted, row-selecting rows and no columns.
 */
#include "platform/ui/ControlFactory.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/WindowRecord.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace plat {

namespace {

// Only the low two bits pick the alignment: LVCFMT_RIGHT and LVCFMT_CENTER map directly, and every
// other value is left-aligned. Text is always vertically centred.
Qt::Alignment alignmentOfFormat(int format)
{
    switch (format & 0x3) {
    case LVCFMT_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

class ListViewClassProc : public WindowClassProc {
public:
    LRESULT handle(WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        auto* tree = qobject_cast<QTreeWidget*>(record.outer.data());
        // Every list message is handled here. Mouse and key messages, any other message, and every
        // message when the outer widget is not a QTreeWidget are passed on unhandled with 0.
        handled = true;
        if (!tree) {
            handled = false;
            return 0;
        }
        // wParam carries a row or column index; casting through intptr_t turns a WPARAM holding -1
        // back into -1.
        const int item = static_cast<int>(static_cast<std::intptr_t>(wParam));
        switch (message) {
        case LVM_INSERTCOLUMN:
            return insertColumn(tree, item, reinterpret_cast<const LVCOLUMN*>(lParam));
        case LVM_GETCOLUMNWIDTH:
            // The column count is formats_.size(); an index outside it gives width 0.
            return item >= 0 && item < static_cast<int>(formats_.size()) ? tree->columnWidth(item) : 0;
        case LVM_INSERTITEM:
            return insertItem(tree, reinterpret_cast<const LVITEM*>(lParam));
        case LVM_SETITEMTEXT:
            return setItemText(tree, item, reinterpret_cast<const LVITEM*>(lParam));
        case kListViewGetCellTextMessage:
            return cellText(tree, reinterpret_cast<ListViewCellText*>(lParam));
        case LVM_DELETEALLITEMS:
            tree->clear();
            // The mark and the hot item name rows, so both return to -1 when the rows are gone.
            mark_ = -1;
            hot_ = -1;
            return TRUE;
        case LVM_GETITEMCOUNT:
            return tree->topLevelItemCount();
        case LVM_GETSELECTIONMARK:
            return mark_;
        case LVM_SETSELECTIONMARK: {
            const int previous = mark_;
            const int wanted = static_cast<int>(lParam);
            // -1 clears the mark. An out-of-range request leaves the mark as it was, but the
            // previous mark is still returned; with 3 rows, asking for 5 keeps, say, mark 1 and
            // returns 1.
            mark_ = wanted >= -1 && wanted < tree->topLevelItemCount() ? wanted : previous;
            return previous;
        }
        case LVM_SETITEMSTATE:
            return setItemState(tree, item, reinterpret_cast<const LVITEM*>(lParam));
        case LVM_GETITEMSTATE:
            return itemState(tree, item, static_cast<UINT>(lParam));
        case LVM_GETNEXTITEM:
            return nextItem(tree, item, static_cast<UINT>(lParam));
        case LVM_SETHOTITEM: {
            const int previous = hot_;
            // Unlike the mark, an out-of-range hot item resets to -1.
            hot_ = item >= -1 && item < tree->topLevelItemCount() ? item : -1;
            return previous;
        }
        case LVM_GETHOTITEM:
            return hot_;
        case LVM_ENSUREVISIBLE:
            if (item < 0 || item >= tree->topLevelItemCount())
                return FALSE;
            tree->scrollToItem(tree->topLevelItem(item), QAbstractItemView::EnsureVisible);
            return TRUE;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD previous = extendedStyle_;
            const DWORD mask = static_cast<DWORD>(wParam);
            const DWORD style = static_cast<DWORD>(lParam);
            // Mask 0, which SetExtendedStyle sends, replaces the whole style; otherwise only the
            // masked bits change, so old 0x21 with mask 0x20 and style 0 gives 0x01. Full-row
            // select decides whether focus is drawn across all columns.
            extendedStyle_ = mask ? (extendedStyle_ & ~mask) | (style & mask) : style;
            tree->setAllColumnsShowFocus(extendedStyle_ & LVS_EX_FULLROWSELECT);
            return previous;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return extendedStyle_;
        case WM_LBUTTONDOWN:
            // A click on a row makes it the mark; a click beside the rows leaves the mark.
            keyboardNavigation_ = false;
            // Passing on the press (handled false below) leaves the tree to do its own selecting.
            if (QTreeWidgetItem* hit = tree->itemAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))
                mark_ = tree->indexOfTopLevelItem(hit);
            handled = false;
            return 0;
        case WM_LBUTTONUP:
            // The notice is sent on release, after the press has moved the mark.
            notifyClick(record, tree, lParam);
            handled = false;
            return 0;
        case WM_KEYDOWN:
            // The flag lets the currentChanged handler in attached move the mark while arrow keys
            // change the current row.
            keyboardNavigation_ = true;
            handled = false;
            return 0;
        case WM_KEYUP:
            keyboardNavigation_ = false;
            handled = false;
            return 0;
        default:
            handled = false;
            return 0;
        }
    }

    void attached(WindowRecord& record) override
    {
        auto* tree = qobject_cast<QTreeWidget*>(record.outer.data());
        if (!tree)
            return;
        // currentChanged also fires for clicks and for focus set through SetItemState; the mark
        // moves only while a key is down.
        QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, tree,
                         [this, tree](const QModelIndex& current) {
                             if (keyboardNavigation_ && current.isValid())
                                 mark_ = tree->indexOfTopLevelItem(tree->itemFromIndex(current));
                         });
    }

private:
    LRESULT insertColumn(QTreeWidget* tree, int index, const LVCOLUMN* column)
    {
        if (!column)
            return -1;
        // Out-of-range indexes go to the nearest end: with 2 columns, inserting at 7 inserts at 2,
        // and -1 inserts at 0.
        index = std::clamp(index, 0, static_cast<int>(formats_.size()));
        formats_.insert(formats_.begin() + index, column->fmt);
        headings_.insert(headings_.begin() + index, QString::fromUtf8(column->pszText ? column->pszText : ""));
        tree->setColumnCount(static_cast<int>(formats_.size()));
        QTreeWidgetItem* header = tree->headerItem();
        // Every heading is rewritten because the insertion shifts the later columns one place to
        // the right.
        for (int c = 0; c < static_cast<int>(formats_.size()); ++c) {
            header->setText(c, headings_[static_cast<std::size_t>(c)]);
            header->setTextAlignment(c, alignmentOfFormat(formats_[static_cast<std::size_t>(c)]));
        }
        // Rows that existed get an empty cell in the new column.
        for (int r = 0; r < tree->topLevelItemCount(); ++r) {
            // Reads the row's cells, inserts an empty one at index and writes them all back, which
            // moves the later cells one column right.
            QTreeWidgetItem* row = tree->topLevelItem(r);
            QStringList texts;
            for (int c = 0; c < row->columnCount(); ++c)
                texts << row->text(c);
            texts.insert(index, QString());
            for (int c = 0; c < texts.size(); ++c)
                row->setText(c, texts[c]);
        }
        // A given width is used only with LVCF_WIDTH and cx >= 0 (InsertColumn leaves the flag off
        // for width -1). Otherwise the heading's text width plus 12 pixels is used.
        const int width = (column->mask & LVCF_WIDTH) && column->cx >= 0
                              ? column->cx
                              : tree->fontMetrics().horizontalAdvance(headings_[static_cast<std::size_t>(index)]) + 12;
        tree->setColumnWidth(index, width);
        return index;
    }

    LRESULT insertItem(QTreeWidget* tree, const LVITEM* item)
    {
        // Only whole rows (sub-item 0) can be inserted. The index is clamped, so -1 inserts first
        // and 10 with 3 rows appends at 3.
        if (!item || item->iSubItem != 0)
            return -1;
        const int index = std::clamp(item->iItem, 0, tree->topLevelItemCount());
        auto* row = new QTreeWidgetItem;
        if ((item->mask & LVIF_TEXT) && item->pszText)
            row->setText(0, QString::fromUtf8(item->pszText));
        for (int c = 0; c < static_cast<int>(formats_.size()); ++c)
            row->setTextAlignment(c, alignmentOfFormat(formats_[static_cast<std::size_t>(c)]));
        tree->insertTopLevelItem(index, row);
        // Keeps the mark and hot item on the same rows: with mark 2, inserting at 2 makes it 3,
        // while inserting at 3 leaves it 2.
        if (mark_ >= index)
            ++mark_;
        if (hot_ >= index)
            ++hot_;
        // Selection is applied only when LVIS_SELECTED is in stateMask; the row must already be in
        // the tree to be selected.
        if ((item->mask & LVIF_STATE) && (item->stateMask & LVIS_SELECTED))
            row->setSelected(item->state & LVIS_SELECTED);
        return index;
    }

    LRESULT setItemText(QTreeWidget* tree, int index, const LVITEM* item)
    {
        // The sub-item must be an existing column. With no columns, only sub-item 0 is accepted,
        // so the first cell can be set before any column exists.
        if (!item || index < 0 || index >= tree->topLevelItemCount() || item->iSubItem < 0 ||
            item->iSubItem >= std::max(1, static_cast<int>(formats_.size())))
            return FALSE;
        tree->topLevelItem(index)->setText(item->iSubItem, QString::fromUtf8(item->pszText ? item->pszText : ""));
        return TRUE;
    }

    LRESULT cellText(QTreeWidget* tree, ListViewCellText* cell)
    {
        // The upper bound of subItem is not checked here; QTreeWidgetItem::text returns an empty
        // string for a column the row lacks.
        if (!cell || !cell->text || cell->item < 0 || cell->item >= tree->topLevelItemCount() || cell->subItem < 0)
            return FALSE;
        *cell->text = tree->topLevelItem(cell->item)->text(cell->subItem).toStdString();
        return TRUE;
    }

    LRESULT setItemState(QTreeWidget* tree, int index, const LVITEM* item)
    {
        if (!item || index < -1 || index >= tree->topLevelItemCount())
            return FALSE;
        // Index -1 covers every row; with no rows the loop does nothing and TRUE is still
        // returned.
        const int first = index < 0 ? 0 : index;
        const int last = index < 0 ? tree->topLevelItemCount() - 1 : index;
        for (int r = first; r <= last; ++r) {
            QTreeWidgetItem* row = tree->topLevelItem(r);
            if (item->stateMask & LVIS_SELECTED)
                row->setSelected(item->state & LVIS_SELECTED);
            // Focus can only be set here, never cleared. NoUpdate moves the current row without
            // touching the selection; with -1 each row becomes current in turn, and the last one
            // stays current.
            if ((item->stateMask & LVIS_FOCUSED) && (item->state & LVIS_FOCUSED))
                tree->selectionModel()->setCurrentIndex(tree->indexFromItem(row), QItemSelectionModel::NoUpdate);
        }
        return TRUE;
    }

    LRESULT itemState(QTreeWidget* tree, int index, UINT mask)
    {
        if (index < 0 || index >= tree->topLevelItemCount())
            return 0;
        QTreeWidgetItem* row = tree->topLevelItem(index);
        // The focused state is whether the row is the tree's current item.
        UINT state = 0;
        if (row->isSelected())
            state |= LVIS_SELECTED;
        if (tree->currentItem() == row)
            state |= LVIS_FOCUSED;
        return state & mask;
    }

    LRESULT nextItem(QTreeWidget* tree, int start, UINT flags)
    {
        // The search begins after start, so -1 begins at row 0. Without LVNI_SELECTED any
        // following row matches; with rows 1 and 4 selected and start 1, it returns 4.
        for (int r = std::max(0, start + 1); r < tree->topLevelItemCount(); ++r)
            if (!(flags & LVNI_SELECTED) || tree->topLevelItem(r)->isSelected())
                return r;
        return -1;
    }

    void notifyClick(WindowRecord& record, QTreeWidget* tree, LPARAM at)
    {
        NMITEMACTIVATE nm;
        nm.hdr = NMHDR{record.GetSafeHwnd(), static_cast<UINT_PTR>(record.controlId), NM_CLICK};
        const int x = GET_X_LPARAM(at);
        const int y = GET_Y_LPARAM(at);
        QTreeWidgetItem* hit = tree->itemAt(x, y);
        nm.iItem = hit ? tree->indexOfTopLevelItem(hit) : -1;
        // iItem is -1 off the rows. iSubItem is the column under x, with 0 where the header finds
        // no column (logicalIndexAt gives -1).
        nm.iSubItem = hit ? std::max(0, tree->header()->logicalIndexAt(x)) : 0;
        nm.ptAction = POINT{x, y};
        SendMessage(record.parent, WM_NOTIFY, static_cast<WPARAM>(record.controlId), reinterpret_cast<LPARAM>(&nm));
    }

    // One entry per column, in column order; its size is the column count, and headings_ runs in
    // step with it.
    std::vector<int> formats_;
    std::vector<QString> headings_;
    // Row index of the selection mark, -1 for none.
    int mark_ = -1;
    int hot_ = -1;
    DWORD extendedStyle_ = 0;
    // True from WM_KEYDOWN until WM_KEYUP or a left-button press.
    bool keyboardNavigation_ = false;
};

// Every CListCtrl call goes through the window's message handling.
LRESULT send(const CListCtrl* list, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return plat::SendMessage(list->GetSafeHwnd(), message, wParam, lParam);
}

} // namespace

int CListCtrl::InsertColumn(int column, const std::string& heading, int format, int width, int subItem)
{
    LVCOLUMN c;
    // LVCF_WIDTH is set only for a width >= 0, so -1 gets the heading-based width.
    c.mask = LVCF_FMT | LVCF_TEXT | (width >= 0 ? LVCF_WIDTH : 0) | (subItem >= 0 ? LVCF_SUBITEM : 0);
    c.fmt = format;
    c.cx = width;
    // pszText points into heading, which outlives the synchronous send.
    c.pszText = heading.c_str();
    c.iSubItem = subItem;
    return static_cast<int>(send(this, LVM_INSERTCOLUMN, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::GetColumnWidth(int column) const
{
    return static_cast<int>(send(this, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
}

int CListCtrl::InsertItem(int item, const std::string& text)
{
    LVITEM row;
    row.mask = LVIF_TEXT;
    row.iItem = item;
    row.pszText = text.c_str();
    return InsertItem(&row);
}

int CListCtrl::InsertItem(const LVITEM* item)
{
    return static_cast<int>(send(this, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CListCtrl::SetItemText(int item, int subItem, const std::string& text)
{
    LVITEM cell;
    cell.iSubItem = subItem;
    cell.pszText = text.c_str();
    return static_cast<BOOL>(send(this, LVM_SETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell)));
}

std::string CListCtrl::GetItemText(int item, int subItem) const
{
    // A rejected request leaves text empty, so invalid cells read as "".
    std::string text;
    ListViewCellText cell{item, subItem, &text};
    send(this, kListViewGetCellTextMessage, 0, reinterpret_cast<LPARAM>(&cell));
    return text;
}

BOOL CListCtrl::DeleteAllItems()
{
    return static_cast<BOOL>(send(this, LVM_DELETEALLITEMS));
}

int CListCtrl::GetItemCount() const
{
    return static_cast<int>(send(this, LVM_GETITEMCOUNT));
}

int CListCtrl::GetSelectionMark() const
{
    return static_cast<int>(send(this, LVM_GETSELECTIONMARK));
}

int CListCtrl::SetSelectionMark(int item)
{
    // The handler reads the row from lParam; an out-of-range row keeps the old mark.
    return static_cast<int>(send(this, LVM_SETSELECTIONMARK, 0, item));
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    LVITEM row;
    row.state = state;
    row.stateMask = mask;
    return static_cast<BOOL>(send(this, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row)));
}

UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    return static_cast<UINT>(send(this, LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
}

int CListCtrl::GetNextItem(int start, UINT flags) const
{
    return static_cast<int>(send(this, LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
}

int CListCtrl::SetHotItem(int item)
{
    return static_cast<int>(send(this, LVM_SETHOTITEM, static_cast<WPARAM>(item)));
}

int CListCtrl::GetHotItem() const
{
    return static_cast<int>(send(this, LVM_GETHOTITEM));
}

BOOL CListCtrl::EnsureVisible(int item, BOOL partialOK)
{
    return static_cast<BOOL>(send(this, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOK));
}

DWORD CListCtrl::SetExtendedStyle(DWORD style)
{
    // Sending mask 0 in wParam makes the handler replace the whole extended style.
    return static_cast<DWORD>(send(this, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}

DWORD CListCtrl::GetExtendedStyle() const
{
    return static_cast<DWORD>(send(this, LVM_GETEXTENDEDLISTVIEWSTYLE));
}

ControlParts MakeListViewControl(const ControlTemplate& t, QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    // The list starts with no columns; InsertColumn adds them.
    tree->setColumnCount(0);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setItemsExpandable(false);
    tree->setSortingEnabled(false);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // LVS_SINGLESEL allows one selected row; otherwise ranges may be selected.
    tree->setSelectionMode((t.style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                     : QAbstractItemView::ExtendedSelection);
    tree->header()->setStretchLastSection(false);
    tree->header()->setMinimumSectionSize(1);
    tree->header()->setSectionsMovable(false);
    tree->setFrameShape((t.style & WS_BORDER) || (t.exStyle & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel : QFrame::NoFrame);
    // Mouse tracking makes the viewport report moves even with no button held.
    tree->viewport()->setMouseTracking(true);
    ControlParts parts;
    parts.outer = tree;
    parts.client = tree->viewport();
    parts.classProc = std::make_unique<ListViewClassProc>();
    parts.object = std::make_unique<CListCtrl>();
    return parts;
}

} // namespace plat
