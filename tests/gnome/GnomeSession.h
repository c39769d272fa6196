// A headless GNOME Wayland session of a test's own (scripts/gnome-session.sh), and the probe
// client on it: a full-screen window of a background colour with a marker of a second colour
// that writes what it receives, one event a line, to a log.
#pragma once

#include "tests/e2e/E2eSupport.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hvtest {

class GnomeSession {
public:
    explicit GnomeSession(const std::string& size = "1280x720");
    ~GnomeSession();
    GnomeSession(const GnomeSession&) = delete;
    GnomeSession& operator=(const GnomeSession&) = delete;

    bool started() const { return !environment_.empty(); }
    // XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS and WAYLAND_DISPLAY of the session.
    const std::map<std::string, std::string>& environment() const { return environment_; }
    std::string variable(const std::string& name) const;
    // Sets the session's variables in this process (PipeWire finds its daemon through them).
    void enter() const;
    // Ends one of the session's processes at once, as a crash would: "compositor" or "pipewire".
    void kill(const std::string& which);

    // The probe, full screen, in these colours (RRGGBB); false when it did not report its
    // window shown within 20 s.
    bool startProbe(const std::string& background, const std::string& marker);
    std::string probeOutput() const;
    // The probe's lines that start with prefix, in order.
    std::vector<std::string> probeLines(const std::string& prefix) const;

private:
    std::string state_;
    std::string folder_;
    std::map<std::string, std::string> environment_;
    std::map<std::string, std::string> fields_;
    std::unique_ptr<e2e::Process> probe_;
};

// What the probe shows on a width x height screen, as the session's screen would.
e2e::RgbImage probePicture(int width, int height, const e2e::Rgb& background, const e2e::Rgb& marker);

// Text as the probe writes it: the UTF-8 bytes in lower-case hexadecimal.
std::string hexOf(const std::string& text);

} // namespace hvtest
