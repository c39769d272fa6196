/*
 * Looks up the record behind a handle and returns its outer or its client widget, or nullptr.
 */
#include "platform/ui/WidgetAccess.h"

#include "platform/ui/WindowRecord.h"

namespace plat {

QWidget* WidgetOfWindow(HWND hwnd)
{
    WindowRecord* record = RecordOf(hwnd);
    return record ? record->outer.data() : nullptr;
}

QWidget* ClientWidgetOfWindow(HWND hwnd)
{
    WindowRecord* record = RecordOf(hwnd);
    return record ? record->client.data() : nullptr;
}

} // namespace plat
