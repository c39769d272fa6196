// The debug console and console-control events. The console is the terminal (or whatever
// the standard output was pointed at) that the program was started from; outside debug
// mode the standard streams go to the null device.
#pragma once

#include "platform/core/Types.h"

#include <cstdio>

namespace plat {

// Opens the console: the standard streams stay where the process found them, and the
// standard output becomes line-buffered so that trace lines show at once. TRUE.
BOOL AllocConsole();
// Closes the console: from now on the standard output and input are the null device, and
// console-control events take their default action again. TRUE.
BOOL FreeConsole();

// Reopens a standard stream: "CONOUT$" and "CONIN$" name the console (the stream stays on
// it); "/dev/nul" and "NUL" name the null device; anything else is a file. 0 on success,
// else an errno value (the stream is then left as it was). *result receives the stream.
int freopen_s(std::FILE** result, const char* name, const char* mode, std::FILE* stream);

// Console-control events, from the signals that stand for them: SIGINT (Ctrl+C),
// SIGQUIT (Ctrl+\, the break key) and SIGTERM (the system shutting the program down).
inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

// Adds or removes a handler. Handlers run on a console-control thread of their own, the
// last added first, until one returns TRUE; when none does, the signal takes its default
// action (the process ends). While at least one handler is registered, the three signals
// no longer end the process by themselves.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

} // namespace plat
