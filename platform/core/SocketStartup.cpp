/*
 * Sets SIGPIPE to be ignored for the whole process; the result is whether sigaction succeeded.
 */
#include "platform/core/SocketStartup.h"

#include <csignal>

namespace plat {

BOOL AfxSocketInit()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGPIPE, &action, nullptr) == 0 ? TRUE : FALSE;
}

} // namespace plat
