// The clipboard, shared with a viewer that shares it (it offers FEATURE_CLIPBOARD, and
// CLIPBOARD is not 0 here): text copied by a program on this desktop goes to the viewer, and
// the viewer's text is offered on this desktop's clipboard until another program copies or the
// viewer goes. The text last exchanged is remembered both ways, so nothing is echoed.
#include "Hostara/ComDlg.h"

#include "common/wire/ExtensionBlock.h"
#include "common/wire/MessageRing.h"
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
    if (!viewerSharesClipboard() || text == clipboardExchanged)
        return;
    MessageRing* ring = CTcpCom::connectedSendRing();
    if (!ring)
        return;
    const auto messages = clipboardMessages(text, ++clipboardTextId);
    if (messages.empty()) {
        DebugPrintf("CLIPBOARD NOT SENT: %zu bytes is over the limit of %u\n", text.size(), MAX_CLIPBOARD_BYTES);
        return;
    }
    // All of it or nothing: a text cut short would be refused on the other side.
    if (ring->freeSlots() < static_cast<std::int32_t>(messages.size())) {
        DebugPrintf("CLIPBOARD NOT SENT: no room for %zu messages\n", messages.size());
        return;
    }
    for (const auto& m : messages)
        ring->put(static_cast<std::uint32_t>(m.size()), m.data());
    clipboardExchanged = text;
    DebugPrintf("CLIPBOARD SENT: %zu bytes\n", text.size());
}

void CComDlg::takeClipboardText(const void* message, std::size_t length)
{
    if (!viewerSharesClipboard())
        return;
    switch (clipboardIn.add(message, length)) {
    case ClipboardAssembler::Step::Partial:
        return;
    case ClipboardAssembler::Step::Refused:
        DebugPrintf("CLIPBOARD REFUSED: %s\n", clipboardIn.refusal());
        return;
    case ClipboardAssembler::Step::Complete:
        break;
    }
    clipboardExchanged = clipboardIn.text();
    const BOOL taken = desk::SetClipboardText(clipboardExchanged);
    DebugPrintf("CLIPBOARD TAKEN: %zu bytes%s\n", clipboardExchanged.size(), taken ? "" : " (not offered)");
}

void CComDlg::forgetClipboard()
{
    // The viewer's text is no longer offered once it has gone.
    desk::ReleaseClipboard();
    clipboardIn = ClipboardAssembler{};
    clipboardExchanged.clear();
}

} // namespace hv::hostara
