// A stand-in for the GNOME compositor's remote-desktop and screen-cast services, for the
// tests of the session's D-Bus side: on the session bus it owns both service names and
// answers the calls a session makes (create, session id, screen-cast session, monitor
// stream, start), announces PipeWire node 42 after the start, and records every other call
// on its standard output, one member name a line.
//   fake_remote_desktop [--no-stream] [--close-after-ms N]
// --no-stream: the start is answered but no node is ever announced;
// --close-after-ms N: N ms after the start the session says it was closed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const QString kSession = QStringLiteral("/org/gnome/Mutter/RemoteDesktop/Session/fake");
const QString kScreenCastSession = QStringLiteral("/org/gnome/Mutter/ScreenCast/Session/fake");
const QString kStream = QStringLiteral("/org/gnome/Mutter/ScreenCast/Stream/fake");

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class FakeCompositor final : public QDBusVirtualObject {
public:
    FakeCompositor(bool announceStream, int closeAfterMs) : announceStream_(announceStream), closeAfterMs_(closeAfterMs) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusConnection bus = connection;
        const QString member = message.member();
        say(member);
        QDBusMessage reply = message.createReply();
        if (member == QStringLiteral("CreateSession") && message.path().endsWith(QStringLiteral("RemoteDesktop")))
            reply << QVariant::fromValue(QDBusObjectPath(kSession));
        else if (member == QStringLiteral("CreateSession"))
            reply << QVariant::fromValue(QDBusObjectPath(kScreenCastSession));
        else if (member == QStringLiteral("Get"))
            reply << QVariant::fromValue(QDBusVariant(QStringLiteral("fake-session-id")));
        else if (member == QStringLiteral("RecordMonitor"))
            reply << QVariant::fromValue(QDBusObjectPath(kStream));
        bus.send(reply);
        if (member == QStringLiteral("Start"))
            started(bus);
        return true;
    }

private:
    void started(QDBusConnection bus)
    {
        if (announceStream_) {
            QDBusMessage added = QDBusMessage::createSignal(kStream, QStringLiteral("org.gnome.Mutter.ScreenCast.Stream"),
                                                            QStringLiteral("PipeWireStreamAdded"));
            added << 42u;
            bus.send(added);
        }
        if (closeAfterMs_ >= 0)
            QTimer::singleShot(closeAfterMs_, [bus]() mutable {
                bus.send(QDBusMessage::createSignal(kSession, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                                    QStringLiteral("Closed")));
                say(QStringLiteral("closed"));
            });
    }

    bool announceStream_;
    int closeAfterMs_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    bool announceStream = true;
    int closeAfterMs = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-stream") == 0)
            announceStream = false;
        else if (std::strcmp(argv[i], "--close-after-ms") == 0 && i + 1 < argc)
            closeAfterMs = std::atoi(argv[++i]);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeCompositor compositor(announceStream, closeAfterMs);
    if (!bus.registerVirtualObject(QStringLiteral("/org/gnome/Mutter"), &compositor, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.gnome.Mutter.RemoteDesktop")) ||
        !bus.registerService(QStringLiteral("org.gnome.Mutter.ScreenCast"))) {
        say(QStringLiteral("cannot serve on the session bus"));
        return 1;
    }
    say(QStringLiteral("ready"));
    return application.exec();
}
