/*
 * Startup helpers for both programs: printing the version, and wiring the main dialog's lifetime
 * into StartupProgram's callbacks.
 */
#include "common/app/ProgramMain.h"

#include "common/app/VersionText.h"
#include "platform/ui/MainWindow.h"

#include <cstdio>
#include <string>

namespace hv {

int printVersion(const char* programName)
{
    std::string version = versionText();
    const std::string prefix = "Ver.:";
    // A starts-with test: "Ver.:1.2" prints as "1.2".
    if (version.rfind(prefix, 0) == 0)
        version = version.substr(prefix.size());
    std::printf("%s %s\n", programName, version.empty() ? "(no version record)" : version.c_str());
    return 0;
}

void attachMainDialog(StartupProgram& program, std::unique_ptr<plat::CDialog>& mainDialog,
                      std::function<std::unique_ptr<plat::CDialog>()> make)
{
    // Every lambda captures mainDialog by reference, so the caller's pointer must outlive them;
    // make is moved into the run step.
    program.runMainDialog = [&mainDialog, make = std::move(make)] {
        mainDialog = make();
        plat::SetMainWindow(mainDialog.get());
        mainDialog->DoModal();
    };
    program.destroyMainDialog = [&mainDialog] {
        // The main window is cleared before reset, so it never points at a destroyed dialog.
        plat::SetMainWindow(nullptr);
        mainDialog.reset();
    };
    program.closeMainDialog = [&mainDialog] {
        // The check skips the post before the dialog is made and after it is destroyed.
        if (mainDialog)
            mainDialog->PostMessage(plat::WM_CLOSE);
    };
}

} // namespace hv
