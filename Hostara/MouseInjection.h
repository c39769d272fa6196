// The viewer's pointer moves, button presses and releases and wheel turns, replayed as real
// input. Coordinates arrive relative to the top-left corner of the target window's outer
// rectangle; the host adds the window's position. Button and wheel points are held to the
// target: a window's outer rectangle, or for the desktop window the whole desktop, every
// monitor.
#pragma once

#include "common/wire/MessageHeader.h"

namespace hv {

// Puts the pointer on the point (pointer moves never go through SendInput).
void remoteMouseMove(const MessageHeader& message);
// Presses are injected only where the point lies in the target's client area.
void remoteLeftDown(const MessageHeader& message);
void remoteLeftUp(const MessageHeader& message);
void remoteRightDown(const MessageHeader& message);
void remoteRightUp(const MessageHeader& message);
void remoteMouseWheel(const MessageHeader& message);

} // namespace hv
