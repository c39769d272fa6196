// The program's version as the about box shows it: "Ver.:" and the ProductVersion of the
// program's own version record.
#pragma once

#include <functional>
#include <string>

namespace hv {

// "Ver.:" followed by the product version, or the empty text when the executable has no
// readable record (then the next call looks again). Read once and kept for the life of the
// process. At most 255 characters.
std::string versionText();

// The reading and keeping behind versionText, with the executable's path supplied by
// modulePath; a program has one (versionText's), tests make their own.
class VersionTextCache {
public:
    explicit VersionTextCache(std::function<std::string()> modulePath);
    std::string text();

private:
    std::function<std::string()> modulePath_;
    std::string text_;
    bool filled_ = false;
};

} // namespace hv
