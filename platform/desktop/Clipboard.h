// The desktop's clipboard as UTF-8 text: what other programs copy reaches a listener, and the
// host can offer a text of its own to every program that pastes. On the X display this is the
// CLIPBOARD selection (UTF8_STRING, else STRING); the primary selection is left alone.
#pragma once

#include "platform/core/Types.h"

#include <functional>
#include <string>

namespace plat::desk {

// Called on the user-interface thread with the clipboard's text (UTF-8) each time another
// program takes the clipboard and it holds text; an empty text is delivered as "". A program
// that offers no text (an image only, or a transfer beyond 16 MiB or stalled) gives no call.
// What the clipboard held before the listener was set is not delivered. An empty function
// stops the calls.
void SetClipboardListener(std::function<void(const std::string& utf8)> listener);
// Takes the clipboard and offers utf8 to every program that asks, until another program takes
// it or ReleaseClipboard is called. FALSE when it cannot be taken (no display, or a text
// beyond 16 MiB). Our own taking never reaches the listener.
BOOL SetClipboardText(const std::string& utf8);
// Gives the clipboard up if this program holds it (nothing otherwise).
void ReleaseClipboard();

// The largest text the clipboard carries either way.
constexpr std::size_t kMaxClipboardBytes = 16u << 20;

} // namespace plat::desk
