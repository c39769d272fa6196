// What both programs' main functions do alike: answer --version, and hand the main dialog's
// steps to start-up.
#pragma once

#include "common/app/Startup.h"
#include "platform/ui/Dialog.h"

#include <functional>
#include <memory>

namespace hv {

// Prints "<programName> <version>" to the standard output: the version text without its
// "Ver.:", or "(no version record)". Returns the exit status, 0.
int printVersion(const char* programName);

// Gives program its main-dialog steps: runMainDialog makes the dialog with make, makes it the
// application's main window and runs it modally; destroyMainDialog takes it away again;
// closeMainDialog posts it WM_CLOSE. mainDialog holds the dialog while it exists (the caller
// may post to it too) and must outlive the program's run.
void attachMainDialog(StartupProgram& program, std::unique_ptr<plat::CDialog>& mainDialog,
                      std::function<std::unique_ptr<plat::CDialog>()> make);

} // namespace hv
