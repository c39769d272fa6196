/*
 * Drives the compositor's remote-desktop and screen-cast services over D-Bus. start creates a
 * remote-desktop session, a screen-cast session tied to it and a primary-monitor stream, then
 * starts the session and waits for the PipeWire node. After that, the input methods send one-way
 * notifications on the session. A loss, whether by the Closed signal, the service leaving the bus
 * or the bus disconnecting, goes through reportLost. reportLost marks the object ended, so later
 * notifications are dropped and the destructor sends no Stop.
 */
#include "platform/desktop/MutterRemoteDesktop.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>

namespace plat::desk {

namespace {

const QString kRemoteDesktopService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kRemoteDesktopPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString kRemoteDesktopSession = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
const QString kScreenCastService = QStringLiteral("org.gnome.Mutter.ScreenCast");
const QString kScreenCastPath = QStringLiteral("/org/gnome/Mutter/ScreenCast");
const QString kScreenCastSession = QStringLiteral("org.gnome.Mutter.ScreenCast.Session");
const QString kScreenCastStream = QStringLiteral("org.gnome.Mutter.ScreenCast.Stream");

// The screen cast leaves the pointer out of the pictures, as the X display's capture does:
// the viewer draws its own.
constexpr unsigned kCursorHidden = 0;
// How often the bus connection itself is looked at: a bus that went away takes the session.
constexpr int kBusCheckMs = 1000;

// The reply of a blocking call, with at least answers arguments; else the empty message, with
// error set.
QDBusMessage callFor(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs, std::string& error,
                     int answers = 1)
{
    // Blocks for at most timeoutMs.
    QDBusMessage reply = const_cast<QDBusConnection&>(bus).call(message, QDBus::Block, timeoutMs);
    // An error reply, a timeout and too few arguments fail alike; the default message returned
    // then has no arguments, which is what the callers test.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < answers) {
        error = message.member().toStdString() + " failed: " +
                (reply.errorMessage().isEmpty() ? std::string("no answer") : reply.errorMessage().toStdString());
        return {};
    }
    return reply;
}

QString objectPathOf(const QDBusMessage& reply)
{
    // Needs at least one argument, which callFor's default of one answer guarantees.
    return qvariant_cast<QDBusObjectPath>(reply.arguments().front()).path();
}

} // namespace

bool MutterRemoteDesktop::present(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Both services must be registered; a failed query counts as false.
    return bus.interface()->isServiceRegistered(kRemoteDesktopService).value() &&
           bus.interface()->isServiceRegistered(kScreenCastService).value();
}

MutterRemoteDesktop::MutterRemoteDesktop(const QDBusConnection& bus) : bus_(bus) {}

std::unique_ptr<MutterRemoteDesktop> MutterRemoteDesktop::start(const QDBusConnection& bus, int timeoutMs, std::string& error)
{
    if (!bus.isConnected()) {
        error = "the session bus cannot be reached";
        return nullptr;
    }
    std::unique_ptr<MutterRemoteDesktop> session(new MutterRemoteDesktop(bus));
    // Order matters: startSession needs the paths that createSessions stores. On failure the
    // half-made object is destroyed here, and its destructor asks the compositor to stop a
    // remote-desktop session that was already created.
    if (!session->createSessions(timeoutMs, error) || !session->startSession(timeoutMs, error))
        return nullptr;
    return session;
}

// A remote-desktop session, a screen-cast session tied to it, and a stream of the primary
// monitor; the stream's node is announced once the session starts.
bool MutterRemoteDesktop::createSessions(int timeoutMs, std::string& error)
{
    QDBusMessage reply = callFor(
        bus_, QDBusMessage::createMethodCall(kRemoteDesktopService, kRemoteDesktopPath, kRemoteDesktopService, "CreateSession"),
        timeoutMs, error);
    if (reply.arguments().isEmpty())
        return false;
    sessionPath_ = objectPathOf(reply);

    QDBusMessage idQuery = QDBusMessage::createMethodCall(kRemoteDesktopService, sessionPath_,
                                                          "org.freedesktop.DBus.Properties", "Get");
    // Properties.Get takes the interface and the property name and answers with a variant,
    // unwrapped below.
    idQuery << kRemoteDesktopSession << QStringLiteral("SessionId");
    reply = callFor(bus_, idQuery, timeoutMs, error);
    if (reply.arguments().isEmpty())
        return false;
    const QString sessionId = qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toString();

    QDBusMessage create = QDBusMessage::createMethodCall(kScreenCastService, kScreenCastPath, kScreenCastService, "CreateSession");
    // Passing the remote-desktop session's id ties the screen cast to that session.
    create << QVariantMap{{QStringLiteral("remote-desktop-session-id"), sessionId}};
    reply = callFor(bus_, create, timeoutMs, error);
    if (reply.arguments().isEmpty())
        return false;
    screenCastPath_ = objectPathOf(reply);

    // An empty connector names the primary monitor.
    QDBusMessage record = QDBusMessage::createMethodCall(kScreenCastService, screenCastPath_, kScreenCastSession, "RecordMonitor");
    record << QString() << QVariantMap{{QStringLiteral("cursor-mode"), QVariant::fromValue(kCursorHidden)}};
    reply = callFor(bus_, record, timeoutMs, error);
    if (reply.arguments().isEmpty())
        return false;
    streamPath_ = objectPathOf(reply);
    return true;
}

bool MutterRemoteDesktop::startSession(int timeoutMs, std::string& error)
{
    // The signals are hooked up before Start, so a stream announcement sent right after it is not
    // missed.
    bus_.connect(kScreenCastService, streamPath_, kScreenCastStream, "PipeWireStreamAdded", this, SLOT(onStreamAdded(uint)));
    bus_.connect(kRemoteDesktopService, sessionPath_, kRemoteDesktopSession, "Closed", this, SLOT(onSessionClosed()));
    auto* watcher = new QDBusServiceWatcher(kRemoteDesktopService, bus_, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { reportLost("the compositor left the session bus"); });
    busCheck_ = new QTimer(this);
    connect(busCheck_, &QTimer::timeout, this, [this] {
        if (!bus_.isConnected())
            reportLost("the session bus went away");
    });
    busCheck_->start(kBusCheckMs);

    const QDBusMessage reply = callFor(
        bus_, QDBusMessage::createMethodCall(kRemoteDesktopService, sessionPath_, kRemoteDesktopSession, "Start"), timeoutMs,
        error, 0);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    QElapsedTimer waited;
    waited.start();
    // Each pass runs the event loop for up to 10 ms so the D-Bus slots can set nodeKnown_ or
    // ended_. The wait ends at the first of those, or after timeoutMs counted from Start's reply.
    while (!nodeKnown_ && !ended_ && waited.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!nodeKnown_) {
        error = ended_ ? "the compositor closed the session" : "the screen cast announced no PipeWire stream";
        return false;
    }
    return true;
}

MutterRemoteDesktop::~MutterRemoteDesktop()
{
    // Stop is sent without waiting for a reply, and not at all once the session has ended or the
    // bus is gone.
    if (!ended_ && !sessionPath_.isEmpty() && bus_.isConnected())
        bus_.send(QDBusMessage::createMethodCall(kRemoteDesktopService, sessionPath_, kRemoteDesktopSession, "Stop"));
}

void MutterRemoteDesktop::onStreamAdded(unsigned node)
{
    // Ends the wait in startSession.
    node_ = node;
    nodeKnown_ = true;
}

void MutterRemoteDesktop::onSessionClosed()
{
    reportLost("the compositor closed the remote-desktop session");
}

void MutterRemoteDesktop::reportLost(const std::string& reason)
{
    // Only the first loss is reported, whichever of the signal, the watcher or the bus check comes
    // first.
    if (ended_)
        return;
    ended_ = true;
    // Stopping the check keeps it from firing every second after the loss.
    if (busCheck_)
        busCheck_->stop();
    if (lost_)
        lost_(reason);
}

void MutterRemoteDesktop::notify(const char* method, const QVariantList& arguments)
{
    // Once ended, input is dropped without a call.
    if (ended_)
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(kRemoteDesktopService, sessionPath_, kRemoteDesktopSession, method);
    message.setArguments(arguments);
    // With auto-start off, the bus will not launch the service to deliver a notification; send
    // does not wait for a reply.
    message.setAutoStartService(false);
    bus_.send(message);
}

void MutterRemoteDesktop::movePointer(double x, double y)
{
    // The stream's path says whose picture x and y are measured in.
    notify("NotifyPointerMotionAbsolute", {streamPath_, x, y});
}

void MutterRemoteDesktop::pointerButton(int evdevButton, bool pressed)
{
    notify("NotifyPointerButton", {evdevButton, pressed});
}

void MutterRemoteDesktop::wheelSteps(bool horizontal, int steps)
{
    // Axis 0 is vertical and 1 horizontal, sent as an unsigned value.
    notify("NotifyPointerAxisDiscrete", {QVariant::fromValue(horizontal ? 1u : 0u), steps});
}

void MutterRemoteDesktop::keycode(unsigned evdevCode, bool pressed)
{
    // fromValue keeps the code unsigned, so it goes as a D-Bus uint32.
    notify("NotifyKeyboardKeycode", {QVariant::fromValue(evdevCode), pressed});
}

void MutterRemoteDesktop::keysym(unsigned keysym, bool pressed)
{
    notify("NotifyKeyboardKeysym", {QVariant::fromValue(keysym), pressed});
}

} // namespace plat::desk
