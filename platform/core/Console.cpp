// Console-control signals are caught by a handler that only writes the signal number into
// a pipe (all a signal handler may safely do); the console-control thread reads the pipe
// and calls the registered handlers in order.
#include "platform/core/Console.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr int kConsoleSignals[] = {SIGINT, SIGQUIT, SIGTERM};

struct ControlState {
    std::mutex lock;
    std::vector<PHANDLER_ROUTINE> handlers;   // last added last; called from the back
    bool threadStarted = false;
    bool signalsCaught = false;
};

ControlState& state()
{
    static ControlState instance;
    return instance;
}

int eventPipe[2] = {-1, -1};

DWORD eventForSignal(int signal)
{
    switch (signal) {
    case SIGINT: return CTRL_C_EVENT;
    case SIGQUIT: return CTRL_BREAK_EVENT;
    default: return CTRL_SHUTDOWN_EVENT;
    }
}

void onConsoleSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(eventPipe[1], &byte, 1);
    errno = saved;
}

void setDisposition(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kConsoleSignals)
        ::sigaction(signal, &action, nullptr);
}

// Calls the handlers, newest first, until one takes the event. FALSE when none did.
bool dispatch(DWORD event)
{
    std::vector<PHANDLER_ROUTINE> handlers;
    {
        std::lock_guard<std::mutex> guard(state().lock);
        handlers = state().handlers;
    }
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
        if ((*it)(event))
            return true;
    return false;
}

void controlThread()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(eventPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        if (!dispatch(eventForSignal(byte))) {
            // Nobody took it: the signal's own action, as if no handler had been there.
            ::signal(byte, SIG_DFL);
            ::raise(byte);
        }
    }
}

bool startControlThread()
{
    if (::pipe2(eventPipe, O_CLOEXEC) != 0)
        return false;
    ::fcntl(eventPipe[1], F_SETFL, O_NONBLOCK);
    std::thread(controlThread).detach();
    return true;
}

int openFlagsFor(const char* mode)
{
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r': return update ? O_RDWR : O_RDONLY;
    case 'w': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return -1;
    }
}

// Points the stream's descriptor at path. The stream object stays the same, so nothing that
// holds it (or writes to its descriptor directly) is left behind; on failure it is untouched.
int redirectStream(std::FILE* stream, const char* path, const char* mode)
{
    const int flags = openFlagsFor(mode);
    if (flags < 0)
        return EINVAL;
    const int fd = ::open(path, flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    std::fflush(stream);
    const int target = ::fileno(stream);
    const int result = target >= 0 && ::dup2(fd, target) >= 0 ? 0 : (errno ? errno : EBADF);
    ::close(fd);
    std::clearerr(stream);
    return result;
}

void reopenOnNull(std::FILE* stream, const char* mode)
{
    redirectStream(stream, "/dev/null", mode);
}

} // namespace

BOOL AllocConsole()
{
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    return TRUE;
}

BOOL FreeConsole()
{
    reopenOnNull(stdout, "w");
    reopenOnNull(stdin, "r");
    std::lock_guard<std::mutex> guard(state().lock);
    state().handlers.clear();
    if (state().signalsCaught) {
        setDisposition(SIG_DFL);
        state().signalsCaught = false;
    }
    return TRUE;
}

int freopen_s(std::FILE** result, const char* name, const char* mode, std::FILE* stream)
{
    if (result)
        *result = nullptr;
    if (!name || !mode || !stream)
        return EINVAL;
    if (std::strcmp(name, "CONOUT$") == 0 || std::strcmp(name, "CONIN$") == 0) {
        if (result)
            *result = stream;
        return 0;
    }
    const bool nullDevice = std::strcmp(name, "/dev/nul") == 0 || strcasecmp(name, "NUL") == 0;
    const int error = redirectStream(stream, nullDevice ? "/dev/null" : name, mode);
    if (error == 0 && result)
        *result = stream;
    return error;
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    if (!handler)
        return FALSE;
    std::lock_guard<std::mutex> guard(state().lock);
    ControlState& s = state();
    if (!add) {
        const auto it = std::find(s.handlers.rbegin(), s.handlers.rend(), handler);
        if (it == s.handlers.rend())
            return FALSE;
        s.handlers.erase(std::next(it).base());
        if (s.handlers.empty() && s.signalsCaught) {
            setDisposition(SIG_DFL);
            s.signalsCaught = false;
        }
        return TRUE;
    }
    if (!s.threadStarted) {
        if (!startControlThread())
            return FALSE;
        s.threadStarted = true;
    }
    s.handlers.push_back(handler);
    if (!s.signalsCaught) {
        setDisposition(onConsoleSignal);
        s.signalsCaught = true;
    }
    return TRUE;
}

} // namespace plat
