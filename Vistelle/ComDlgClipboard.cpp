// The clipboard, shared with a host that shares it (it shows FEATURE_CLIPBOARD in its replies,
// and CLIPBOARD is not 0 here): text copied here goes to the host, text from the host is put
// on the local clipboard.
#include "Vistelle/ComDlg.h"

#include "common/wire/ExtensionBlock.h"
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
    // A clipboard whose owner went away holds no text: the host's clipboard is left as it is.
    MessageRing* ring = CTcpCom::connectedSendRing();
    if (hostSharesClipboard() && ring && ClipboardHasText())
        clipboard.send(*ring, GetClipboardText());
}

void CComDlg::onClipboardText(const void* message, std::size_t length)
{
    if (hostSharesClipboard() && clipboard.take(message, length))
        SetClipboardText(clipboard.text());
}

} // namespace hv::vistelle
