#include "common/app/PortSetting.h"

#include "platform/core/Debug.h"
#include "platform/core/IniFile.h"

namespace hv {

std::uint16_t readPortSetting(const char* section, const char* key, std::uint16_t fallback, const std::string& iniPath)
{
    const auto port = static_cast<std::uint16_t>(plat::GetPrivateProfileIntW(section, key, fallback, iniPath) & 0xFFFF);
    if (port != 0)
        return port;
    // Port 0 would let the system choose one nobody knows of: not a port to listen on or
    // connect to.
    char text[64] = {};
    plat::GetPrivateProfileStringW(section, key, "", text, sizeof text, iniPath);
    plat::DebugPrintf("%s=%s names no port; keeping %u\n", key, text, static_cast<unsigned>(fallback));
    return fallback;
}

} // namespace hv
