/*
 * Resource data shared by both programs. The about box template takes its name, size and control
 * ids from an AboutBoxLayout. The shared string entries are built from the program name. The icon
 * is assembled as XPM text: a colour header, fixed frame rows, the caller's screen rows, the stand
 * rows, then blank padding up to 32 rows.
 */
#include "common/app/ProgramResources.h"

#include "common/app/Startup.h"
#include "common/app/TemplateStyles.h"

namespace hv {

using namespace plat;

namespace {

// Each row below is kIconSide characters wide, one per pixel: '.' is transparent, '#' the frame,
// 'l' the lit edge and 's' the stand.
constexpr int kIconSide = 32;
constexpr char kBlankRow[] = "................................";
constexpr char kFrameRow[] = ".##############################.";
constexpr char kLitEdgeRow[] = ".##llllllllllllllllllllllllll##.";
constexpr char kStandRow[] = ".............ssssss.............";
constexpr char kBaseRow[] = "........ssssssssssssssss........";

} // namespace

DialogTemplate aboutBoxTemplate(const AboutBoxLayout& layout)
{
    // Positions and sizes are in dialog units; the version line is created with placeholder text,
    // and textId identifies it.
    return {IDD_ABOUTBOX, "バージョン情報 " + layout.programName, kPopupDialog, 0, 0, 0, 186, layout.height, kUiGothic9, {
        {IDC_STATIC, ControlClass::Static, "", kChild | SS_ICON, 14, 14, 21, 20, 0, IDR_MAINFRAME},
        {layout.textId, ControlClass::Static, layout.programName + ", Version 1.0", kChild | SS_LEFT, 42, 14, 136, 8},
        {IDC_STATIC, ControlClass::Static, "Copyright (C) Bramblewick", kChild | SS_LEFT, 42, 26, 136, 8},
        {layout.linkId, ControlClass::SysLink, "<a>Bramblewickホームページ</a>", kChild | WS_TABSTOP, 42, layout.linkTop,
         layout.linkWidth, 10},
        {IDOK, ControlClass::Button, "OK", kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 129, layout.okTop, 50, 14},
    }};
}

std::vector<StringResource> sharedStrings(const std::string& programName)
{
    return {
        {IDS_ABOUTBOX, "バージョン情報 " + programName + "(&A)..."},
        {IDP_SOCKETS_INIT_FAILED, SOCKET_INIT_FAILED_TEXT},
    };
}

IconResource programIcon(const std::string& screenColour, const std::string& lightColour,
                         const std::vector<std::string>& screenRows)
{
    // XPM header: 32 wide, 32 high, six colours, one character per pixel, followed by one line per
    // colour.
    std::vector<std::string> xpm{
        "32 32 6 1",
        ". c None",
        "# c #3A3F47",
        "b c " + screenColour,
        "s c #8A9099",
        "w c #FFFFFF",
        "l c " + lightColour,
    };
    // Counts the seven header lines, so the padding loop below counts pixel rows only.
    const std::size_t firstRow = xpm.size();
    // Seven rows above the screen and seven below make 14 plus the screen rows; 18 screen rows
    // fill exactly 32.
    xpm.insert(xpm.end(), {kBlankRow, kBlankRow, kBlankRow, kFrameRow, kFrameRow, kLitEdgeRow, kLitEdgeRow});
    xpm.insert(xpm.end(), screenRows.begin(), screenRows.end());
    xpm.insert(xpm.end(), {kFrameRow, kFrameRow, kStandRow, kStandRow, kStandRow, kBaseRow, kBaseRow});
    // Blank rows below the base fill the picture to its height.
    while (xpm.size() - firstRow < kIconSide)
        xpm.emplace_back(kBlankRow);
    // With 10 screen rows the loop has added 8 blank rows by this point.
    return {IDR_MAINFRAME, std::move(xpm)};
}

} // namespace hv
