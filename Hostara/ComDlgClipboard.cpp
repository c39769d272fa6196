// The clipboard, shared with a viewer that shares it (it offers FEATURE_CLIPBOARD, and
// CLIPBOARD is not 0 here): text copied by a program on this desktop goes to the viewer, and
// the viewer's text is offered on this desktop's clipboard until another program copies or the
// viewer goes.
#include "Hostara/ComDlg.h"

#include "common/wire/ExtensionBlock.h"
#include "platform/core/Debug.h"
#include "platform/desktop/Clipboard.h"

namespace hv::hostara {

using namespace plat;

void CComDlg::startFollowingClipboard()
{
    if (clipboardSharing)
        desk::SetClipboardListener([this](const std::string& text) { onDesktopClipboard(text); });
}

std::uint32_t CComDlg::supportedFeatures() const
{
    return HOST_FEATURES | (clipboardSharing ? FEATURE_CLIPBOARD : 0);
}

bool CComDlg::viewerSharesClipboard() const
{
    return clipboardSharing && (encoder.features() & FEATURE_CLIPBOARD) != 0;
}

void CComDlg::onDesktopClipboard(const std::string& text)
{
    MessageRing* ring = CTcpCom::connectedSendRing();
    if (viewerSharesClipboard() && ring)
        clipboard.send(*ring, text);
}

void CComDlg::takeClipboardText(const void* message, std::size_t length)
{
    if (viewerSharesClipboard() && clipboard.take(message, length) && !desk::SetClipboardText(clipboard.text()))
        DebugPrintf("CLIPBOARD NOT OFFERED on this desktop\n");
}

void CComDlg::forgetClipboard()
{
    // The viewer's text is no longer offered once it has gone.
    desk::ReleaseClipboard();
    clipboard.reset();
}

} // namespace hv::hostara
