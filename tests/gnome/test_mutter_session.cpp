// The remote-desktop session's D-Bus side against a stand-in compositor (fake_remote_desktop)
// on a bus of the test's own: the session started and its node known, input sent, and the
// session's end noticed once whichever way it comes (closed by the compositor, the compositor
// gone from the bus), or a start that never gets its stream refused within its deadline.
#include "platform/desktop/MutterRemoteDesktop.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace std::chrono_literals;
namespace desk = plat::desk;
namespace fs = std::filesystem;

namespace {

#ifdef HV_FAKE_REMOTE_DESKTOP
constexpr char kFake[] = HV_FAKE_REMOTE_DESKTOP;
#else
constexpr char kFake[] = "";
#endif

// A session bus of the test's own (dbus-daemon), ended with the object.
class PrivateBus {
public:
    // With --fork, dbus-daemon prints the address and then the pid, one per line; the address is
    // cut at its newline. If popen or the reads fail, the address stays empty, which SetUp
    // rejects.
    PrivateBus()
    {
        FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out)
            return;
        char line[512];
        if (std::fgets(line, sizeof line, out))
            address_ = std::string(line, std::strcspn(line, "\n"));
        if (std::fgets(line, sizeof line, out))
            pid_ = std::atoi(line);
        ::pclose(out);
    }
    ~PrivateBus()
    {
        // The daemon is signalled only when a pid was read.
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
    }
    const std::string& address() const { return address_; }

private:
    std::string address_;
    int pid_ = -1;
};

class MutterSession : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(*kFake) << "the stand-in compositor was not built";
        ASSERT_FALSE(bus.address().empty()) << "no private bus";
        // The log name carries the process id; any old file is removed so said() sees only this
        // run's lines.
        log = (fs::temp_directory_path() / ("hv-fake-compositor-" + std::to_string(getpid()) + ".log")).string();
        fs::remove(log);
    }
    void TearDown() override
    {
        session.reset();
        fake.stop();
        if (HasFailure())
            std::fprintf(stderr, "the stand-in said:\n%s\n", e2e::readText(log).c_str());
        fs::remove(log);
        QDBusConnection::disconnectFromBus(connectionName);
    }

    void startFake(const std::vector<std::string>& arguments)
    {
        ASSERT_TRUE(fake.start(kFake, arguments, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"QT_QPA_PLATFORM", ""}}, log));
        ASSERT_TRUE(e2e::waitUntil([&] { return said("ready"); }, 10s)) << e2e::readText(log);
    }

    QDBusConnection connect()
    {
        // The counter gives each connection a new name, hv-session-test-1, then -2, and so on;
        // TearDown disconnects by that name.
        static int connections = 0;
        connectionName = QStringLiteral("hv-session-test-%1").arg(++connections);
        return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), connectionName);
    }

    // Whole lines only: the log "ready\nStart\n" becomes "\nready\nStart\n", which contains
    // "\nStart\n", and a leading "\n" lets the first line match too.
    bool said(const std::string& line) const { return ("\n" + e2e::readText(log)).find("\n" + line + "\n") != std::string::npos; }

    PrivateBus bus;
    e2e::Process fake;
    std::string log;
    QString connectionName;
    std::unique_ptr<desk::MutterRemoteDesktop> session;
};

} // namespace

TEST_F(MutterSession, ClosedByTheCompositorIsReportedOnceAndEndsTheInput)
{
    ASSERT_NO_FATAL_FAILURE(startFake({"--close-after-ms", "600"}));
    std::string error;
    session = desk::MutterRemoteDesktop::start(connect(), 5000, error);
    ASSERT_TRUE(session) << error;
    EXPECT_EQ(session->pipeWireNode(), 42u);
    std::vector<std::string> lost;
    session->setLostHandler([&](const std::string& why) { lost.push_back(why); });

    session->movePointer(10, 20);
    ASSERT_TRUE(hvtest::runLoopUntil([&] { return said("NotifyPointerMotionAbsolute"); }, 5000));
    ASSERT_TRUE(hvtest::runLoopUntil([&] { return !lost.empty(); }, 5000)) << "the close was not noticed";
    EXPECT_NE(lost[0].find("closed the remote-desktop session"), std::string::npos) << lost[0];

    // Nothing more goes to a closed session, and the end is not reported again.
    session->keycode(30, true);
    // A 300 ms wait, so that a key call, had it been sent, would have reached the log.
    hvtest::runLoopFor(300);
    EXPECT_FALSE(said("NotifyKeyboardKeycode"));
    EXPECT_EQ(lost.size(), 1u);
}

TEST_F(MutterSession, TheCompositorLeavingTheBusIsReported)
{
    ASSERT_NO_FATAL_FAILURE(startFake({}));
    std::string error;
    session = desk::MutterRemoteDesktop::start(connect(), 5000, error);
    ASSERT_TRUE(session) << error;
    std::vector<std::string> lost;
    session->setLostHandler([&](const std::string& why) { lost.push_back(why); });
    fake.stop();
    ASSERT_TRUE(hvtest::runLoopUntil([&] { return !lost.empty(); }, 5000)) << "the compositor's end was not noticed";
    EXPECT_NE(lost[0].find("left the session bus"), std::string::npos) << lost[0];
    hvtest::runLoopFor(300);
    EXPECT_EQ(lost.size(), 1u);
}

TEST_F(MutterSession, AStartWithoutAStreamIsRefusedAtItsDeadline)
{
    ASSERT_NO_FATAL_FAILURE(startFake({"--no-stream"}));
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    // With a 1000 ms deadline, the refusal must come after at least 900 ms and before 4 s, and
    // only after Start was actually called.
    session = desk::MutterRemoteDesktop::start(connect(), 1000, error);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(session, nullptr);
    EXPECT_NE(error.find("no PipeWire stream"), std::string::npos) << error;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 4s);
    EXPECT_TRUE(said("Start"));
}
