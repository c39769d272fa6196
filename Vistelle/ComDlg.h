// The viewer's communication controller: the child dialog (template 130) at the top of the
// control panel. It keeps the host name and port in the viewer's INI file, connects and
// disconnects with its toggle, shows the connection state, drains the receive ring and hands
// each message to its handler, asks for the window list once a second, keeps one image request
// outstanding for the target window, and turns the remote view's input reports into input
// messages for the host.
//
// Its facets live in one file each: ComDlg.cpp (settings, buttons, state, receiving, timers,
// colours, resizing, teardown), ComDlgInputForwarding.cpp, ComDlgWindowList.cpp and
// ComDlgImage.cpp.
#pragma once

#include "Vistelle/DispImage.h"
#include "Vistelle/DispImageListener.h"
#include "Vistelle/PictureReceiver.h"
#include "common/net/TcpCom.h"
#include "common/picture/ImagePayload.h"
#include "common/wire/ClipboardMessages.h"
#include "common/wire/MessageHeader.h"
#include "common/wire/RemoteWindowEntry.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/ProgressCtrl.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace hv::vistelle {

// The controller's timers: the window-list request and frame-rate text every second, and the
// image poll ten times a second (which also runs on the one-second tick).
inline constexpr plat::UINT_PTR TIMER_WINDOW_LIST = 101;
inline constexpr plat::UINT_PTR TIMER_IMAGE_POLL = 103;
inline constexpr plat::UINT WINDOW_LIST_MS = 1000;
inline constexpr plat::UINT IMAGE_POLL_MS = 100;

inline constexpr char VIEWER_INI_FILE[] = "Vistelle.ini";
inline constexpr char SETTINGS_SECTION[] = "SYSTEM";
inline constexpr char HOST_NAME_KEY[] = "HOSTNAME";
inline constexpr char CONNECT_PORT_KEY[] = "CONNECTPORT";
// 0: the clipboard is not shared with the host; anything else (the default 1): it is.
inline constexpr char CLIPBOARD_KEY[] = "CLIPBOARD";
inline constexpr std::uint16_t DEFAULT_CONNECT_PORT = 54000;
inline constexpr char DEFAULT_HOST_NAME[] = "127.0.0.1";
inline constexpr char SETTINGS_LOCKED_TEXT[] = "接続操作中は設定を変更できません.";
inline constexpr char ONLINE_TEXT[] = "ONLINE";
inline constexpr char OFFLINE_TEXT[] = "OFFLINE";

// An image request that has had no reply for this long is given up, so that a lost chunk or a
// silent host does not stop the pictures for good.
inline constexpr int IMAGE_REPLY_TIMEOUT_MS = 2000;

class CComDlg : public plat::CDialog, public CTcpComListener, public CDispImageListener {
public:
    explicit CComDlg(plat::CWnd* parent = nullptr);
    ~CComDlg() override;

    // Teardown: the view forgets its listener, the connection is closed and the connection
    // manager destroyed, the timers stop, then the window goes.
    plat::BOOL DestroyWindow() override;

    void onComStateChanged() override;

    // ---- Input forwarding (ComDlgInputForwarding.cpp).
    void notifyMouseMove(std::int32_t x, std::int32_t y, std::int32_t dispW, std::int32_t dispH) override;
    void notifyLButtonDown(std::int32_t x, std::int32_t y) override;
    void notifyLButtonUp(std::int32_t x, std::int32_t y) override;
    void notifyLButtonDblClk(std::int32_t x, std::int32_t y) override;
    void notifyRButtonDown(std::int32_t x, std::int32_t y) override;
    void notifyRButtonUp(std::int32_t x, std::int32_t y) override;
    void notifyMouseWheel(std::uint32_t flags, std::int32_t delta, std::int32_t x, std::int32_t y) override;
    void notifyKeyEvent(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) override;
    void notifyFocus(int hasFocus) override;
    // Sends the latest pointer position as a pointer move, if it changed since the last one
    // sent and the send ring has room; called just before each continuing image request.
    void sendPointerMove();
    // pointerPos scaled from the displayed picture to the target window; false when there is
    // no target or no displayed size.
    bool mapToRemote(plat::POINT& remote) const;

    // ---- The remote window list (ComDlgWindowList.cpp).
    // Takes a received CMD_WINDOW_LIST message of `length` bytes.
    void onWindowListReply(const void* message, std::size_t length);
    // Copies receivedWindows into shownWindows when the two differ; true when it did.
    bool windowListChanged();
    // Rebuilds the list view from receivedWindows and selects the target (or makes the first
    // window the target).
    void refreshWindowList();
    void onListClicked();

    // ---- Pictures (ComDlgImage.cpp).
    // Token 0 starts a new chain (and clears the view); any other continues one. With a host
    // that takes several requests, more follow up to what the picture receiver wants.
    void requestImage(std::uint32_t token, RemoteWindowEntry entry);
    // Takes a received CMD_IMAGE message of `length` bytes.
    void onImageReply(const void* message, std::size_t length);

    // ---- The clipboard (ComDlgClipboard.cpp).
    // The local clipboard changed: its text goes to a host that shares the clipboard, unless
    // it is the text last exchanged with the host (no echo).
    void onLocalClipboardChanged();
    // Takes a received CMD_CLIPBOARD_TEXT message of `length` bytes.
    void onClipboardText(const void* message, std::size_t length);

    // ---- Settings, state and receiving (ComDlg.cpp).
    void loadSettings();
    void saveSettings();
    void sendWindowListRequest();
    void drainReceiveRing();
    // Connects to host and port as if the user had pressed the toggle, without touching the
    // saved settings (the command line's host); port 0 keeps the configured port. Nothing
    // happens while a connection exists or is being made.
    void connectAtOnce(const std::string& host, std::uint16_t hostPort);

    std::string iniPath;
    plat::COLORREF backgroundColour = 0xC8C8C8;
    plat::HBRUSH greyBrush = nullptr;
    plat::HBRUSH whiteBrush = nullptr;
    plat::HBRUSH greenBrush = nullptr;
    int listRightMargin = 0;
    std::uint16_t port = DEFAULT_CONNECT_PORT;
    std::vector<RemoteWindowEntry> receivedWindows;
    std::vector<RemoteWindowEntry> shownWindows;
    CDispImage* view = nullptr;
    RemoteWindowEntry target;
    // The requests out, the picture coming in and the last picture (the previous picture).
    PictureReceiver pictures;
    plat::POINT pointerPos;
    PixelSize displayedSize;
    int frameCount = 0;
    plat::POINT lastSentPoint{-1, -1};
    int viewHasFocus = 0;
    int clipboardSharing = 1;
    // The features the host has shown in its replies, of those offered.
    std::uint32_t hostFeatures = 0;
    std::string hostName = DEFAULT_HOST_NAME;
    std::string portText;
    std::string stateText;
    int connectChecked = 0;
    plat::CButton autoUpdateCheck;
    std::string fpsText;
    plat::CListCtrl windowList;
    plat::CProgressCtrl progress;

    // How long an image request may go without a reply (tests shorten it).
    int imageReplyTimeoutMs = IMAGE_REPLY_TIMEOUT_MS;

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    plat::BOOL OnInitDialog() override;
    plat::BOOL OnCommand(plat::WPARAM wParam, plat::LPARAM lParam) override;
    plat::BOOL OnNotify(plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT* result) override;
    plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) override;
    void OnTimer(plat::UINT_PTR id) override;
    plat::HBRUSH OnCtlColor(plat::CDC* dc, plat::CWnd* wnd, plat::UINT ctlColor) override;
    void OnSize(plat::UINT type, int cx, int cy) override;

private:
    void onConnectClicked();
    void onSettingsClicked();
    void pollImage();
    void resetAfterClose();
    bool connected() const;
    // A header-only message of that command, every other field zero.
    static MessageHeader newMessage(std::uint32_t command);
    // Puts a header-only message into the active stream's send ring when connected.
    void sendMessage(const MessageHeader& message);
    // Builds and sends a mouse message at the mapped point.
    // A mouse-action message at the view point (x, y) mapped onto the target; false when not
    // connected or nothing is shown to map from.
    bool mouseMessageAt(std::uint32_t action, std::int32_t x, std::int32_t y, MessageHeader& message);
    void sendButtonEvent(std::uint32_t action, std::int32_t x, std::int32_t y, const char* debugText);

    // ---- Pictures (ComDlgImage.cpp).
    // Sends as many requests for the target as the picture receiver wants now.
    void sendImageRequests();
    // One request for the entry at the view's size; false when there is nothing to ask for.
    bool sendImageRequest(std::uint32_t token, const RemoteWindowEntry& entry);
    bool wantedBitmapFor(const RemoteWindowEntry& entry, plat::BITMAP& wanted);
    void giveUpSilentRequests();
    void onTargetSizeChanged(const PictureReceiver::Answer& answer);
    void showReceivedPicture();
    // Auto-update is on and hwnd is the target.
    bool followsTarget(std::uint32_t hwnd);
    void applyFollowUpRule(const PictureReceiver::Answer& answer, bool countFrame);

    // Clipboard.
    void startFollowingClipboard();
    bool hostSharesClipboard() const;
    ClipboardExchange clipboard;

    PixelSize wantedSize;              // the size wantedBitmap was made for
    plat::BITMAP wantedBitmap{};
};

} // namespace hv::vistelle
