// The clipboard, shared with a host that shares it (it shows FEATURE_CLIPBOARD in its replies,
// and CLIPBOARD is not 0 here): text copied here goes to the host, text from the host is put
// on the local clipboard. The text last exchanged is remembered both ways, so that neither
// side's own setting of its clipboard is sent back to where it came from.
#include "Vistelle/ComDlg.h"

#include "common/wire/ExtensionBlock.h"
#include "common/wire/MessageRing.h"
#include "platform/core/Debug.h"
#include "platform/ui/Clipboard.h"

namespace hv::vistelle {

using namespace plat;

void CComDlg::startFollowingClipboard()
{
    pictures.setOffer(VIEWER_FEATURES | (clipboardSharing ? FEATURE_CLIPBOARD : 0));
    if (clipboardSharing)
        SetClipboardChangeListener([this] { onLocalClipboardChanged(); });
}

bool CComDlg::hostSharesClipboard() const
{
    return clipboardSharing && (hostFeatures & FEATURE_CLIPBOARD) != 0;
}

void CComDlg::onLocalClipboardChanged()
{
    if (!hostSharesClipboard())
        return;
    const std::string text = GetClipboardText();
    if (text == clipboardExchanged)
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

void CComDlg::onClipboardText(const void* message, std::size_t length)
{
    if (!clipboardSharing)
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
    SetClipboardText(clipboardExchanged);
    DebugPrintf("CLIPBOARD TAKEN: %zu bytes\n", clipboardExchanged.size());
}

} // namespace hv::vistelle
