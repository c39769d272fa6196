// What the two programs' resources have alike: the ids they number the same, the About box's
// template, the string table's shared entries and the program icon's drawing (a screen on a
// stand, in each program's colours, with each program's letter on it).
#pragma once

#include "platform/ui/Resources.h"

#include <string>
#include <vector>

namespace hv {

inline constexpr plat::UINT IDD_ABOUTBOX = 100;           // about box
inline constexpr plat::UINT IDS_ABOUTBOX = 101;           // "バージョン情報 <program>(&A)..."
inline constexpr plat::UINT IDP_SOCKETS_INIT_FAILED = 103;
inline constexpr plat::UINT IDR_MAINFRAME = 128;          // the program icon

// What one program's about box names and where its lower parts sit (dialog units).
struct AboutBoxLayout {
    std::string programName;   // in the caption and the version line
    int height = 0;            // of the client area
    int linkTop = 0;           // the home-page link
    int linkWidth = 0;
    int okTop = 0;             // the OK button
    int textId = 0;            // the version line's control id
    int linkId = 0;            // the home-page link's control id
};

// Template 100: the icon, the version line, the copyright line, the home-page link and OK.
plat::DialogTemplate aboutBoxTemplate(const AboutBoxLayout& layout);

// The About entry's text ("バージョン情報 <program>(&A)...") and the socket start-up message.
std::vector<plat::StringResource> sharedStrings(const std::string& programName);

// The program icon, 32 x 32 in XPM: a dark frame whose top edge is lit in lightColour, the
// screen in screenColour, and below it a stand and its base. screenRows are the screen's
// pixel rows as a whole icon row (".##" + 26 pixels + "##."), 'b' for the screen and 'w' for
// white; at most 18 of them.
plat::IconResource programIcon(const std::string& screenColour, const std::string& lightColour,
                               const std::vector<std::string>& screenRows);

} // namespace hv
