// Before a window is captured it is shifted, without resizing, into the screen's work area
// so that it can be seen whole.
#pragma once

#include "common/wire/MessageHeader.h"

namespace hv::hostara {

// Moves the message's target window into the work area; the right and bottom edges win
// when the window is larger than the work area. Nothing for a window that lies inside it
// already, or for a handle that names no window.
void moveTargetIntoWorkArea(const MessageHeader& message);

} // namespace hv::hostara
