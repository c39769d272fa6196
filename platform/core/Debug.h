// Debug output: formatted trace lines on the standard output. Start-up decides where the
// standard output goes (the terminal in debug mode, the null device otherwise).
#pragma once

namespace plat {

// printf-style; the line is flushed at once so that it is not lost if the process dies.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace plat
