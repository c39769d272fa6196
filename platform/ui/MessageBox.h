// Message boxes: a text, an optional caption and an OK button, shown modally. Tests install
// a hook that receives what would be shown instead of opening a window.
#pragma once

#include "platform/core/Types.h"

#include <functional>
#include <string>

namespace plat {

// text and caption are UTF-8. Returns the button pressed (IDOK).
int MessageBox(HWND owner, const std::string& text, const std::string& caption = {}, UINT type = MB_OK);

using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption, UINT type)>;
// Replaces the shown box with hook (an empty hook restores the real box).
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace plat
