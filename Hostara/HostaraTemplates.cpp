#include "Hostara/HostaraTemplates.h"

#include "common/app/TemplateStyles.h"

namespace hv::hostara {

using namespace plat;

namespace {

DialogTemplate aboutBox()
{
    return aboutBoxTemplate({.programName = "Hostara", .height = 86, .linkTop = 44, .linkWidth = 90, .okTop = 65,
                             .textId = IDC_ABOUT_TEXT, .linkId = IDC_HOME_LINK});
}

DialogTemplate mainWindow()
{
    return {IDD_HOSTARA_DIALOG, "Zavora_Server",
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME, WS_EX_APPWINDOW,
            0, 0, 191, 236, kUiGothic9, {
        {IDC_HOME_LINK, ControlClass::SysLink, "<a>Powered By Bramblewick</a>", kChild | WS_TABSTOP, 111, 5, 78, 12},
    }};
}

DialogTemplate controlPanel()
{
    return {IDD_CONTROL, "", DS_CONTROL | WS_CHILD, WS_EX_STATICEDGE, 5, 15, 211, 103, kShellDlg8, {
        {IDC_INFO_LINE, ControlClass::Static, "", kChild | SS_LEFT | SS_SUNKEN, 6, 60, 198, 36},
    }};
}

// At the top of the control panel, above the info line.
DialogTemplate communicationController()
{
    return {IDD_COM, "", DS_CONTROL | WS_CHILD, 0, 3, 3, 200, 47, kShellDlg8, {
        {IDC_WAIT_CONNECT, ControlClass::Button, "接続待ち", kChild | BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, 6, 2, 50, 18},
        {IDC_SETTINGS, ControlClass::Button, "設定", kChild | BS_PUSHBUTTON | WS_TABSTOP, 6, 24, 50, 18},
        {IDC_STATIC, ControlClass::Static, "待ち受けPort", kChild | SS_LEFT, 60, 30, 43, 8},
        {IDC_STATE_TEXT, ControlClass::Static, "", kChild | SS_CENTER, 108, 6, 48, 9},
        {IDC_PEER_TEXT, ControlClass::Static, "", kChild | SS_CENTER, 108, 18, 48, 9},
        {IDC_PORT_TEXT, ControlClass::Static, "65535", kChild | SS_CENTER, 108, 30, 48, 9},
    }};
}

DialogTemplate settings()
{
    return {IDD_COM_PROPERTY, "通信設定", kPopupDialog, 0, 0, 0, 130, 81, kShellDlg8, {
        {IDC_STATIC, ControlClass::Button, "待ち受けポート", kChild | BS_GROUPBOX, 12, 6, 114, 30},
        {IDC_PORT_EDIT, ControlClass::Edit, "", kChild | ES_CENTER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 30, 18, 60, 14},
        {IDC_PORT_SPIN, ControlClass::UpDown, "",
         kChild | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 90, 18, 10, 14},
        {IDC_LOCAL_ONLY, ControlClass::Button, "local接続に限定", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 23, 44, 68, 10},
        {IDOK, ControlClass::Button, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 12, 66, 50, 14},
        {IDCANCEL, ControlClass::Button, "キャンセル", kChild | BS_PUSHBUTTON | WS_TABSTOP, 72, 66, 50, 14},
    }};
}

DialogTemplate informationList()
{
    return {IDD_INFO, "", DS_CONTROL | WS_CHILD, WS_EX_CLIENTEDGE, 5, 125, 209, 90, kShellDlg8, {
        {IDC_WINDOW_LIST, ControlClass::ListView, "", kChild | LVS_REPORT | LVS_ALIGNLEFT | WS_BORDER | WS_TABSTOP,
         6, 6, 198, 78},
    }};
}

// The screen shows the program's letter.
IconResource icon()
{
    return programIcon("#1E8C78", "#46B4A0", {
        ".##bbbbbbbbbbbbbbbbbbbbbbbbbb##.",
        ".##bbbbbbbbbbbbbbbbbbbbbbbbbb##.",
        ".##bbbbbbwwwbbbbbbbbwwwbbbbbb##.",
        ".##bbbbbbwwwbbbbbbbbwwwbbbbbb##.",
        ".##bbbbbbwwwbbbbbbbbwwwbbbbbb##.",
        ".##bbbbbbwwwbbbbbbbbwwwbbbbbb##.",
        ".##bbbbbbwwwwwwwwwwwwwwbbbbbb##.",
        ".##bbbbbbwwwwwwwwwwwwwwbbbbbb##.",
        ".##bbbbbbwwwwwwwwwwwwwwbbbbbb##.",
        ".##bbbbbbwwwbbbbbbbbwwwbbbbbb##.",
        ".##bbbbbbwwwbbbbbbbbwwwbbbbbb##.",
        ".##bbbbbbwwwbbbbbbbbwwwbbbbbb##.",
        ".##bbbbbbwwwbbbbbbbbwwwbbbbbb##.",
        ".##bbbbbbbbbbbbbbbbbbbbbbbbbb##.",
        ".##bbbbbbbbbbbbbbbbbbbbbbbbbb##.",
    });
}

} // namespace

const ResourceTable& hostaraResources()
{
    static const ResourceTable table{
        {aboutBox(), mainWindow(), controlPanel(), communicationController(), settings(), informationList()},
        sharedStrings("Hostara"),
        {icon()},
    };
    return table;
}

const DialogTemplate* hostaraDialogTemplate(UINT id)
{
    return hostaraResources().dialog(id);
}

AboutBoxData hostaraAboutBox()
{
    return {hostaraDialogTemplate(IDD_ABOUTBOX), IDC_ABOUT_TEXT, IDC_HOME_LINK, "Zavora_Server"};
}

} // namespace hv::hostara
