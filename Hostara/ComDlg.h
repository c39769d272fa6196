// The host's communication controller: the borderless child dialog at the top of the control
// panel. It keeps the three settings (listen port, local-only, wait for connection) in the
// INI file beside the executable, starts and stops listening, shows the connection state and
// the peer's address, and carries out every message the viewer sends: the window list, a
// picture of a window, and the mouse and key events that ride in each message.
#pragma once

#include "Hostara/FrameEncoder.h"
#include "Hostara/KeyInjection.h"
#include "Hostara/LinkRoom.h"
#include "common/net/TcpCom.h"
#include "common/wire/ClipboardMessages.h"
#include "common/wire/RemoteWindowEntry.h"
#include "platform/ui/Dialog.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace hv {
class MessageRing;
}

namespace hv::hostara {

inline constexpr char HOST_INI_FILE_NAME[] = "Hostara.ini";
inline constexpr char HOST_INI_SECTION[] = "SYSTEM";
inline constexpr char INI_LISTEN_PORT[] = "LISTENPORT";
inline constexpr char INI_LOCAL_ONLY[] = "LOCALONLY";
inline constexpr char INI_WAIT_FOR_CONNECTION[] = "BCON";
// 0: the clipboard is not shared with the viewer; anything else (the default 1): it is.
inline constexpr char INI_CLIPBOARD[] = "CLIPBOARD";

inline constexpr std::uint16_t DEFAULT_LISTEN_PORT = 54000;

inline constexpr char SETTINGS_WHILE_WAITING_TEXT[] = "接続待機中は設定を変更できません.";
// Shown when listening cannot start (the port is taken, or not ours to use).
std::string listenFailedText(std::uint16_t port, int errorCode);

// The label texts of the connection state.
inline constexpr char STATE_NOT_CONNECTED_TEXT[] = "未接続";
inline constexpr char STATE_OFFLINE_TEXT[] = "OFFLINE";
inline constexpr char STATE_ONLINE_TEXT[] = "ONLINE";

// "HWND=0x%08x" "Command=%d, " ... : the one-line summary of a received message.
std::string messageSummary(const MessageHeader& message);

// Posted to the controller when a window the display watches for it has changed.
inline constexpr plat::UINT WM_TARGET_CHANGED = plat::WM_APP + 201;

// An image request waiting for its answer (aligned, as the packed header's fields are read in
// place).
struct alignas(8) WaitingImageRequest {
    MessageHeader request;
    bool held = false;       // its window showed no change: it waits for one, or for the hold's end
    bool changed = false;    // the display reported a change of its window while it was held
    bool holdOver = false;   // the hold has ended without a change (its time is up, or a viewer of
                             // one request at a time asked again)
};

class CComDlg : public plat::CDialog, public CTcpComListener {
public:
    // A held image request is answered "unchanged" after this long without a change. Longer
    // than a frame of a 30-frames-a-second change, so that such a change is answered once a
    // frame rather than once by the time-out and once more by the change; far below the
    // viewer's 2 s patience.
    static constexpr plat::UINT HELD_REQUEST_MS = 100;
    // The hold in use (tests lengthen it).
    plat::UINT heldRequestMs = HELD_REQUEST_MS;
    // Image requests that may wait at once; one more is answered "capture failed" at once.
    static constexpr std::size_t MAX_WAITING_REQUESTS = 16;
    // While a request waits for the link or a picture for room in the send ring, they are
    // looked at again this often (and whenever messages have left: WM_TCP_SENT).
    static constexpr plat::UINT LINK_CHECK_MS = 5;
    // The pause after bringing a window to the foreground ends when it is there, or after this.
    static constexpr int FOREGROUND_WAIT_MS = 100;
    // One turn of draining carries out messages for at most about this long (at least one);
    // the rest follow once the message loop has served everything else, so that many requests
    // at once (each may cost a capture and a wait for the window manager) cannot hold up the
    // host's own window, its timers and its sockets.
    static constexpr int DRAIN_SLICE_MS = 50;

    explicit CComDlg(plat::CWnd* parent = nullptr);
    ~CComDlg() override;

    // Read or write the three keys of the INI file.
    void loadSettings();
    void saveSettings();

    // The wait-for-connection toggle and the settings button.
    void onWaitConnectClicked();
    void onSettingsClicked();

    // CTcpComListener: the labels follow the connection state.
    void onComStateChanged() override;

    // Takes the messages from the active stream's receive ring and carries each out, in
    // order: all of them, or as many as one slice allows, the rest on a later turn.
    void drainReceiveRing();
    // Carries out one message: its command, then its mouse action, then its key.
    void handleMessage(const MessageHeader& message);
    void showMessageSummary(const MessageHeader& message);
    // Puts more of the picture on its way and answers waiting image requests, in order, as far
    // as they can be now. What still waits is looked at again on a change of the held
    // request's window, the hold's end, and every LINK_CHECK_MS.
    void serveImageRequests();

    plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) override;
    plat::BOOL DestroyWindow() override;

    std::string iniPath;
    plat::COLORREF backgroundColour = 0xC8C8C8;
    plat::HBRUSH greyBrush = nullptr;
    plat::HBRUSH whiteBrush = nullptr;
    plat::HBRUSH greenBrush = nullptr;
    std::vector<RemoteWindowEntry>* windowEntries = nullptr;
    std::uint16_t listenPort = DEFAULT_LISTEN_PORT;
    int localOnly = 1;
    // The answers to this connection's image requests, and what its viewer takes.
    FrameEncoder encoder;
    HeldKeyList heldKeys;
    std::string portText;
    int waitForConnection = 0;
    std::string stateText;
    std::string peerText;
    int clipboardSharing = 1;

    // Image requests in the order they came, answered in that order: one at a time as the
    // previous answer is in the send ring, and for a viewer that keeps several pictures asked
    // for, as the link has room.
    std::deque<WaitingImageRequest> waitingImageRequests;
    // True while the oldest waiting request waits for its window to change.
    bool imageRequestHeld() const { return !waitingImageRequests.empty() && waitingImageRequests.front().held; }
    // The link's figures for a viewer that keeps several pictures asked for (tests put their own).
    LinkFiguresReader readLinkFigures;

protected:
    plat::BOOL OnInitDialog() override;
    void DoDataExchange(plat::CDataExchange* dx) override;
    plat::BOOL OnCommand(plat::WPARAM wParam, plat::LPARAM lParam) override;
    plat::HBRUSH OnCtlColor(plat::CDC* dc, plat::CWnd* wnd, plat::UINT ctlColor) override;
    void OnTimer(plat::UINT_PTR id) override;
    // A child dialog: Enter and Esc end nothing.
    void OnOK() override {}
    void OnCancel() override {}

private:
    // The timer that ends the wait of a held image request, and the one that looks at the link
    // again while something waits for it.
    static constexpr plat::UINT_PTR kHeldRequestTimer = 102;
    static constexpr plat::UINT_PTR kLinkTimer = 104;

    // Starts listening with the current settings; on failure the toggle pops back up and the
    // user is told why.
    void startListeningOrReport();

    void dispatchCommand(const MessageHeader& message);
    void dispatchMouseAction(const MessageHeader& message);
    void dispatchKey(const MessageHeader& message);
    void answerWindowListRequest();
    void answerImageRequestMessage(const MessageHeader& message);
    void bringTargetToForeground(plat::HWND target);

    // The features the viewer offers with a window-list or image request.
    void noteViewerOffer(const MessageHeader& message);
    bool picturesInFlight() const;
    bool linkHasRoomForPicture();
    // A request behind the front one asks for something else (another window, another size
    // or depth, a whole picture): the front one must not wait for its window to change.
    bool frontRequestSuperseded() const;
    void holdFrontRequest();
    void endHold();
    void onHeldWindowChanged(std::uint32_t hwnd);
    void onHoldTimeUp();
    void waitForLink(bool on);
    void watchTargetChanges(bool on);
    // Everything of the connection that ended: waiting requests, the picture on its way, the
    // viewer's features.
    void forgetConnection();

    // Messages are waiting in the receive ring for the next slice.
    bool drainWaiting = false;
    // A window-list request came while a picture was on its way: answered once it is out.
    bool windowListWaiting = false;
    bool linkTimerOn = false;

    // ---- The clipboard (ComDlgClipboard.cpp).
    void startFollowingClipboard();
    // The features this host uses with a viewer that offers them.
    std::uint32_t supportedFeatures() const;
    bool viewerSharesClipboard() const;
    // Another program on the desktop copied text: it goes to a viewer that shares the clipboard.
    void onDesktopClipboard(const std::string& text);
    // A received CMD_CLIPBOARD_TEXT message of `length` bytes.
    void takeClipboardText(const void* message, std::size_t length);
    void forgetClipboard();
    ClipboardExchange clipboard;
};

} // namespace hv::hostara
