/*
 * Starts and stops a GNOME session through an external script whose path is fixed at build time,
 * and drives a probe client inside it. The constructor runs the script's start command, parses the
 * shell-style state file it writes, and keeps three of its variables in environment_; started() is
 * true only once that map is filled. kill() takes process ids from the same state file, and
 * startProbe() runs the probe with the session's variables and waits for its ready line in the
 * log. The destructor releases the probe, runs the script's stop command and deletes the session's
 * folder.
 */
#include "tests/gnome/GnomeSession.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace hvtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#ifdef HV_GNOME_SESSION_SCRIPT
constexpr char kScript[] = HV_GNOME_SESSION_SCRIPT;
#else
// Without the macro the script path is empty; the constructor then reports failure and started()
// stays false.
constexpr char kScript[] = "";
#endif
#ifdef HV_WAYLAND_PROBE
constexpr char kProbe[] = HV_WAYLAND_PROBE;
#else
constexpr char kProbe[] = "";
#endif

// The shell assignments of the state file, quotes taken off.
std::map<std::string, std::string> readAssignments(const std::string& path)
{
    // A missing file gives an empty map. Lines without '=' are skipped, a repeated name keeps its
    // last value, and quotes are removed only when a single quote both opens and closes the value.
    std::map<std::string, std::string> fields;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            value = value.substr(1, value.size() - 2);
        fields[line.substr(0, equals)] = value;
    }
    return fields;
}

} // namespace

GnomeSession::GnomeSession(const std::string& size)
{
    static int sessions = 0;
    // The process id plus a per-process counter give each session its own folder, e.g.
    // hv-gnome-test-4711-2 for the second session of process 4711.
    folder_ = (fs::temp_directory_path() / ("hv-gnome-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions))).string();
    fs::create_directories(folder_);
    state_ = folder_ + "/session.env";
    const std::string command = std::string(kScript) + " start --state " + state_ + " --size " + size + " >" + folder_ +
                                "/start.log 2>&1";
    // On failure fields_ and environment_ stay empty, so started() is false and startProbe()
    // refuses to run.
    if (!*kScript || std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "the GNOME session did not start: %s\n", e2e::readText(folder_ + "/start.log").c_str());
        return;
    }
    fields_ = readAssignments(state_);
    // A name absent from the state file gets an empty value through fields_[name], and
    // environment_ still ends up non-empty.
    for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"})
        environment_[name] = fields_[name];
}

GnomeSession::~GnomeSession()
{
    // The probe is released before the stop command runs.
    probe_.reset();
    if (*kScript)
        std::system((std::string(kScript) + " stop --state " + state_ + " >/dev/null 2>&1").c_str());
    // Errors while deleting the folder are ignored, so destruction never throws from here.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string GnomeSession::variable(const std::string& name) const
{
    const auto found = environment_.find(name);
    return found == environment_.end() ? std::string() : found->second;
}

void GnomeSession::enter() const
{
    for (const auto& [name, value] : environment_)
        ::setenv(name.c_str(), value.c_str(), 1);
}

void GnomeSession::kill(const std::string& which)
{
    // Any name other than "compositor" selects the PipeWire process id; std::stoi throws if the
    // stored value is not a number.
    const auto pid = fields_.find(which == "compositor" ? "HV_MUTTER_PID" : "HV_PIPEWIRE_PID");
    if (pid != fields_.end())
        ::kill(std::stoi(pid->second), SIGKILL);
}

bool GnomeSession::startProbe(const std::string& background, const std::string& marker)
{
    // Returns false without starting anything when the session failed or no probe path was built
    // in.
    if (!started() || !*kProbe)
        return false;
    probe_ = std::make_unique<e2e::Process>();
    std::map<std::string, std::string> environment = environment_;
    environment["QT_QPA_PLATFORM"] = "wayland";
    // DISPLAY is passed as an empty string.
    environment["DISPLAY"] = "";
    if (!probe_->start(kProbe, {background, marker}, environment, folder_ + "/probe.log"))
        return false;
    // Polls the probe's log until some line starts with "ready ", giving up after 20 s.
    return e2e::waitUntil([&] { return !probeLines("ready ").empty(); }, 20s);
}

std::string GnomeSession::probeOutput() const
{
    return e2e::readText(folder_ + "/probe.log");
}

// rfind(prefix, 0) == 0 is a prefix test, so an empty prefix matches every line; the whole log is
// read again on each call.
std::vector<std::string> GnomeSession::probeLines(const std::string& prefix) const
{
    std::vector<std::string> lines;
    std::istringstream in(probeOutput());
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

e2e::RgbImage probePicture(int width, int height, const e2e::Rgb& background, const e2e::Rgb& marker)
{
    e2e::RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Marker columns run from width/4 up to width/2 exclusive, e.g. 320 to 639 on a
            // 1280-wide screen, matching the probe's painted rectangle.
            const bool inMarker = x >= width / 4 && x < width / 2 && y >= height / 4 && y < height / 2;
            const e2e::Rgb& c = inMarker ? marker : background;
            // Pixels are row-major with three bytes each, red first.
            std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return image;
}

std::string hexOf(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        // High nibble first: the UTF-8 bytes C3 A9 become "c3a9". Iterating as unsigned char keeps
        // bytes above 0x7F from giving negative indices.
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

} // namespace hvtest
