#include "Hostara/ComDlg.h"

#include "Hostara/ComPropatyDlg.h"
#include "Hostara/HostOptions.h"
#include "Hostara/HostaraTemplates.h"
#include "Hostara/InfoLine.h"
#include "Hostara/MouseInjection.h"
#include "common/app/PortSetting.h"
#include "common/app/Startup.h"
#include "common/wire/MessageRing.h"
#include "platform/core/Debug.h"
#include "platform/desktop/Clipboard.h"
#include "platform/core/IniFile.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/WindowQueries.h"
#include "platform/gdi/Brush.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PaintDC.h"

#include <chrono>
#include <cstdio>
#include <string_view>

namespace hv::hostara {

using namespace plat;

namespace {

// The timer that starts the next slice of draining, once the loop has turned.
constexpr UINT_PTR kDrainTimer = 103;

// True when an INI value is plainly the number 0: an optional sign and zeros only. A word
// ("yes", "false") or a number that only wraps to 0 in 32 bits is not.
bool saysZero(std::string_view text)
{
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of('0') == std::string_view::npos;
}

} // namespace

std::string listenFailedText(std::uint16_t port, int errorCode)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "ポート%uで接続待ちを開始できません(エラー%d). 他のプログラムが使用していないか確認してください.",
                  static_cast<unsigned>(port), errorCode);
    return text;
}

std::string messageSummary(const MessageHeader& message)
{
    const BITMAP& b = message.bitmap;
    char text[512];
    std::snprintf(text, sizeof text,
                  "HWND=0x%08x" "Command=%d, " "SubCommand=%d, " "BITMAP:" "Type=%d, " "BitsPixel=%d, " "Width=%d, "
                  "Height=%d, " "WidthBytes=%d " "Bits=%d ",
                  message.hwnd, static_cast<int>(message.command), static_cast<int>(message.subCommand), b.bmType,
                  static_cast<int>(b.bmBitsPixel), b.bmWidth, b.bmHeight, b.bmWidthBytes, static_cast<int>(b.bmBits));
    return text;
}

CComDlg::CComDlg(CWnd* parent)
    : CDialog(IDD_COM, parent), iniPath(iniFilePath(HOST_INI_FILE_NAME))
{
    greyBrush = CreateSolidBrush(backgroundColour);
    whiteBrush = CreateSolidBrush(0xFFFFFF);
    greenBrush = CreateSolidBrush(0x00FF00);
}

CComDlg::~CComDlg()
{
    for (HBRUSH brush : {greyBrush, whiteBrush, greenBrush})
        DeleteObject(brush);
}

// ---- Settings ----

void CComDlg::loadSettings()
{
    listenPort = readPortSetting(HOST_INI_SECTION, INI_LISTEN_PORT, listenPort, iniPath);
    // The port has no authentication: only a plain 0 opens it to other machines, and any other
    // value, words and numbers that wrap to 0 included, keeps it local. Absent or empty keeps
    // the current value. A value long enough to have been cut (by up to one character's four
    // bytes) is not a plain 0.
    char localText[64] = {};
    const DWORD localLength =
        GetPrivateProfileStringW(HOST_INI_SECTION, INI_LOCAL_ONLY, "", localText, sizeof localText, iniPath);
    if (localLength > 0)
        localOnly = localLength + 4 < sizeof localText && saysZero({localText, localLength}) ? 0 : 1;
    waitForConnection = GetPrivateProfileIntW(HOST_INI_SECTION, INI_WAIT_FOR_CONNECTION, waitForConnection, iniPath) == 1 ? 1 : 0;
    clipboardSharing = GetPrivateProfileIntW(HOST_INI_SECTION, INI_CLIPBOARD, clipboardSharing, iniPath) != 0 ? 1 : 0;
}

void CComDlg::saveSettings()
{
    WritePrivateProfileStringW(HOST_INI_SECTION, INI_LISTEN_PORT, std::to_string(listenPort).c_str(), iniPath);
    WritePrivateProfileStringW(HOST_INI_SECTION, INI_LOCAL_ONLY, std::to_string(localOnly).c_str(), iniPath);
    WritePrivateProfileStringW(HOST_INI_SECTION, INI_WAIT_FOR_CONNECTION, std::to_string(waitForConnection).c_str(),
                               iniPath);
}

// ---- The dialog ----

BOOL CComDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    loadSettings();
    startFollowingClipboard();
    // A host nobody sits at listens from the start, whatever the file says.
    if (unattendedMode)
        waitForConnection = 1;
    CTcpCom* com = CTcpCom::instance();
    if (com)
        com->listener = this;

    portText = std::to_string(listenPort);
    UpdateData(FALSE);
    stateText = STATE_NOT_CONNECTED_TEXT;
    peerText.clear();
    if (waitForConnection == 1 && com && com->comState == COM_IDLE)
        startListeningOrReport();
    UpdateData(FALSE);
    return TRUE;
}

void CComDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_PORT_TEXT, portText);
    DDX_Check(dx, IDC_WAIT_CONNECT, waitForConnection);
    DDX_Text(dx, IDC_STATE_TEXT, stateText);
    DDX_Text(dx, IDC_PEER_TEXT, peerText);
}

BOOL CComDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_WAIT_CONNECT:
            onWaitConnectClicked();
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

void CComDlg::startListeningOrReport()
{
    CTcpCom* com = CTcpCom::instance();
    const int result = com ? com->startListening(listenPort, localOnly, GetSafeHwnd()) : 0;
    if (result == 1)
        return;
    waitForConnection = 0;
    UpdateData(FALSE);
    MessageBox(GetSafeHwnd(), listenFailedText(listenPort, result));
    // Nobody is there to press the toggle again: a host that cannot listen ends.
    if (unattendedMode) {
        unattendedFailed = 1;
        if (CWnd* main = AfxGetMainWnd())
            main->PostMessage(WM_CLOSE);
    }
}

void CComDlg::onWaitConnectClicked()
{
    UpdateData(TRUE);
    CTcpCom* com = CTcpCom::instance();
    if (waitForConnection == 1) {
        if (com && com->comState == COM_IDLE)
            startListeningOrReport();
    } else if (com) {
        com->closeAll();
    }
    saveSettings();
}

void CComDlg::onSettingsClicked()
{
    UpdateData(TRUE);
    if (waitForConnection == 1) {
        MessageBox(GetSafeHwnd(), SETTINGS_WHILE_WAITING_TEXT, {}, MB_OK);
        return;
    }
    CComPropatyDlg settings(this);
    settings.port = listenPort;
    settings.localOnly = localOnly;
    if (settings.DoModal() != IDOK)
        return;
    listenPort = static_cast<std::uint16_t>(settings.port & 0xFFFF);
    localOnly = settings.localOnly != 0 ? 1 : 0;
    portText = std::to_string(listenPort);
    UpdateData(FALSE);
    saveSettings();
}

HBRUSH CComDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor)
{
    const HBRUSH base = CDialog::OnCtlColor(dc, wnd, ctlColor);
    switch (ctlColor) {
    case CTLCOLOR_BTN:
    case CTLCOLOR_DLG:
        return greyBrush;
    case CTLCOLOR_STATIC: {
        dc->SetBkMode(TRANSPARENT);
        const int id = wnd ? wnd->GetDlgCtrlID() : 0;
        if (id == IDC_PORT_TEXT || id == IDC_PEER_TEXT)
            return whiteBrush;
        if (id == IDC_STATE_TEXT)
            return wnd->GetWindowText() == STATE_ONLINE_TEXT ? greenBrush : whiteBrush;
        return greyBrush;
    }
    default:
        return base;
    }
}

void CComDlg::onComStateChanged()
{
    CTcpCom* com = CTcpCom::instance();
    if (!com)
        return;
    const std::int32_t state = com->comState;
    switch (state) {
    case COM_IDLE:
        stateText = STATE_OFFLINE_TEXT;
        peerText.clear();
        break;
    case COM_WAITING:
        stateText = STATE_ONLINE_TEXT;
        peerText.clear();
        break;
    case COM_CONNECTED:
        stateText = STATE_ONLINE_TEXT;
        peerText = com->peerAddressText();
        break;
    default:
        break;
    }
    UpdateData(FALSE);

    if (state != COM_CONNECTED) {
        forgetConnection();
        // Whatever still waited was the old connection's.
        drainWaiting = false;
        KillTimer(kDrainTimer);
    }
    if (state == COM_IDLE) {
        freeHeldKeys(heldKeys);
        releaseHeldButtons();
    }
    if (state == COM_CONNECTED) {
        CWnd* main = AfxGetMainWnd();
        if (main && !main->IsIconic())
            main->PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
}

LRESULT CComDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TCP_RECEIVED) {
        drainReceiveRing();
        return 0;
    }
    if (message == WM_TCP_SENT) {
        serveImageRequests();
        return 0;
    }
    if (message == WM_TARGET_CHANGED) {
        onHeldWindowChanged(static_cast<std::uint32_t>(wParam));
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CComDlg::OnTimer(UINT_PTR id)
{
    if (id == kHeldRequestTimer) {
        onHoldTimeUp();
        return;
    }
    if (id == kLinkTimer) {
        serveImageRequests();
        return;
    }
    if (id == kDrainTimer) {
        KillTimer(kDrainTimer);
        drainWaiting = false;
        drainReceiveRing();
        return;
    }
    CDialog::OnTimer(id);
}

BOOL CComDlg::DestroyWindow()
{
    forgetConnection();
    desk::SetClipboardListener({});
    if (CTcpCom* com = CTcpCom::instance())
        com->closeAll();
    CTcpCom::destroyInstance();
    return CDialog::DestroyWindow();
}

// ---- Receiving and dispatching ----

void CComDlg::drainReceiveRing()
{
    CTcpCom* com = CTcpCom::instance();
    // While messages wait for their slice, further notifications add nothing.
    if (!com || !com->connectedStream() || drainWaiting)
        return;
    std::vector<std::uint8_t> buffer(MAX_MESSAGE_SIZE);
    const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(DRAIN_SLICE_MS);
    // The connection may end while a message is handled: its stream is asked for anew each time.
    while (com->connectedStream() && com->connectedStream()->receiveRing.take(buffer.data())) {
        handleMessage(headerOf(buffer.data()));
        if (headerOf(buffer.data()).command == CMD_CLIPBOARD_TEXT)
            takeClipboardText(buffer.data(), std::min<std::size_t>(messageLength(headerOf(buffer.data())), buffer.size()));
        const CTcpSockStream* stream = com->connectedStream();
        if (std::chrono::steady_clock::now() >= sliceEnd && stream && stream->receiveRing.size() > 0) {
            // The rest waits for a timer, which comes only after the loop has served the
            // sockets, the other timers and the windows.
            drainWaiting = true;
            SetTimer(kDrainTimer, 0);
            return;
        }
    }
}

void CComDlg::handleMessage(const MessageHeader& message)
{
    showMessageSummary(message);
    dispatchCommand(message);
    dispatchMouseAction(message);
    dispatchKey(message);
}

void CComDlg::showMessageSummary(const MessageHeader& message)
{
    setInfoText(messageSummary(message));
}

void CComDlg::dispatchCommand(const MessageHeader& message)
{
    switch (message.command) {
    case CMD_RELEASE_KEYS:
        freeHeldKeys(heldKeys);
        releaseHeldButtons();
        break;
    case CMD_GET_WINDOW_LIST:
        noteViewerOffer(message);
        answerWindowListRequest();
        break;
    case CMD_GET_IMAGE:
        noteViewerOffer(message);
        answerImageRequestMessage(message);
        break;
    default:
        break;
    }
}

void CComDlg::dispatchMouseAction(const MessageHeader& message)
{
    const HWND target = handleFromValue(message.hwnd);
    switch (message.mouseAction) {
    case MOUSE_MOVE:
        if (desk::IsWindow(target))
            remoteMouseMove(message);
        break;
    case MOUSE_LDOWN:
        DebugPrintf("CComDlg::remoteLeftDown()\n");
        if (desk::IsWindow(target))
            remoteLeftDown(message);
        break;
    case MOUSE_LUP:
        DebugPrintf("CComDlg::remoteLeftUp()\n");
        if (desk::IsWindow(target))
            remoteLeftUp(message);
        break;
    case MOUSE_RDOWN:
        if (desk::IsWindow(target))
            remoteRightDown(message);
        break;
    case MOUSE_RUP:
        if (desk::IsWindow(target))
            remoteRightUp(message);
        break;
    case MOUSE_WHEEL:
        if (desk::IsWindow(target))
            remoteMouseWheel(message);
        break;
    default:
        break;
    }
}

void CComDlg::dispatchKey(const MessageHeader& message)
{
    if (message.keyMessage != 0)
        remoteKeyEvent(heldKeys, message);
}

} // namespace hv::hostara
