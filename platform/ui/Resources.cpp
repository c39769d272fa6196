/*
 * Keeps one process-wide pointer to the resource table and answers every lookup from it; while no
 * table is set, each lookup gives nullptr or the empty string.
 */
#include "platform/ui/Resources.h"

namespace plat {

namespace {
const ResourceTable*& current()
{
    static const ResourceTable* table = nullptr;
    return table;
}
} // namespace

void SetResources(const ResourceTable* table)
{
    current() = table;
}

const ResourceTable* CurrentResources()
{
    return current();
}

const DialogTemplate* FindDialogTemplate(UINT id)
{
    return current() ? current()->dialog(id) : nullptr;
}

std::string LoadResourceString(UINT id)
{
    if (!current())
        return {};
    // When ids repeat, the first string with that id wins.
    for (const StringResource& s : current()->strings)
        if (s.id == id)
            return s.text;
    return {};
}

} // namespace plat
