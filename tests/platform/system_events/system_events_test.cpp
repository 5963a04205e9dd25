// The D-Bus event sources against stand-ins of the real services on private buses: each test
// starts its own system and session bus, so tests run side by side.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "platform/system/system_events_qt.h"
#include "platform/system/system_status.h"
#include "tests/helpers/private_bus.h"

namespace zorvik::test {
namespace {

// Created once and never deleted, so one QCoreApplication serves every test in the process. argc
// and argv are static because Qt keeps references to them for the application's lifetime.
QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "test_system_events";
    static char* argv[] = {name, nullptr};
    static auto* application = new QCoreApplication(argc, argv);
    return *application;
}

// A private bus and a connection of the test's own to it, for probing and giving orders.
class ProbedBus : public PrivateBus {
public:
    // Qt's connectToBus returns an existing connection when given the same name again, so the
    // counter gives each probe a distinct name. If the bus failed to start, probe_ stays null;
    // SetUp asserts both addresses before any probe is used.
    ProbedBus() {
        static int sequence = 0;
        probeName_ = QStringLiteral("probe-%1").arg(++sequence);
        if (!address().empty())
            probe_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(address()), probeName_));
    }
    // The handle is dropped first, then the named connection is closed, so a later test's probe
    // does not find this one still registered under Qt's connection list.
    ~ProbedBus() {
        probe_.reset();
        QDBusConnection::disconnectFromBus(probeName_);
    }
    QDBusConnection& probe() { return *probe_; }
    // Asks the bus daemon, through the probe connection, whether any process currently owns the
    // name.
    bool owned(const QString& name) { return probe_->interface()->isServiceRegistered(name).value(); }

private:
    QString probeName_;
    std::unique_ptr<QDBusConnection> probe_;
};

// Pumps Qt events for up to 10 ms per round so that D-Bus replies and signals are delivered on
// this thread. It returns as soon as done holds and checks once more at the end. Only the 10 ms
// sleeps are counted, so the real wait can run past the given seconds.
bool waitFor(const std::function<bool()>& done, double seconds = 5) {
    for (double waited = 0; waited < seconds; waited += 0.01) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

// The predicate never holds, so this pumps events for the whole period. It is used where a test
// expects nothing to change, or to let connections and initial reads finish.
void settle(double seconds) { waitFor([] { return false; }, seconds); }

class SystemEventsTest : public ::testing::Test {
protected:
    // Order matters: the application exists and the main queue is adopted before anything posts to
    // it, and the status is reset so the previous test's values are not seen.
    void SetUp() override {
        qtApplication();
        MainQueue::shared().adoptCurrentThread();
        SystemStatus::current().reset();
        ASSERT_FALSE(systemBus.address().empty());
        ASSERT_FALSE(sessionBus.address().empty());
    }
    void TearDown() override {
        events.reset();
        fakes.clear();
        SystemStatus::current().reset();
    }
    // Starts a stand-in and waits until it owns its name.
    void start(ProbedBus& bus, const std::string& role, const QString& name, const std::string& initial = "{}") {
        fakes.emplace_back(std::vector<std::string>{"/usr/bin/python3", ZORVIK_FAKE_SERVICES, bus.address(), role, initial});
        ASSERT_TRUE(waitFor([&] { return bus.owned(name); })) << role;
    }
    void startEvents() { events = std::make_unique<SystemEvents>(systemBus.address(), sessionBus.address()); }
    // Sends an order to a stand-in's control object.
    void order(ProbedBus& bus, const QString& name, const QString& method, const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(name, QStringLiteral("/org/zorvik/Test"), QStringLiteral("org.zorvik.Test"), method);
        message.setArguments(arguments);
        const QDBusMessage reply = bus.probe().call(message, QDBus::Block, 5000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    // Wrapping in QDBusVariant sends the value as a D-Bus variant rather than as its own type.
    static QVariant variant(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }

    // Declared before fakes and events, so the buses are destroyed after both.
    ProbedBus systemBus, sessionBus;
    std::vector<ChildProcess> fakes;
    std::unique_ptr<SystemEvents> events;
};

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString upower = QStringLiteral("org.freedesktop.UPower");
const QString hadess = QStringLiteral("net.hadess.PowerProfiles");
const QString upowerProfiles = QStringLiteral("org.freedesktop.UPower.PowerProfiles");
const QString fdoSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString gnomeSaver = QStringLiteral("org.gnome.ScreenSaver");
const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");

// The session id is cleared here; ValuesAreReadAtStartThroughEitherPortalVersion sets one.
TEST_F(SystemEventsTest, EverySignalReachesTheStatusAndIsUndone) {
    unsetenv("XDG_SESSION_ID");
    start(systemBus, "login1", login1);
    start(systemBus, "upower", upower);
    start(systemBus, "ppd-hadess", hadess);
    start(systemBus, "ppd-upower", upowerProfiles);
    start(sessionBus, "screensaver-fdo", fdoSaver);
    start(sessionBus, "screensaver-gnome", gnomeSaver);
    start(sessionBus, "portal-v2", portal, R"({"org.gnome.desktop.interface|enable-animations": true})");
    startEvents();
    // Gives SystemEvents time to connect and read the starting values before each case checks that
    // its flag is still off.
    settle(0.3);
    auto& status = SystemStatus::current();
    struct Case {
        const char* name;
        ProbedBus& bus;
        QString service, method;
        QVariantList on, off;
        std::function<bool()> value;
    };
    const Case cases[] = {
        {"sleep", systemBus, login1, "Sleep", {true}, {false}, [&] { return status.asleep(); }},
        {"session inactive", systemBus, login1, "Set", {"Active", variant(false), true}, {"Active", variant(true), true},
         [&] { return status.sessionInactive(); }},
        {"session locked", systemBus, login1, "Set", {"LockedHint", variant(true), true},
         {"LockedHint", variant(false), true}, [&] { return status.sessionInactive(); }},
        {"freedesktop screensaver", sessionBus, fdoSaver, "SetActive", {true}, {false},
         [&] { return status.displaysAsleep(); }},
        {"GNOME screensaver", sessionBus, gnomeSaver, "SetActive", {true}, {false},
         [&] { return status.displaysAsleep(); }},
        {"battery", systemBus, upower, "Set", {"OnBattery", variant(true), true}, {"OnBattery", variant(false), true},
         [&] { return status.onBattery(); }},
        {"power saver (old name)", systemBus, hadess, "Set", {"ActiveProfile", variant("power-saver"), true},
         {"ActiveProfile", variant("balanced"), true}, [&] { return status.powerSaver(); }},
        {"power saver (new name)", systemBus, upowerProfiles, "Set", {"ActiveProfile", variant("power-saver"), true},
         {"ActiveProfile", variant("performance"), true}, [&] { return status.powerSaver(); }},
        {"GNOME animations off", sessionBus, portal, "SetSetting",
         {"org.gnome.desktop.interface", "enable-animations", variant(false)},
         {"org.gnome.desktop.interface", "enable-animations", variant(true)}, [&] { return status.reduceMotion(); }},
        {"portal high contrast", sessionBus, portal, "SetSetting", {"org.freedesktop.appearance", "contrast", variant(1u)},
         {"org.freedesktop.appearance", "contrast", variant(0u)}, [&] { return status.reduceTransparency(); }},
    };
    // Each case is turned on and then undone, so the next case starts from false.
    for (const auto& c : cases) {
        EXPECT_FALSE(c.value()) << c.name << " before";
        order(c.bus, c.service, c.method, c.on);
        EXPECT_TRUE(waitFor(c.value)) << c.name;
        order(c.bus, c.service, c.method, c.off);
        EXPECT_TRUE(waitFor([&] { return !c.value(); })) << c.name << " undone";
    }
    // The portal's own key wins over GNOME's.
    order(sessionBus, portal, "SetSetting", {"org.freedesktop.appearance", "reduced-motion", variant(1u)});
    // Portal reduced-motion 1 turns reduceMotion on. Enable-animations was left true by the last
    // case.
    EXPECT_TRUE(waitFor([&] { return status.reduceMotion(); }));
    order(sessionBus, portal, "SetSetting", {"org.freedesktop.appearance", "reduced-motion", variant(0u)});
    order(sessionBus, portal, "SetSetting", {"org.gnome.desktop.interface", "enable-animations", variant(false)});
    settle(0.3);
    // After reduced-motion 0, GNOME's animations-off is ignored: the portal's explicit 0 outranks
    // it.
    EXPECT_FALSE(status.reduceMotion());
    // GNOME's high contrast counts only where the portal has no contrast preference of its own.
    order(sessionBus, portal, "SetSetting", {"org.gnome.desktop.a11y.interface", "high-contrast", variant(true)});
    settle(0.3);
    // The last case left the portal's contrast at 0, which is a preference of its own.
    EXPECT_FALSE(status.reduceTransparency()) << "the portal's contrast 0 wins";
}

TEST_F(SystemEventsTest, HighContrastFollowsGnomeWithoutThePortalsKeyAndEndsWithThePortal) {
    start(sessionBus, "portal-v2", portal, R"({"org.gnome.desktop.a11y.interface|high-contrast": true})");
    startEvents();
    auto& status = SystemStatus::current();
    EXPECT_TRUE(waitFor([&] { return status.reduceTransparency(); }));
    order(sessionBus, portal, "SetSetting", {"org.gnome.desktop.a11y.interface", "high-contrast", variant(false)});
    EXPECT_TRUE(waitFor([&] { return !status.reduceTransparency(); }));
    order(sessionBus, portal, "SetSetting", {"org.gnome.desktop.a11y.interface", "high-contrast", variant(true)});
    ASSERT_TRUE(waitFor([&] { return status.reduceTransparency(); }));
    fakes.back().stop(SIGKILL);
    EXPECT_TRUE(waitFor([&] { return !status.reduceTransparency(); })) << "no portal: off";
}

TEST_F(SystemEventsTest, ValuesAreReadAtStartThroughEitherPortalVersion) {
    setenv("XDG_SESSION_ID", "31", 1);
    start(systemBus, "login1", login1, R"({"LockedHint": true})");
    start(systemBus, "upower", upower, R"({"OnBattery": true})");
    start(systemBus, "ppd-hadess", hadess, R"({"ActiveProfile": "power-saver"})");
    start(sessionBus, "screensaver-gnome", gnomeSaver, R"({"Active": true})");
    start(sessionBus, "portal-v1", portal, R"({"org.freedesktop.appearance|reduced-motion": 1})");
    startEvents();
    auto& status = SystemStatus::current();
    EXPECT_TRUE(waitFor([&] {
        return status.sessionInactive() && status.onBattery() && status.powerSaver() && status.displaysAsleep() &&
               status.reduceMotion();
    })) << status.sessionInactive() << status.onBattery() << status.powerSaver() << status.displaysAsleep()
        << status.reduceMotion();
    // Runs even when the EXPECT fails; only a failed ASSERT in start would skip it.
    unsetenv("XDG_SESSION_ID");
}

TEST_F(SystemEventsTest, OnlyTheOwnerOfTheNameIsHeard) {
    start(systemBus, "login1", login1);
    startEvents();
    settle(0.3);
    // The forger is a separate process on the system bus that does not own login1's name.
    ChildProcess forger({"/usr/bin/python3", ZORVIK_FAKE_SERVICES, systemBus.address(), "forge"});
    EXPECT_EQ(forger.wait(10), 0);
    // A genuine signal sent after the forged one has arrived once this holds.
    order(systemBus, login1, "Set", {"LockedHint", variant(true), true});
    ASSERT_TRUE(waitFor([] { return SystemStatus::current().sessionInactive(); }));
    EXPECT_FALSE(SystemStatus::current().asleep()) << "a forged PrepareForSleep pauses nobody";
}

TEST_F(SystemEventsTest, AScreensaverThatDiesWhileActiveWakesTheDisplays) {
    start(sessionBus, "screensaver-fdo", fdoSaver);
    startEvents();
    settle(0.3);
    order(sessionBus, fdoSaver, "SetActive", {true});
    ASSERT_TRUE(waitFor([] { return SystemStatus::current().displaysAsleep(); }));
    fakes.back().stop(SIGKILL);
    EXPECT_TRUE(waitFor([] { return !SystemStatus::current().displaysAsleep(); }));
}

TEST_F(SystemEventsTest, APowerChangeUnannouncedDuringSleepIsReadAfterTheWake) {
    start(systemBus, "login1", login1);
    start(systemBus, "upower", upower);
    startEvents();
    settle(0.3);
    order(systemBus, login1, "Sleep", {true});
    ASSERT_TRUE(waitFor([] { return SystemStatus::current().asleep(); }));
    // This check shows that no signal was sent and nothing was read while asleep; only the wake
    // brings the battery state in.
    order(systemBus, upower, "Set", {"OnBattery", variant(true), false});  // no signal
    settle(0.3);
    EXPECT_FALSE(SystemStatus::current().onBattery());
    order(systemBus, login1, "Sleep", {false});
    EXPECT_TRUE(waitFor([] { return !SystemStatus::current().asleep() && SystemStatus::current().onBattery(); }));
}

TEST_F(SystemEventsTest, WithoutBusesEverythingStaysNeutral) {
    // Neither address has a bus behind it. Construction still succeeds, and every flag keeps its
    // reset value.
    events = std::make_unique<SystemEvents>("unix:path=/nonexistent/zorvik-bus", "unix:path=/nonexistent/zorvik-bus");
    settle(0.3);
    const auto& status = SystemStatus::current();
    EXPECT_FALSE(status.asleep() || status.sessionInactive() || status.displaysAsleep() || status.onBattery() ||
                 status.powerSaver() || status.reduceMotion());
}

}  // namespace
}  // namespace zorvik::test
