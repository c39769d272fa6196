#include "platform/desktop/ProcessModules.h"

#include "platform/desktop/DesktopBackend.h"

#include <algorithm>

namespace plat::desk {

// An open process keeps what was read when it was opened; its one module is the program.
struct ModuleObject {
    std::u16string name;
    std::u16string path;
};

struct ProcessObject {
    DWORD processId = 0;
    ModuleObject program;
};

namespace {

DWORD copyText(const std::u16string& text, char16_t* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    const std::size_t units = std::min<std::size_t>(text.size(), size - 1);
    std::copy_n(text.data(), units, buffer);
    buffer[units] = u'\0';
    return static_cast<DWORD>(units);
}

} // namespace

HPROCESS OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    ProcessModule module;
    if (processId == 0 || !desktop().processModule(processId, module))
        return nullptr;
    return new ProcessObject{processId, ModuleObject{std::move(module.name), std::move(module.path)}};
}

BOOL CloseHandle(HPROCESS process)
{
    if (!process)
        return FALSE;
    delete process;
    return TRUE;
}

BOOL EnumProcessModules(HPROCESS process, HMODULE* modules, DWORD byteCount, DWORD* bytesNeeded)
{
    if (!process)
        return FALSE;
    if (bytesNeeded)
        *bytesNeeded = sizeof(HMODULE);
    if (modules && byteCount >= sizeof(HMODULE))
        modules[0] = &process->program;
    return TRUE;
}

DWORD GetModuleBaseNameW(HPROCESS process, HMODULE module, char16_t* buffer, DWORD size)
{
    if (!process || (module && module != &process->program))
        return 0;
    return copyText(process->program.name, buffer, size);
}

DWORD GetModuleFileNameExW(HPROCESS process, HMODULE module, char16_t* buffer, DWORD size)
{
    if (!process || (module && module != &process->program))
        return 0;
    return copyText(process->program.path, buffer, size);
}

DWORD GetCurrentProcessId()
{
    return desktop().currentProcessId();
}

} // namespace plat::desk
