// Which desktop the host shares: a GNOME Wayland session or an X display, chosen by the
// session the host runs in or forced by the user.
#pragma once

#include "platform/desktop/DesktopBackend.h"

#include <memory>
#include <optional>
#include <string>

namespace plat::desk {

enum class DesktopKind { Automatic, X11, Gnome };

// "auto", "x11" or "gnome"; nothing for any other word.
std::optional<DesktopKind> DesktopKindNamed(const std::string& word);

// Whether the session looks like GNOME on Wayland: WAYLAND_DISPLAY is set and the
// compositor's remote-desktop interfaces are on the session bus. Needs the toolkit started.
bool GnomeSessionPresent();

// A backend in the GNOME session on the bus at busAddress ("": the session bus); nullptr,
// with error set, when it cannot be had. Needs the toolkit started.
std::unique_ptr<DesktopBackend> OpenGnomeDesktop(const std::string& busAddress, std::string& error);

// The backend of kind: for Automatic, the GNOME session when the session looks like one,
// else the X display named by DISPLAY. nullptr with a one-line error when none can be had.
std::unique_ptr<DesktopBackend> OpenChosenDesktop(DesktopKind kind, std::string& error);

} // namespace plat::desk
