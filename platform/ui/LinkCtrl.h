// The link control: a text with links marked "<a>...</a>" (optionally <a href="..." id="...">).
// Clicking a link tells the parent with WM_NOTIFY NM_CLICK and an NMLINK naming the link.
#pragma once

#include <string>
#include <vector>

namespace plat {

// One piece of a link control's markup: plain text, or a link with its text, id and address.
struct LinkMarkupPart {
    bool link = false;
    std::string text;
    std::string id;
    std::string url;
};
std::vector<LinkMarkupPart> ParseLinkMarkup(const std::string& markup);

} // namespace plat
