// Writes both programs' window icons into an icon theme's folder layout:
//   write_icons OUTDIR  ->  OUTDIR/<N>x<N>/apps/hostara.png and vistelle.png
// at the sizes desktops look for. Run by the build; the install rules copy the result.
#include "Hostara/HostaraTemplates.h"
#include "Vistelle/VistelleTemplates.h"
#include "common/app/ProgramResources.h"
#include "platform/core/UserFolders.h"
#include "platform/ui/IconFiles.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kSides[] = {16, 22, 24, 32, 48, 64, 128, 256};

const plat::IconResource* programIconOf(const plat::ResourceTable& table)
{
    for (const plat::IconResource& icon : table.icons)
        if (icon.id == hv::IDR_MAINFRAME)
            return &icon;
    return nullptr;
}

bool writeAllSides(const plat::ResourceTable& table, const char* name, const std::string& root)
{
    const plat::IconResource* icon = programIconOf(table);
    if (!icon) {
        std::fprintf(stderr, "write_icons: %s has no program icon\n", name);
        return false;
    }
    for (int side : kSides) {
        const std::string folder = root + "/" + std::to_string(side) + "x" + std::to_string(side) + "/apps";
        const std::string path = folder + "/" + name + ".png";
        if (!plat::CreateDirectories(folder) || !plat::SaveIconPng(*icon, side, path)) {
            std::fprintf(stderr, "write_icons: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_icons OUTDIR\n");
        return 2;
    }
    const bool written = writeAllSides(hv::hostara::hostaraResources(), "hostara", argv[1]) &&
                         writeAllSides(hv::vistelle::vistelleResources(), "vistelle", argv[1]);
    return written ? 0 : 1;
}
