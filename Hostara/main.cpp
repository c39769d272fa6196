// The host program: shares the X desktop named by DISPLAY. Start-up runs the main window
// modally for the whole life of the process; --help and --version answer and end, and
// --unattended runs the same program without showing any window.
#include "Hostara/HostOptions.h"
#include "Hostara/HostaraDlg.h"
#include "Hostara/HostaraTemplates.h"
#include "common/app/ProgramMain.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kProgramName[] = "Hostara";

// The host shares a real X desktop or none: without one it says so and ends.
int reportNoDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        std::fprintf(stderr, "%s: DISPLAY is not set; the host shares an X desktop and needs one\n", kProgramName);
    else
        std::fprintf(stderr, "%s: cannot open the X display \"%s\"; the host shares an X desktop and needs one\n",
                     kProgramName, display);
    return 1;
}

// Unattended, nobody can press a message box's button: its text goes to the error stream.
int printMessageBox(const std::string& text, const std::string&, plat::UINT)
{
    std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str());
    return plat::IDOK;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> given(argv, argv + argc);
    const hv::hostara::HostOptions options = hv::hostara::parseHostOptions(given);
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s: unknown option %s\n\n%s", kProgramName, options.error.c_str(),
                     hv::hostara::hostHelpText().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(hv::hostara::hostHelpText().c_str(), stdout);
        return 0;
    }
    if (options.version)
        return hv::printVersion(kProgramName);

    // Checked before the toolkit starts, which would otherwise end the process its own way.
    if (!plat::desk::OpenX11Desktop())
        return reportNoDisplay();

    if (options.unattended) {
        hv::hostara::unattendedMode = 1;
        plat::UseOffscreenWindows();
    }
    plat::ApplicationScope application(argc, argv);
    std::unique_ptr<plat::desk::DesktopBackend> display = plat::desk::OpenX11Desktop();
    if (!display)
        return reportNoDisplay();
    plat::desk::SetDesktopBackend(std::move(display));
    if (options.unattended)
        plat::SetMessageBoxHook(printMessageBox);

    plat::SetResources(&hv::hostara::hostaraResources());
    std::unique_ptr<plat::CDialog> mainDialog;
    hv::StartupProgram program;
    program.singleInstance = true;
    hv::attachMainDialog(program, mainDialog, [] { return std::make_unique<hv::hostara::CHostaraDlg>(); });
    // A display that goes away ends the run the ordinary way: the window closes, the
    // connection is shut, and the status says it failed.
    bool displayLost = false;
    plat::desk::SetDisplayLostHandler([&](const std::string& name) {
        std::fprintf(stderr, "%s: lost the connection to the X display %s\n", kProgramName, name.c_str());
        displayLost = true;
        if (mainDialog)
            mainDialog->PostMessage(plat::WM_CLOSE);
    });
    const int result = hv::initInstance(program, std::vector<std::string>(argv, argv + argc));
    plat::desk::SetDisplayLostHandler(nullptr);
    plat::SetResources(nullptr);
    plat::SetMessageBoxHook({});
    // The display connection goes before the toolkit that watches its socket.
    plat::desk::SetDesktopBackend(nullptr);
    return result < 0 || displayLost || hv::hostara::unattendedFailed ? 1 : 0;
}
