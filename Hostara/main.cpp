// The host program: shares a GNOME Wayland session or the X desktop named by DISPLAY (see
// --desktop). Start-up runs the main window
// modally for the whole life of the process; --help and --version answer and end, and
// --unattended runs the same program without showing any window.
#include "Hostara/HostOptions.h"
#include "Hostara/HostaraDlg.h"
#include "Hostara/HostaraTemplates.h"
#include "common/app/ProgramMain.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopChoice.h"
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

// The host shares a real desktop or none: without one it says so and ends.
int reportNoDesktop(const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", kProgramName, why.c_str());
    return 1;
}

bool environmentSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// A GNOME session is looked for only where Wayland runs or when it is asked for.
bool mayShareGnome(plat::desk::DesktopKind kind)
{
    return kind == plat::desk::DesktopKind::Gnome ||
           (kind == plat::desk::DesktopKind::Automatic && environmentSet("WAYLAND_DISPLAY"));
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

    // An X display is checked before the toolkit starts, which would otherwise end the
    // process its own way; on Wayland without X the toolkit draws on Wayland.
    std::string error;
    if (!mayShareGnome(options.desktop) &&
        !plat::desk::OpenChosenDesktop(options.desktop, error))
        return reportNoDesktop(error);
    if (mayShareGnome(options.desktop) && !environmentSet("DISPLAY") && !environmentSet("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "wayland", 1);

    if (options.unattended) {
        hv::hostara::unattendedMode = 1;
        plat::UseOffscreenWindows();
    }
    plat::ApplicationScope application(argc, argv);
    std::unique_ptr<plat::desk::DesktopBackend> display = plat::desk::OpenChosenDesktop(options.desktop, error);
    if (!display)
        return reportNoDesktop(error);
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
        std::fprintf(stderr, "%s: lost the connection to the %s\n", kProgramName, name.c_str());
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
