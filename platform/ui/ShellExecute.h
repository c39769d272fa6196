// Opening a document or address with the desktop's default handler ("open").
#pragma once

#include "platform/ui/WindowMessages.h"

#include <functional>
#include <string>

namespace plat {

inline constexpr INT_PTR SE_ERR_NOASSOC = 31;

// verb "open" (or null) with file an address or a path; parameters and directory are not
// used. Returns a value above 32 on success, SE_ERR_NOASSOC when nothing could open it.
INT_PTR ShellExecuteW(HWND hwnd, const char* verb, const char* file, const char* parameters, const char* directory,
                      int showCommand);

// Tests: the hook receives what would be opened and returns whether it was; an empty hook
// restores the desktop's handler.
using ShellExecuteHook = std::function<bool(const std::string& verb, const std::string& file)>;
void SetShellExecuteHook(ShellExecuteHook hook);

} // namespace plat
