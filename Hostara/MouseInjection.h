// The viewer's pointer moves, button presses and releases and wheel turns, replayed as real
// input. Coordinates arrive relative to the top-left corner of the target window's outer
// rectangle; the host adds the window's position. Button and wheel points are held to the
// target: a window's outer rectangle, or for the desktop window the whole desktop, every
// monitor.
#pragma once

#include "common/wire/MessageHeader.h"

namespace hv::hostara {

// The left and right buttons pressed on the viewer's behalf and not released yet are kept,
// so that none stays down when the viewer loses the focus or the connection ends. The display
// has one pointer, so the host keeps one such list.

// Puts the pointer on the point (pointer moves never go through SendInput).
void remoteMouseMove(const MessageHeader& message);
// Presses are injected only where the point lies in the target's client area.
void remoteLeftDown(const MessageHeader& message);
void remoteLeftUp(const MessageHeader& message);
void remoteRightDown(const MessageHeader& message);
void remoteRightUp(const MessageHeader& message);
void remoteMouseWheel(const MessageHeader& message);
// Releases every button still held on the viewer's behalf, in the order they were pressed,
// where the pointer is now, and forgets them.
void releaseHeldButtons();

} // namespace hv::hostara
