// The communication controller: construction and settings, the connect toggle and the
// settings button, the connection state, receiving, the timers, colours, resizing and
// teardown.
#include "Vistelle/ComDlg.h"

#include "Vistelle/ComPropatyDlg.h"
#include "Vistelle/VistelleTemplates.h"
#include "common/app/PortSetting.h"
#include "common/app/Startup.h"
#include "common/app/WindowListColumns.h"
#include "platform/core/Debug.h"
#include "platform/core/IniFile.h"
#include "platform/gdi/Bitmap.h"
#include "platform/ui/Clipboard.h"
#include "platform/gdi/Brush.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PaintDC.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace hv::vistelle {

using namespace plat;

namespace {

// Room for a 258-character host name and its NUL.
constexpr DWORD kHostNameBufferSize = 259;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGreen = 0x00FF00;

} // namespace

CComDlg::CComDlg(CWnd* parent)
    : CDialog(IDD_COM, parent), iniPath(iniFilePath(VIEWER_INI_FILE))
{
    // The three brushes are created once here, returned from OnCtlColor, and deleted in the
    // destructor.
    greyBrush = CreateSolidBrush(backgroundColour);
    whiteBrush = CreateSolidBrush(kWhite);
    greenBrush = CreateSolidBrush(kGreen);
}

CComDlg::~CComDlg()
{
    // A window still alive is torn down in order, so that nothing keeps pointing at us.
    if (GetSafeHwnd() && IsWindow(GetSafeHwnd()))
        DestroyWindow();
    DeleteObject(greyBrush);
    DeleteObject(whiteBrush);
    DeleteObject(greenBrush);
}

MessageHeader CComDlg::newMessage(std::uint32_t command)
{
    // initMessageHeader fills a raw byte buffer that is aligned like MessageHeader; only the first
    // HEADER_SIZE bytes are then copied into the struct.
    alignas(MessageHeader) std::uint8_t buffer[HEADER_SIZE + 4];
    initMessageHeader(buffer);
    MessageHeader message;
    std::memcpy(&message, buffer, HEADER_SIZE);
    // Set after the copy, so it replaces whatever command initMessageHeader wrote.
    message.command = command;
    return message;
}

// UpdateData(TRUE) copies the controls into these members, and UpdateData(FALSE) copies the
// members back into the controls.
void CComDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_HOST_TEXT, hostName);
    DDX_Text(dx, IDC_PORT_TEXT, portText);
    DDX_Text(dx, IDC_STATE_TEXT, stateText);
    DDX_Check(dx, IDC_CONNECT, connectChecked);
    DDX_Control(dx, IDC_AUTO_UPDATE, autoUpdateCheck);
    DDX_Text(dx, IDC_FPS_TEXT, fpsText);
    DDX_Control(dx, IDC_WINDOW_LIST, windowList);
    DDX_Control(dx, IDC_PROGRESS, progress);
}

// ---- Settings ---------------------------------------------------------------------------

void CComDlg::loadSettings()
{
    char buffer[kHostNameBufferSize] = {};
    // The current hostName is the default, so a missing key keeps the name the dialog already had.
    GetPrivateProfileStringW(SETTINGS_SECTION, HOST_NAME_KEY, hostName.c_str(), buffer, kHostNameBufferSize, iniPath);
    hostName = buffer;
    // Any non-zero value reads as 1; clipboard sharing is on when the key is absent.
    clipboardSharing = GetPrivateProfileIntW(SETTINGS_SECTION, CLIPBOARD_KEY, 1, iniPath) != 0 ? 1 : 0;
    port = readPortSetting(SETTINGS_SECTION, CONNECT_PORT_KEY, port, iniPath);
}

void CComDlg::saveSettings()
{
    // Writes only the host and port; clipboardSharing is read here but never written.
    WritePrivateProfileStringW(SETTINGS_SECTION, HOST_NAME_KEY, hostName.c_str(), iniPath);
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(port));
    WritePrivateProfileStringW(SETTINGS_SECTION, CONNECT_PORT_KEY, number, iniPath);
}

// ---- Start --------------------------------------------------------------------------------

BOOL CComDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Settings are loaded before portText is built from port.
    loadSettings();

    addWindowListColumns(windowList);

    // Registering as listener lets the connection object report state changes through
    // onComStateChanged.
    if (CTcpCom* com = CTcpCom::instance())
        com->listener = this;

    portText = std::to_string(port);
    UpdateData(FALSE);

    if (view) {
        view->listener = this;
        view->SetTimer(TIMER_POINTER_OUT, POINTER_OUT_MS);
    }
    autoUpdateCheck.SetCheck(BST_CHECKED);
    startFollowingClipboard();

    RECT client;
    GetClientRect(&client);
    RECT list;
    windowList.GetWindowRect(&list);
    ScreenToClient(&list);
    // The gap between the list and the dialog's right edge is kept so that OnSize can hold it
    // constant.
    listRightMargin = client.right - list.right;

    // Both timers reach OnTimer, and each tick also calls pollImage.
    SetTimer(TIMER_WINDOW_LIST, WINDOW_LIST_MS);
    SetTimer(TIMER_IMAGE_POLL, IMAGE_POLL_MS);
    return TRUE;
}

// ---- Buttons ------------------------------------------------------------------------------

BOOL CComDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_CONNECT:
            onConnectClicked();
            return TRUE;
        case IDC_SETTINGS:
            onSettingsClicked();
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CComDlg::onConnectClicked()
{
    // Reads the toggle and the fields from the controls before acting on them.
    UpdateData(TRUE);
    CTcpCom* com = CTcpCom::instance();
    if (!com)
        return;
    // The toggle has already changed; what happens shows through onComStateChanged.
    if (connectChecked == 1)
        com->connectTo(hostName, port, GetSafeHwnd());
    else
        com->closeAll();
}

void CComDlg::connectAtOnce(const std::string& host, std::uint16_t hostPort)
{
    CTcpCom* com = CTcpCom::instance();
    // Only starts from the idle state; a connection that exists or is pending is left alone.
    if (!com || com->comState != COM_IDLE)
        return;
    hostName = host;
    // A port of 0 keeps the configured port.
    if (hostPort != 0)
        port = hostPort;
    portText = std::to_string(port);
    connectChecked = 1;
    UpdateData(FALSE);
    // Goes through the same path as a click on the toggle.
    onConnectClicked();
}

void CComDlg::onSettingsClicked()
{
    UpdateData(TRUE);
    // The settings cannot change while the toggle is pressed.
    if (connectChecked != 0) {
        MessageBox(GetSafeHwnd(), SETTINGS_LOCKED_TEXT);
        return;
    }
    CComPropatyDlg settings(this);
    settings.port = port;
    settings.hostName = hostName;
    if (settings.DoModal() != IDOK)
        return;
    // The settings dialog's port is narrowed to 16 bits here.
    port = static_cast<std::uint16_t>(settings.port);
    hostName = settings.hostName;
    portText = std::to_string(port);
    UpdateData(FALSE);
    saveSettings();
}

// ---- Connection state -----------------------------------------------------------------------

bool CComDlg::connected() const
{
    // Connected means a send ring is available, which sendMessage also relies on.
    return CTcpCom::connectedSendRing() != nullptr;
}

void CComDlg::onComStateChanged()
{
    UpdateData(TRUE);
    CTcpCom* com = CTcpCom::instance();
    // With no connection object the state counts as idle, so the dialog resets.
    const std::int32_t state = com ? com->comState : COM_IDLE;
    switch (state) {
    case COM_IDLE:
    case COM_WAITING:
        stateText = OFFLINE_TEXT;
        break;
    case COM_CONNECTED:
        stateText = ONLINE_TEXT;
        break;
    default:
        stateText.clear();
        break;
    }
    if (state == COM_IDLE)
        resetAfterClose();
    UpdateData(FALSE);
}

void CComDlg::resetAfterClose()
{
    if (connectChecked) {
        connectChecked = 0;
        UpdateData(FALSE);   // the toggle pops up
    }
    // With no target handle left, pollImage stops asking for pictures.
    target = RemoteWindowEntry{};
    receivedWindows.clear();
    shownWindows.clear();
    refreshWindowList();
    if (view)
        view->clearPicture();
    // Nothing of the old connection's pictures or clipboard is part of the next one's.
    pictures.reset();
    // Cleared so that no feature from the old host applies until the next extension arrives.
    hostFeatures = 0;
    clipboard.reset();
    progress.SetPos(0);
    viewHasFocus = 0;
}

// ---- Receiving ----------------------------------------------------------------------------

LRESULT CComDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Each such message drains every message waiting in the receive ring, not just one.
    if (message == WM_TCP_RECEIVED) {
        drainReceiveRing();
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CComDlg::drainReceiveRing()
{
    CTcpCom* com = CTcpCom::instance();
    if (!com || !com->connectedStream())
        return;
    // One buffer of the largest message for the whole notification.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[MessageRing::SLOT_SIZE]);
    // A message may end the connection: the stream is asked for again before each.
    for (CTcpSockStream* stream; (stream = com->connectedStream()) && stream->receiveRing.take(buffer.get());) {
        // The header is copied out of the byte buffer into an aligned struct before any field is
        // read.
        MessageHeader header;
        std::memcpy(&header, buffer.get(), HEADER_SIZE);
        // The ring holds at most one slot of a message; the readers check the rest.
        const std::size_t length = std::min<std::size_t>(messageLength(header), MessageRing::SLOT_SIZE);
        if (hasExtension(header))
            hostFeatures = extensionFeatures(header) & pictures.offer();
        switch (header.command) {
        case CMD_WINDOW_LIST:
            onWindowListReply(buffer.get(), length);
            break;
        case CMD_IMAGE:
            onImageReply(buffer.get(), length);
            break;
        case CMD_CLIPBOARD_TEXT:
            onClipboardText(buffer.get(), length);
            break;
        default:
            break;
        }
    }
}

void CComDlg::sendWindowListRequest()
{
    if (!connected())
        return;
    MessageHeader request = newMessage(CMD_GET_WINDOW_LIST);
    // The offer of what this viewer takes beyond the original format, which a host of that
    // format never reads.
    setExtension(request, ExtensionBlock{EXTENSION_MAGIC, pictures.offer(), 0, 0, {}});
    sendMessage(request);
}

void CComDlg::sendMessage(const MessageHeader& message)
{
    // A full ring drops the message.
    if (MessageRing* ring = CTcpCom::connectedSendRing())
        ring->put(HEADER_SIZE, &message);
}

// ---- Timers -------------------------------------------------------------------------------

void CComDlg::OnTimer(UINT_PTR id)
{
    // On the window-list tick: ask for a new list, show the frames counted since the previous
    // tick, and reset the count.
    if (id == TIMER_WINDOW_LIST) {
        if (connected())
            sendWindowListRequest();
        char text[32];
        std::snprintf(text, sizeof text, "%d f/s", frameCount);
        fpsText = text;
        SetDlgItemText(IDC_FPS_TEXT, fpsText);
        frameCount = 0;
        if (windowListChanged())
            refreshWindowList();
    }
    // Runs for every timer message this dialog gets, not only the image-poll timer.
    pollImage();
    CDialog::OnTimer(id);
}

void CComDlg::pollImage()
{
    giveUpSilentRequests();
    // A picture is requested only when auto update is on, a window is chosen and no request is
    // still outstanding.
    if (autoUpdateCheck.GetCheck() == BST_CHECKED && target.handle != 0 && !pictures.requestsOut())
        requestImage(0, target);
}

// ---- Colours ------------------------------------------------------------------------------

HBRUSH CComDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor)
{
    // The base class brush is returned for every colour kind not handled below.
    const HBRUSH standard = CDialog::OnCtlColor(dc, wnd, ctlColor);
    switch (ctlColor) {
    case CTLCOLOR_BTN:
    case CTLCOLOR_DLG:
        return greyBrush;
    case CTLCOLOR_STATIC: {
        if (dc)
            dc->SetBkMode(TRANSPARENT);
        switch (wnd ? wnd->GetDlgCtrlID() : 0) {
        case IDC_HOST_TEXT:
        case IDC_PORT_TEXT:
            return whiteBrush;
        case IDC_STATE_TEXT:
            // The state text is green only while it reads ONLINE_TEXT.
            return wnd->GetWindowText() == ONLINE_TEXT ? greenBrush : whiteBrush;
        case IDC_FPS_TEXT:
            return viewHasFocus ? greenBrush : whiteBrush;
        default:
            return greyBrush;
        }
    }
    default:
        return standard;
    }
}

// ---- Size ---------------------------------------------------------------------------------

void CComDlg::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    // OnSize can arrive before the list control exists.
    if (!windowList.GetSafeHwnd())
        return;
    RECT list;
    windowList.GetWindowRect(&list);
    ScreenToClient(&list);
    // Left, top and height stay; the list takes the new width.
    windowList.MoveWindow(list.left, list.top, cx - listRightMargin - list.left, list.bottom - list.top, TRUE);
    // Repaints the list after it changes width.
    windowList.Invalidate();
}

// ---- Teardown -----------------------------------------------------------------------------

BOOL CComDlg::DestroyWindow()
{
    // The destructor also calls this, so a second call on a window already gone returns FALSE at
    // once.
    if (!IsWindow(GetSafeHwnd()))
        return FALSE;
    // Listeners are detached first, so that neither the view nor the clipboard follower calls back
    // into a dialog being destroyed.
    if (view)
        view->listener = nullptr;
    SetClipboardChangeListener({});
    if (CTcpCom* com = CTcpCom::instance()) {
        com->closeAll();
        // The listener is cleared only after closeAll, then the instance itself is destroyed.
        com->listener = nullptr;
    }
    CTcpCom::destroyInstance();
    pictures.reset();
    // The timers are stopped before the window goes away, so OnTimer cannot run against the
    // torn-down connection.
    KillTimer(TIMER_IMAGE_POLL);
    KillTimer(TIMER_WINDOW_LIST);
    return CDialog::DestroyWindow();
}

} // namespace hv::vistelle
