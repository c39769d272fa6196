// What the end-to-end tests need around the two real programs: the virtual displays (read
// with XCB, driven with xdotool), pictures grabbed from them and compared, the programs run
// as processes of their own, and the places of the viewer's controls found in its pixels.
#pragma once

#include <xcb/xcb.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
};

std::string describe(const Rect& rect);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Pixels as bytes R, G, B, row after row.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return width <= 0 || height <= 0; }
    Rgb at(int x, int y) const;
    RgbImage crop(const Rect& area) const;   // clipped to the image
    bool save(const std::string& pngPath) const;
};

// The largest per-channel mean of |shown - source|, with source averaged over boxes down to
// shown's size (the way a picture is shrunk for a view). 255 when either has no pixels.
double meanAbsoluteError(const RgbImage& shown, const RgbImage& source);

// The bounding box of the pixels of exactly this colour in area (empty when there are none).
Rect boxOfColour(const RgbImage& image, const Rgb& colour, const Rect& area);
// Pixels in area darker than a label's background: the label's text.
int darkPixels(const RgbImage& image, const Rect& area);
// The share (0..1) of the pixels in area that have exactly this colour.
double shareOfColour(const RgbImage& image, const Rgb& colour, const Rect& area);

// Waits until done() holds, checking every 100 ms; false after timeout.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A connection to an X display, for looking at it (never for driving it).
class XDisplay {
public:
    explicit XDisplay(const std::string& name);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool opened() const { return connection_ != nullptr; }
    const std::string& name() const { return name_; }
    Rect screen() const { return Rect{0, 0, width_, height_}; }

    RgbImage grab(const Rect& area);   // clipped to the screen; empty on failure
    RgbImage grabScreen() { return grab(screen()); }

    // Managed windows, topmost first.
    std::vector<xcb_window_t> stackingTopFirst();
    std::vector<xcb_window_t> windowsOfProcess(pid_t pid);   // managed windows with that _NET_WM_PID
    std::string title(xcb_window_t window);
    bool viewable(xcb_window_t window);
    // The window's own area on the screen, and that area with the frame the window manager
    // drew around it.
    std::optional<Rect> clientRect(xcb_window_t window);
    std::optional<Rect> frameRect(xcb_window_t window);
    // The keys of the modifier map that are down now (their key codes).
    std::vector<int> modifierKeysDown();
    // The window that owns the selection ("CLIPBOARD", "PRIMARY"); XCB_NONE when none does.
    xcb_window_t selectionOwner(const char* selection);

private:
    xcb_atom_t atom(const char* name);
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

    std::string name_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::map<std::string, xcb_atom_t> atoms_;
};

// Runs a shell command with DISPLAY set; its standard output, and its status in *status.
std::string runOn(const std::string& display, const std::string& command, int* status = nullptr);
// xdotool on that display (status 0 expected).
bool xdotool(const std::string& display, const std::string& arguments);

// A program run as a process of its own, with some variables of the environment replaced,
// its standard output and error going to a log file.
class Process {
public:
    Process() = default;
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, const std::string& logPath);
    bool running();
    // SIGTERM, then SIGKILL if it has not ended after timeout; the exit status (-1 if killed).
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A folder of a test's own with copies of the two programs, host/Hostara and
// viewer/Vistelle, each keeping its INI file beside it, and runtime/ (mode 0700) for the host's
// single-instance lock: neither the built programs' settings nor another host on this machine
// are touched. Made afresh by make; removed with the object.
class ProgramCopies {
public:
    ProgramCopies() = default;
    ~ProgramCopies();
    ProgramCopies(const ProgramCopies&) = delete;
    ProgramCopies& operator=(const ProgramCopies&) = delete;
    // false when the folder or a copy could not be made.
    bool make(const std::string& name, const std::string& hostProgram, const std::string& viewerProgram);
    const std::filesystem::path& folder() const { return folder_; }
    std::string host() const { return (folder_ / "host" / "Hostara").string(); }
    std::string viewer() const { return (folder_ / "viewer" / "Vistelle").string(); }
    std::string runtime() const { return (folder_ / "runtime").string(); }

private:
    std::filesystem::path folder_;
};

// Whether a program built with the sanitizers reported something in its log text.
bool sanitizerSpoke(const std::string& logText);

// A loopback TCP port nobody listens on now.
int freeLoopbackPort();
// A socket of the kernel's IPv4 TCP table (/proc/net/tcp): its local address (dotted), its
// local port, and its state as the table writes it ("0A" listening, "01" established, "08"
// closed by the peer only).
struct TcpSocket {
    std::string address;
    int port = 0;
    std::string state;
};
std::vector<TcpSocket> tcpSockets();

// Whether a socket listens on the loopback port (from the kernel's table).
bool listeningOn(int port);
std::string readText(const std::string& path);
// The display ":N" of a virtual display started by scripts/xsession.sh: the environment's
// variable when it is set, else the DISPLAY its state file names; "" when neither does.
std::string sessionDisplay(const char* variable, const char* stateFile);

// The viewer's fixed colours: its panel and the view's background, the green of a state
// label that reads "ONLINE" (and of the frame-rate field while the view has the keyboard),
// and the white of the other value labels.
inline constexpr Rgb kPanel{0x64, 0x64, 0x64};
inline constexpr Rgb kGreen{0x00, 0xFF, 0x00};
inline constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};

// The places of the viewer's controls, in the coordinates of a picture of its window. They
// are found from the state label while it is green (it is then the only green area), and
// the rest follows from the controller's layout in dialog units: the state label at (36, 6)
// is 66 x 11 of them, the frame-rate label (36, 18) 66 x 12, the connect toggle (2, 3)
// 29 x 24, the window list (105, 2) 204 x 60, the whole controller 310 x 65.
struct ViewerLayout {
    Rect state;
    Rect fps;
    Rect toggle;
    Rect list;
    int controllerBottom = 0;

    static std::optional<ViewerLayout> find(const RgbImage& window);
    // The picture in the view: the area below the controller that is not the panel's colour,
    // anchored at the view's top-left corner. Empty when the view shows no picture.
    Rect picture(const RgbImage& window) const;
    // The highlighted (selected) row of the window list; empty when none is.
    Rect selectedRow(const RgbImage& window) const;
};

} // namespace e2e
