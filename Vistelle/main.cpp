// The viewer program: start-up runs the main window modally for the whole life of the process.
// A host on the command line ("Vistelle HOST[:PORT]") is connected to as soon as the window
// runs; --help and --version answer and end.
#include "Vistelle/ViewerCommandLine.h"
#include "Vistelle/VistelleDlg.h"
#include "Vistelle/VistelleTemplates.h"
#include "common/app/ProgramMain.h"
#include "platform/ui/Application.h"
#include "platform/ui/Resources.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kProgramName[] = "Vistelle";

bool asks(const std::vector<std::string>& arguments, const char* option)
{
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] == option)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Help and version need no display.
    const std::vector<std::string> given(argv, argv + argc);
    if (asks(given, "--help") || asks(given, "-h")) {
        std::fputs(hv::vistelle::viewerUsage(kProgramName).c_str(), stdout);
        return 0;
    }
    if (asks(given, "--version"))
        return hv::printVersion(kProgramName);

    plat::ApplicationScope application(argc, argv);   // takes the toolkit's own options out
    const std::vector<std::string> arguments(argv, argv + argc);
    const hv::vistelle::ViewerCommandLine line = hv::vistelle::parseViewerCommandLine(arguments);
    if (!line.error.empty()) {
        std::fprintf(stderr, "%s: %s\n\n%s", kProgramName, line.error.c_str(), hv::vistelle::viewerUsage(kProgramName).c_str());
        return 2;
    }

    plat::SetResources(&hv::vistelle::vistelleResources());
    std::unique_ptr<plat::CDialog> mainDialog;
    hv::StartupProgram program;
    hv::attachMainDialog(program, mainDialog, [&] {
        auto dialog = std::make_unique<hv::vistelle::CVistelleDlg>();
        if (line.hostName)
            dialog->startConnection = hv::vistelle::StartConnection{*line.hostName, line.port.value_or(0)};
        return dialog;
    });
    const int result = hv::initInstance(program, arguments);
    plat::SetResources(nullptr);
    return result < 0 ? 1 : 0;
}
