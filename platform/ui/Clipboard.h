// The clipboard of the display our own windows are on, as UTF-8 text.
#pragma once

#include <functional>
#include <string>

namespace plat {

// Called on the user-interface thread whenever the clipboard changes, whoever changed it (this
// program too: callers compare the text). An empty function stops the calls.
void SetClipboardChangeListener(std::function<void()> listener);
// The clipboard's text; empty when it holds none.
std::string GetClipboardText();
// True when the clipboard holds text (an empty one too); false when it holds something else or
// nothing at all (its owner went away).
bool ClipboardHasText();
// Puts utf8 on the clipboard as text.
void SetClipboardText(const std::string& utf8);

} // namespace plat
