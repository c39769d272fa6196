// The program behind a process: its main module's file name and full path, read through a
// process handle as the process-status functions give them.
#pragma once

#include "platform/core/Types.h"

namespace plat::desk {

inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_VM_READ = 0x0010;

// An open process. Made by OpenProcess, given back with CloseHandle.
struct ProcessObject;
using HPROCESS = ProcessObject*;
// A module of an open process; the first one EnumProcessModules reports is the program.
struct ModuleObject;
using HMODULE = ModuleObject*;

// nullptr when there is no such process or we may not read it (another user's process).
HPROCESS OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
BOOL CloseHandle(HPROCESS process);
// Fills up to byteCount / sizeof(HMODULE) handles and the bytes all of them need.
BOOL EnumProcessModules(HPROCESS process, HMODULE* modules, DWORD byteCount, DWORD* bytesNeeded);
// The module's file name or full path: at most size - 1 UTF-16 units and a NUL into buffer;
// returns the units copied, 0 on failure.
DWORD GetModuleBaseNameW(HPROCESS process, HMODULE module, char16_t* buffer, DWORD size);
DWORD GetModuleFileNameExW(HPROCESS process, HMODULE module, char16_t* buffer, DWORD size);
// This process as the shared desktop sees it.
DWORD GetCurrentProcessId();

} // namespace plat::desk
