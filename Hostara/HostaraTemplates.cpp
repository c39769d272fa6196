#include "Hostara/HostaraTemplates.h"

namespace hv {

using namespace plat;

namespace {

// Every control is a visible child; these add what each kind has besides.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPopupDialog = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
const DialogFont kShellDlg8{"MS Shell Dlg", 8};
const DialogFont kUiGothic9{"MS UI Gothic", 9};

DialogTemplate aboutBox()
{
    return {IDD_ABOUTBOX, "バージョン情報 Hostara", kPopupDialog, 0, 0, 0, 186, 86, kUiGothic9, {
        {IDC_STATIC, ControlClass::Static, "", kChild | SS_ICON, 14, 14, 21, 20, 0, IDR_MAINFRAME},
        {IDC_ABOUT_TEXT, ControlClass::Static, "Hostara, Version 1.0", kChild | SS_LEFT, 42, 14, 136, 8},
        {IDC_STATIC, ControlClass::Static, "Copyright (C) Bramblewick", kChild | SS_LEFT, 42, 26, 136, 8},
        {IDC_HOME_LINK, ControlClass::SysLink, "<a>Bramblewickホームページ</a>", kChild | WS_TABSTOP, 42, 44, 90, 10},
        {IDOK, ControlClass::Button, "OK", kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 129, 65, 50, 14},
    }};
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

IconResource programIcon()
{
    return {IDR_MAINFRAME, {
        "32 32 6 1",
        ". c None",
        "# c #3A3F47",
        "b c #1E8C78",
        "s c #8A9099",
        "w c #FFFFFF",
        "l c #46B4A0",
        "................................",
        "................................",
        "................................",
        ".##############################.",
        ".##############################.",
        ".##llllllllllllllllllllllllll##.",
        ".##llllllllllllllllllllllllll##.",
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
        ".##############################.",
        ".##############################.",
        ".............ssssss.............",
        ".............ssssss.............",
        ".............ssssss.............",
        "........ssssssssssssssss........",
        "........ssssssssssssssss........",
        "................................",
        "................................",
        "................................",
    }};
}

} // namespace

const ResourceTable& hostaraResources()
{
    static const ResourceTable table{
        {aboutBox(), mainWindow(), controlPanel(), communicationController(), settings(), informationList()},
        {
            {IDS_ABOUTBOX, "バージョン情報 Hostara(&A)..."},
            {IDP_SOCKETS_INIT_FAILED, "Windows ソケットの初期化に失敗しました。"},
        },
        {programIcon()},
    };
    return table;
}

const DialogTemplate* hostaraDialogTemplate(UINT id)
{
    for (const DialogTemplate& t : hostaraResources().dialogs)
        if (static_cast<UINT>(t.id) == id)
            return &t;
    return nullptr;
}

AboutBoxData hostaraAboutBox()
{
    return {hostaraDialogTemplate(IDD_ABOUTBOX), IDC_ABOUT_TEXT, IDC_HOME_LINK, "Zavora_Server"};
}

} // namespace hv
