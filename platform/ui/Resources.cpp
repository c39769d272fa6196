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
    if (!current())
        return nullptr;
    for (const DialogTemplate& t : current()->dialogs)
        if (static_cast<UINT>(t.id) == id)
            return &t;
    return nullptr;
}

std::string LoadResourceString(UINT id)
{
    if (!current())
        return {};
    for (const StringResource& s : current()->strings)
        if (s.id == id)
            return s.text;
    return {};
}

} // namespace plat
