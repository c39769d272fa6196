// Window texts as they travel (UTF-16) turned into the UTF-8 the controls take.
#pragma once

#include <string>

namespace hv {

// Every unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(const std::u16string& text);

} // namespace hv
