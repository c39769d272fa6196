// The calling thread's last error code, as the kernel calls leave it.
#pragma once

#include "platform/core/Types.h"

namespace plat {

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;

DWORD GetLastError();
void SetLastError(DWORD code);

} // namespace plat
