/*
 * Helpers for end-to-end tests that drive real programs on an X display. Screen pixels come from
 * XDisplay::grab as an RgbImage, which the measuring functions (error against a source image,
 * colour boxes, dark or coloured pixel counts) and ViewerLayout read; the functions that take an
 * area clip it to the image first. XDisplay also reads window lists, titles, geometry and frame
 * extents through XCB, caching atoms by name. Process spawns a program with an edited environment
 * and a log file, and runOn/xdotool run shell commands under a given DISPLAY. ViewerLayout::find
 * must succeed before picture and selectedRow are used, because they read the rectangles it fills
 * in.
 */
#include "tests/e2e/E2eSupport.h"

#include <QImage>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

// The process environment, copied by Process::start.
extern char** environ;

namespace e2e {

namespace {

// XCB replies are allocated with malloc and must be freed by the caller, so Reply frees them with
// std::free.
template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Each embedded single quote becomes '\'' (close the quote, an escaped quote, reopen), so it's
// turns into 'it'\''s'.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Only blue and red are compared; for example (40, 120, 200) passes and (120, 120, 200) does not.
bool bluish(const Rgb& p)
{
    return p.b > 150 && p.b > p.r + 60;
}

} // namespace

std::string describe(const Rect& rect)
{
    std::ostringstream text;
    // Prints in X geometry form, for example 100x50+10+20.
    text << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
    return text.str();
}

Rgb RgbImage::at(int x, int y) const
{
    // Three bytes per pixel, row after row; x and y must lie inside the image.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Clips the area to the image first; for a 10x10 image the area {-2, -2, 5, 5} yields the 3x3
// block at (0, 0). An area outside the image gives an empty image.
RgbImage RgbImage::crop(const Rect& area) const
{
    const int left = std::max(area.x, 0), top = std::max(area.y, 0);
    const int right = std::min(area.right(), width), bottom = std::min(area.bottom(), height);
    RgbImage part;
    if (right <= left || bottom <= top)
        return part;
    part.width = right - left;
    part.height = bottom - top;
    part.rgb.resize(static_cast<std::size_t>(part.width) * part.height * 3);
    for (int y = 0; y < part.height; ++y)
        std::memcpy(&part.rgb[static_cast<std::size_t>(y) * part.width * 3],
                    &rgb[(static_cast<std::size_t>(y + top) * width + left) * 3], static_cast<std::size_t>(part.width) * 3);
    return part;
}

bool RgbImage::save(const std::string& pngPath) const
{
    if (empty())
        return false;
    // QImage uses the rgb buffer in place, with rows of width * 3 bytes.
    QImage image(rgb.data(), width, height, width * 3, QImage::Format_RGB888);
    return image.save(QString::fromStdString(pngPath), "PNG");
}

// Returns the mean absolute difference per shown pixel for the worst of the three channels, and
// 255 when either image is empty. Each shown pixel is compared with the mean of the source box
// that maps onto it.
double meanAbsoluteError(const RgbImage& shown, const RgbImage& source)
{
    if (shown.empty() || source.empty())
        return 255;
    // Shown pixel (i, j) against the mean of the source's box [i * sw / w, (i + 1) * sw / w).
    std::vector<int> columnStart(shown.width + 1), rowStart(shown.height + 1);
    for (int i = 0; i <= shown.width; ++i)
        columnStart[i] = static_cast<int>(static_cast<long long>(i) * source.width / shown.width);
    for (int j = 0; j <= shown.height; ++j)
        rowStart[j] = static_cast<int>(static_cast<long long>(j) * source.height / shown.height);
    double error[3] = {0, 0, 0};
    for (int j = 0; j < shown.height; ++j) {
        // When the source is smaller than the shown image, some boxes would be empty; they are
        // widened to one source pixel.
        const int y0 = rowStart[j], y1 = std::max(rowStart[j + 1], y0 + 1);
        for (int i = 0; i < shown.width; ++i) {
            const int x0 = columnStart[i], x1 = std::max(columnStart[i + 1], x0 + 1);
            long long sum[3] = {0, 0, 0};
            for (int y = y0; y < y1 && y < source.height; ++y)
                for (int x = x0; x < x1 && x < source.width; ++x) {
                    const std::uint8_t* p = &source.rgb[(static_cast<std::size_t>(y) * source.width + x) * 3];
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            // Since i < shown.width keeps x0 below source.width (and likewise y0), count is at
            // least 1.
            const double count = static_cast<double>(std::min(y1, source.height) - y0) * (std::min(x1, source.width) - x0);
            const std::uint8_t* s = &shown.rgb[(static_cast<std::size_t>(j) * shown.width + i) * 3];
            for (int c = 0; c < 3; ++c)
                error[c] += std::abs(sum[c] / count - s[c]);
        }
    }
    const double pixels = static_cast<double>(shown.width) * shown.height;
    // Each channel's total is kept apart, and only the largest is divided by the pixel count.
    return std::max({error[0], error[1], error[2]}) / pixels;
}

Rect boxOfColour(const RgbImage& image, const Rgb& colour, const Rect& area)
{
    // The bounds start inverted, so the first match sets all four, and right < left afterwards
    // means nothing matched.
    int left = area.right(), top = area.bottom(), right = area.x - 1, bottom = area.y - 1;
    for (int y = std::max(area.y, 0); y < std::min(area.bottom(), image.height); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.right(), image.width); ++x)
            if (image.at(x, y) == colour) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < left)
        return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

int darkPixels(const RgbImage& image, const Rect& area)
{
    int count = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.bottom(), image.height); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.right(), image.width); ++x) {
            const Rgb p = image.at(x, y);
            // Dark means a channel mean below 110, that is, a sum under 330.
            if (p.r + p.g + p.b < 3 * 110)
                ++count;
        }
    return count;
}

double shareOfColour(const RgbImage& image, const Rgb& colour, const Rect& area)
{
    int count = 0, all = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.bottom(), image.height); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.right(), image.width); ++x) {
            ++all;
            count += image.at(x, y) == colour;
        }
    // An area that clips to nothing gives 0 rather than dividing by zero.
    return all ? static_cast<double>(count) / all : 0;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // done is checked before the deadline, so even a zero timeout checks once; the wait can
        // overrun by up to one 100 ms sleep.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// ---- XDisplay ----

XDisplay::XDisplay(const std::string& name) : name_(name)
{
    // Filled by xcb_connect with the screen named in the display string.
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name.c_str(), &screenNumber);
    if (xcb_connection_has_error(c)) {
        // xcb_connect returns a connection object even on error, and that object still has to be
        // disconnected.
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    // Only a 24-bit root is accepted, because grab reads 4 bytes per pixel as B, G, R. On any
    // failure connection_ stays unset, which grab reports as an empty image.
    if (!it.rem || it.data->root_depth != 24) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    root_ = it.data->root;
    width_ = it.data->width_in_pixels;
    height_ = it.data->height_in_pixels;
}

XDisplay::~XDisplay()
{
    if (connection_)
        xcb_disconnect(connection_);
}

xcb_atom_t XDisplay::atom(const char* name)
{
    const auto known = atoms_.find(name);
    if (known != atoms_.end())
        return known->second;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    // A failed lookup is cached as XCB_ATOM_NONE too, so the same name is never asked for again.
    // only_if_exists is 0, so the server creates atoms it does not know.
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    atoms_[name] = value;
    return value;
}

std::vector<std::uint32_t> XDisplay::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    std::vector<std::uint32_t> values;
    // Reads up to 4096 values; the length is given in 32-bit units.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), nullptr));
    // Only 32-bit properties are read; any other format, or no reply, gives an empty list.
    if (!reply || reply->format != 32)
        return values;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, hence the division by 4.
    values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    return values;
}

RgbImage XDisplay::grab(const Rect& wanted)
{
    RgbImage image;
    if (!connection_)
        return image;
    const int left = std::max(wanted.x, 0), top = std::max(wanted.y, 0);
    const int right = std::min(wanted.right(), width_), bottom = std::min(wanted.bottom(), height_);
    if (right <= left || bottom <= top)
        return image;
    image.width = right - left;
    image.height = bottom - top;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    // In bands, so that no single reply exceeds what the server sends at once.
    const int band = std::max(1, (1 << 20) / image.width);
    for (int y = 0; y < image.height; y += band) {
        const int rows = std::min(band, image.height - y);
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(left),
                          static_cast<std::int16_t>(top + y), static_cast<std::uint16_t>(image.width),
                          static_cast<std::uint16_t>(rows), ~0u),
            nullptr));
        // One short or missing band makes the whole grab fail with an empty image.
        if (!reply || xcb_get_image_data_length(reply.get()) < image.width * rows * 4)
            return RgbImage{};
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        // The row stride comes from the reply's length, because the server may pad rows beyond
        // width * 4 bytes.
        const int stride = xcb_get_image_data_length(reply.get()) / rows;
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t* p = data + static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(x) * 4;
                std::uint8_t* q = &image.rgb[(static_cast<std::size_t>(y + r) * image.width + x) * 3];
                q[0] = p[2];   // the pixels are B, G, R, unused
                q[1] = p[1];
                q[2] = p[0];
            }
    }
    return image;
}

std::vector<xcb_window_t> XDisplay::stackingTopFirst()
{
    // The EWMH stacking list runs from bottom to top, so reversing it puts the topmost window
    // first.
    std::vector<std::uint32_t> list = cardinals(root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    std::reverse(list.begin(), list.end());
    return std::vector<xcb_window_t>(list.begin(), list.end());
}

std::vector<xcb_window_t> XDisplay::windowsOfProcess(pid_t pid)
{
    std::vector<xcb_window_t> windows;
    for (std::uint32_t window : cardinals(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        // Windows without a _NET_WM_PID are skipped.
        const std::vector<std::uint32_t> owner = cardinals(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (!owner.empty() && static_cast<pid_t>(owner[0]) == pid)
            windows.push_back(window);
    }
    return windows;
}

std::string XDisplay::title(xcb_window_t window)
{
    // _NET_WM_NAME comes first, then the older WM_NAME; the first non-empty 8-bit value wins, and
    // an empty string means neither had one.
    for (const xcb_atom_t property : {atom("_NET_WM_NAME"), static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr));
        if (reply && reply->format == 8 && xcb_get_property_value_length(reply.get()) > 0)
            return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }
    return {};
}

bool XDisplay::viewable(xcb_window_t window)
{
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
    // Viewable means the window is mapped and so are all its ancestors.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<Rect> XDisplay::clientRect(xcb_window_t window)
{
    // The geometry gives the size, and the translation gives where the window's origin sits on the
    // root; both must succeed.
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!geometry || !place)
        return std::nullopt;
    return Rect{place->dst_x, place->dst_y, geometry->width, geometry->height};
}

std::optional<Rect> XDisplay::frameRect(xcb_window_t window)
{
    std::optional<Rect> client = clientRect(window);
    if (!client)
        return std::nullopt;
    const std::vector<std::uint32_t> e = cardinals(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    // Without four extents the client rectangle is returned as it is.
    if (e.size() < 4)
        return client;
    // left, right, top, bottom
    return Rect{client->x - static_cast<int>(e[0]), client->y - static_cast<int>(e[2]),
                client->width + static_cast<int>(e[0] + e[1]), client->height + static_cast<int>(e[2] + e[3])};
}

std::vector<int> XDisplay::modifierKeysDown()
{
    std::vector<int> down;
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
    Reply<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr));
    if (!map || !keys)
        return {-1};
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int count = xcb_get_modifier_mapping_keycodes_length(map.get());
    for (int i = 0; i < count; ++i) {
        const int code = codes[i];
        // Keycode 0 fills unused slots in the modifier map. A key is down when bit code % 8 of
        // byte code / 8 in the keymap is set, and each keycode is listed only once.
        if (code != 0 && (keys->keys[code / 8] >> (code % 8) & 1) &&
            std::find(down.begin(), down.end(), code) == down.end())
            down.push_back(code);
    }
    return down;
}

xcb_window_t XDisplay::selectionOwner(const char* selection)
{
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom(selection)), nullptr));
    // XCB_NONE when no reply arrived, as well as when nobody owns the selection.
    return reply ? reply->owner : XCB_NONE;
}

// ---- commands and processes ----

std::string runOn(const std::string& display, const std::string& command, int* status)
{
    // Only the display is quoted; command is passed as shell text. Standard error is discarded.
    const std::string line = "DISPLAY=" + shellQuote(display) + " " + command + " 2>/dev/null";
    std::string output;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int result = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

bool xdotool(const std::string& display, const std::string& arguments)
{
    int status = -1;
    runOn(display, "xdotool " + arguments, &status);
    return status == 0;
}

bool Process::start(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, const std::string& logPath)
{
    // Any process this object still runs is stopped first.
    stop();
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string variable(*e);
        const std::string name = variable.substr(0, variable.find('='));
        // Inherited variables are kept unless environment names them. {DISPLAY: ":5", FOO: ""}
        // replaces DISPLAY and drops FOO.
        if (!environment.count(name))
            variables.push_back(variable);
    }
    for (const auto& [name, value] : environment)
        if (!value.empty())   // an empty value takes the variable out
            variables.push_back(name + "=" + value);
    // envp and argv point into the strings of variables and argvText, which must not change until
    // the spawn is done.
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads from /dev/null; output is appended to the log, and standard error goes
    // to the same file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A process group of its own, so that a terminal's Ctrl+C meant for the tests stays there.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // posix_spawn does not search PATH, so program has to be a path.
    const int result = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        pid_ = -1;
    // A new start forgets the exit status of the previous run.
    status_ = -1;
    return pid_ > 0;
}

bool Process::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // Reaps the child without blocking once it has ended; the exit code is kept, with -1 for a
    // signal death or a waitpid error. After that pid_ is -1, so later calls return false and
    // leave status_ alone.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0)
        return true;
    status_ = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
}

int Process::stop(std::chrono::milliseconds timeout)
{
    // If the process has already ended, this only returns its status.
    if (!running())
        return status_;
    ::kill(pid_, SIGTERM);
    // SIGTERM gets the timeout to work; after that SIGKILL, and the child is reaped so it does not
    // linger as a zombie, with -1 as the status.
    if (!waitUntil([&] { return !running(); }, timeout)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        status_ = -1;
    }
    return status_;
}

ProgramCopies::~ProgramCopies()
{
    if (folder_.empty())
        return;
    std::error_code ignored;
    // The whole copied tree goes, and errors are ignored.
    std::filesystem::remove_all(folder_, ignored);
}

bool ProgramCopies::make(const std::string& name, const std::string& hostProgram, const std::string& viewerProgram)
{
    namespace fs = std::filesystem;
    // The folder name includes this process id, and anything left under that name is removed
    // first.
    folder_ = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::error_code error;
    fs::remove_all(folder_, error);
    for (const char* sub : {"host", "viewer", "runtime"})
        if (!fs::create_directories(folder_ / sub, error))
            return false;
    ::chmod(runtime().c_str(), 0700);
    return fs::copy_file(hostProgram, host(), error) && fs::copy_file(viewerProgram, viewer(), error);
}

bool sanitizerSpoke(const std::string& logText)
{
    return logText.find("runtime error:") != std::string::npos || logText.find("Sanitizer") != std::string::npos;
}

// Binding to port 0 lets the kernel pick a free port, which is read back and returned after the
// socket closes; 0 means socket, bind or getsockname failed.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::vector<TcpSocket> tcpSockets()
{
    std::vector<TcpSocket> sockets;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Only IPv4 sockets are listed. Each row is slot, local address, remote address and state; the
    // local field is a hexadecimal address and port joined by a colon.
    std::getline(table, line);   // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = local.find(':');
        if (colon == std::string::npos)
            continue;
        in_addr address{};
        // The hexadecimal value goes straight into s_addr, and inet_ntoa renders it in dotted
        // form.
        address.s_addr = static_cast<in_addr_t>(std::stoul(local.substr(0, colon), nullptr, 16));
        sockets.push_back(TcpSocket{inet_ntoa(address), std::stoi(local.substr(colon + 1), nullptr, 16), state});
    }
    return sockets;
}

bool listeningOn(int port)
{
    const std::vector<TcpSocket> sockets = tcpSockets();
    // 0A is the kernel's listen state in /proc/net/tcp.
    return std::any_of(sockets.begin(), sockets.end(), [&](const TcpSocket& s) { return s.port == port && s.state == "0A"; });
}

std::string readText(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string sessionDisplay(const char* variable, const char* stateFile)
{
    // A non-empty environment variable wins; otherwise the first DISPLAY= line of the state file,
    // and an empty string if there is neither.
    if (const char* given = std::getenv(variable); given && *given)
        return given;
    std::ifstream in(stateFile);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("DISPLAY=", 0) == 0)
            return line.substr(8);
    return {};
}

// ---- the viewer's layout ----

std::optional<ViewerLayout> ViewerLayout::find(const RgbImage& window)
{
    // The search covers the whole window; the box must be about as wide as the state label to
    // count.
    const Rect green = boxOfColour(window, kGreen, Rect{0, 0, window.width, window.height});
    // The state label alone: wider than high, about 6 : 1.
    if (green.empty() || green.width < 3 * green.height || green.width > 10 * green.height)
        return std::nullopt;
    // Layout positions are given on a design where the label sits at (36, 6) and measures 66 x 11.
    // place maps them through the label's measured scale, rounding. With a 132 x 22 label, sx = sy
    // = 2 and fps becomes {green.x, green.y + 24, 132, 24}.
    const double sx = green.width / 66.0, sy = green.height / 11.0;
    const auto place = [&](double left, double top, double width, double height) {
        return Rect{green.x + static_cast<int>((left - 36) * sx + 0.5), green.y + static_cast<int>((top - 6) * sy + 0.5),
                    static_cast<int>(width * sx + 0.5), static_cast<int>(height * sy + 0.5)};
    };
    ViewerLayout layout;
    layout.state = green;
    layout.fps = place(36, 18, 66, 12);
    layout.toggle = place(2, 3, 29, 24);
    layout.list = place(105, 2, 204, 60);
    // Only the y of design row 65 is used: where the controller strip ends.
    layout.controllerBottom = place(0, 65, 0, 0).y;
    return layout;
}

// Finds the picture inside the panel below the controller, assuming the picture is a single block
// of non-panel pixels. An empty Rect means no panel was found or the picture was thinner than 4
// pixels.
Rect ViewerLayout::picture(const RgbImage& window) const
{
    // The panel around the view: the panel-coloured pixels below the controller.
    const Rect below{0, controllerBottom, window.width, window.height - controllerBottom};
    const Rect panel = boxOfColour(window, kPanel, below);
    if (panel.empty())
        return Rect{};
    // Down the panel's middle column: the panel, then the picture, then the panel again.
    const int middle = panel.x + panel.width / 2;
    int top = panel.y;
    // The scan goes down the middle column: skip panel pixels to the picture's top edge, then skip
    // non-panel pixels to its bottom edge.
    while (top < panel.bottom() && window.at(middle, top) == kPanel)
        ++top;
    int bottom = top;
    while (bottom < panel.bottom() && !(window.at(middle, bottom) == kPanel))
        ++bottom;
    if (bottom - top < 4)
        return Rect{};
    // Across its middle row the same way.
    const int row = (top + bottom) / 2;
    int left = panel.x;
    // The same scan across the picture's middle row finds its left and right edges.
    while (left < panel.right() && window.at(left, row) == kPanel)
        ++left;
    int right = left;
    while (right < panel.right() && !(window.at(right, row) == kPanel))
        ++right;
    if (right - left < 4)
        return Rect{};
    return Rect{left, top, right - left, bottom - top};
}

// The highlighted row is the bounding box of every list row where more than half of the list's
// width is bluish, running from the first to the last bluish pixel found. An empty Rect means no
// row qualified.
Rect ViewerLayout::selectedRow(const RgbImage& window) const
{
    int top = list.bottom(), bottom = list.y - 1, left = list.right(), right = list.x - 1;
    for (int y = std::max(list.y, 0); y < std::min(list.bottom(), window.height); ++y) {
        int count = 0, first = -1, last = -1;
        for (int x = std::max(list.x, 0); x < std::min(list.right(), window.width); ++x)
            if (bluish(window.at(x, y))) {
                ++count;
                last = x;
                if (first < 0)
                    first = x;
            }
        // A highlighted row is blue across most of the list's width.
        if (count > list.width / 2) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, first);
            right = std::max(right, last);
        }
    }
    if (bottom < top)
        return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

} // namespace e2e
