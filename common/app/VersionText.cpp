#include "common/app/VersionText.h"

#include "platform/core/VersionRecord.h"

#include <cstdio>
#include <vector>

namespace hv {

namespace {

constexpr std::size_t kTextUnits = 256;   // the text buffer, NUL included

// At most limit bytes of text, not ending inside a UTF-8 sequence.
std::string cutToUnits(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

} // namespace

VersionTextCache::VersionTextCache(std::function<std::string()> modulePath) : modulePath_(std::move(modulePath)) {}

std::string VersionTextCache::text()
{
    if (filled_)
        return text_;
    text_.clear();
    const std::string path = modulePath_ ? modulePath_() : std::string();

    plat::DWORD handle = 0;
    const plat::DWORD size = plat::GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
        return {};
    std::vector<char> block(static_cast<std::size_t>(size) + 1);
    if (!plat::GetFileVersionInfoW(path, handle, size, block.data()))
        return {};

    const void* value = nullptr;
    plat::UINT length = 0;
    if (!plat::VerQueryValueW(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return {};
    const auto* translation = static_cast<const std::uint16_t*>(value);
    char language[16];
    std::snprintf(language, sizeof language, "%04x%04x", translation[0], translation[1]);

    const std::string subBlock = std::string("\\StringFileInfo\\") + language + "\\ProductVersion";
    // A record with a translation but no product version counts as no record.
    if (!plat::VerQueryValueW(block.data(), subBlock, &value, &length))
        return {};
    text_ = cutToUnits("Ver.:" + std::string(static_cast<const char*>(value)), kTextUnits - 1);
    filled_ = true;
    return text_;
}

std::string versionText()
{
    static VersionTextCache cache([] { return plat::GetModuleFileNameW(); });
    return cache.text();
}

} // namespace hv
