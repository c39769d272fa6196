#include "platform/desktop/DesktopChoice.h"

#include "platform/desktop/GnomeDesktop.h"
#include "platform/desktop/MutterRemoteDesktop.h"

#include <QDBusConnection>

#include <atomic>
#include <cstdlib>

namespace plat::desk {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What an X display that cannot be opened is called in the error.
std::string x11Failure()
{
    const std::string display = environment("DISPLAY");
    return display.empty() ? "DISPLAY is not set" : "cannot open the X display \"" + display + "\"";
}

// What a GNOME session is called in messages: the Wayland display it serves.
std::string gnomeSessionName()
{
    const std::string wayland = environment("WAYLAND_DISPLAY");
    return "GNOME session on " + (wayland.empty() ? std::string("the session bus") : "Wayland display " + wayland);
}

} // namespace

std::optional<DesktopKind> DesktopKindNamed(const std::string& word)
{
    if (word == "auto")
        return DesktopKind::Automatic;
    if (word == "x11")
        return DesktopKind::X11;
    if (word == "gnome")
        return DesktopKind::Gnome;
    return std::nullopt;
}

bool GnomeSessionPresent()
{
    return !environment("WAYLAND_DISPLAY").empty() && MutterRemoteDesktop::present(QDBusConnection::sessionBus());
}

std::unique_ptr<DesktopBackend> OpenGnomeDesktop(const std::string& busAddress, std::string& error)
{
    if (busAddress.empty())
        return GnomeDesktop::open(QDBusConnection::sessionBus(), gnomeSessionName(), error);
    // Each address gets a connection of its own name: a bus that went away leaves its old
    // connection behind, which a later one must not reuse.
    static std::atomic<int> connections{0};
    const QString name = QStringLiteral("hv-gnome-%1").arg(++connections);
    const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
    std::unique_ptr<DesktopBackend> desktop = GnomeDesktop::open(bus, gnomeSessionName(), error);
    if (!desktop)
        QDBusConnection::disconnectFromBus(name);
    return desktop;
}

std::unique_ptr<DesktopBackend> OpenChosenDesktop(DesktopKind kind, std::string& error)
{
    std::string gnomeError;
    if (kind == DesktopKind::Gnome || (kind == DesktopKind::Automatic && GnomeSessionPresent())) {
        if (auto desktop = OpenGnomeDesktop("", gnomeError))
            return desktop;
        error = "cannot share the " + gnomeSessionName() + ": " + gnomeError;
        return nullptr;
    }
    if (auto desktop = OpenX11Desktop())
        return desktop;
    if (kind == DesktopKind::X11)
        error = x11Failure() + "; the host shares an X desktop with --desktop=x11";
    else
        error = "no desktop to share: no GNOME Wayland session (WAYLAND_DISPLAY with the compositor's remote "
                "desktop on the session bus) and " + x11Failure();
    return nullptr;
}

} // namespace plat::desk
