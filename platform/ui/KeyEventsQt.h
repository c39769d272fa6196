// What a Qt key event says about the key, in the terms of KeyEventFacts. Internal to the
// user-interface room.
#pragma once

#include "platform/ui/KeyMessages.h"

class QKeyEvent;

namespace plat {

// On X the event carries the keycode and keysym; where it does not (no display, another
// platform) the keysym is taken from Qt's key code.
KeyEventFacts FactsFromQKeyEvent(const QKeyEvent& event);

} // namespace plat
