// The program's resources: its dialog templates, string table and icons. A program hands
// its table over once at start-up; dialogs built by template id, LoadResourceString and
// LoadIcon read from it.
#pragma once

#include "platform/ui/DialogTemplate.h"

#include <string>
#include <vector>

namespace plat {

struct StringResource {
    UINT id = 0;
    std::string text;   // UTF-8
};

// An icon drawn as an X pixmap (XPM) text: a header row "w h colours 1", one row per
// colour, then the pixel rows.
struct IconResource {
    UINT id = 0;
    std::vector<std::string> xpm;
};

struct ResourceTable {
    std::vector<DialogTemplate> dialogs;
    std::vector<StringResource> strings;
    std::vector<IconResource> icons;

    // The dialog template with that id, or nullptr.
    const DialogTemplate* dialog(UINT id) const
    {
        for (const DialogTemplate& t : dialogs)
            if (static_cast<UINT>(t.id) == id)
                return &t;
        return nullptr;
    }
};

// Makes table the process's resources (nullptr removes them). The table must outlive its use.
void SetResources(const ResourceTable* table);
const ResourceTable* CurrentResources();

// nullptr when there is no such template.
const DialogTemplate* FindDialogTemplate(UINT id);
// The string with that id, or the empty string.
std::string LoadResourceString(UINT id);

} // namespace plat
