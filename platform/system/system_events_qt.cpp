/*
 * Keeps SystemStatus::current() in step with desktop state read over D-Bus: sleep and session
 * activity from logind, battery from UPower, the power-saver profile, screen savers, and the
 * portal's or GNOME's motion and contrast settings. SystemEventsReceiver subscribes to each
 * service's change signals and watches each bus name. It reads values by asynchronous calls at
 * construction, when a name gains an owner, after waking and on reread(). When a name loses its
 * owner, its values fall back to defaults. Signals and replies share one generation counter per
 * source: a signal moves it on, so a reply to a call started before that signal is dropped.
 * SystemEvents owns the receiver and forwards reread() to it.
 */
#include "platform/system/system_events_qt.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/system/system_status.h"

namespace zorvik {

namespace {

// Used by every asynchronous call. A service that gives no answer within two seconds produces an
// error reply, which the callers treat as having no value.
constexpr int callTimeout = 2000;  // ms
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString login1Session = QStringLiteral("org.freedesktop.login1.Session");
const QString upower = QStringLiteral("org.freedesktop.UPower");
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");

// Where a property or method lives: bus name, object path and interface. The arrays below are
// indexed by the same i that names a source's generation key and picks its slot.
struct Service {
    QString name, path, interface;
};
// power-profiles-daemon answers under its old name and the one it took when it joined UPower.
const std::array<Service, 2> profileServices{{
    {QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
     QStringLiteral("net.hadess.PowerProfiles")},
    {QStringLiteral("org.freedesktop.UPower.PowerProfiles"), QStringLiteral("/org/freedesktop/UPower/PowerProfiles"),
     QStringLiteral("org.freedesktop.UPower.PowerProfiles")},
}};
// Kept in the same order as screenSaverSources. Screen saver i therefore reports its own
// display-sleep source, and when one goes away only its own flag is cleared.
const std::array<Service, 2> screenSavers{{
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
     QStringLiteral("org.freedesktop.ScreenSaver")},
    {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
     QStringLiteral("org.gnome.ScreenSaver")},
}};
const std::array<DisplaySleepSource, 2> screenSaverSources{DisplaySleepSource::freedesktopScreenSaver,
                                                          DisplaySleepSource::gnomeScreenSaver};

// The two settings Reduce Motion is read from: the portal's own key, else GNOME's animations.
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString reducedMotion = QStringLiteral("reduced-motion");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString enableAnimations = QStringLiteral("enable-animations");
// And Reduce Transparency: the portal's contrast preference, else GNOME's high contrast.
const QString contrast = QStringLiteral("contrast");
const QString gnomeA11yInterface = QStringLiteral("org.gnome.desktop.a11y.interface");
const QString highContrast = QStringLiteral("high-contrast");

// A D-Bus variant may arrive wrapped in further variants (the portal's old Read wraps twice).
QVariant unwrap(QVariant value) {
    // Removes at most four QDBusVariant layers. A value that is not a QDBusVariant comes back
    // unchanged.
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

// Declared here with Q_OBJECT, so the moc output included at the end of the file supplies the
// slots that the string-based SLOT() connections below find by signature.
class SystemEventsReceiver : public QObject {
    Q_OBJECT

public:
    // Signals are connected before the first reads. A change that arrives during a read then moves
    // its generation on, so the stale reply is dropped rather than the change being lost.
    SystemEventsReceiver(const std::optional<std::string>& systemAddress, const std::optional<std::string>& sessionAddress)
        : system_(openBus(systemAddress, QDBusConnection::SystemBus, "zorvik-system-")),
          session_(openBus(sessionAddress, QDBusConnection::SessionBus, "zorvik-session-")) {
        if (system_.isConnected()) {
            // The signal carries true when the system is about to sleep and false on waking.
            system_.connect(login1, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), this,
                            SLOT(prepareForSleep(bool)));
            system_.connect(upower, upowerPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                            SLOT(upowerChanged(QString, QVariantMap, QStringList)));
            // Each profile service gets its own slot because the signal itself does not say which
            // service sent it, and the handler must know which entry of profiles_ to update.
            system_.connect(profileServices[0].name, profileServices[0].path, propertiesInterface,
                            QStringLiteral("PropertiesChanged"), this,
                            SLOT(profilesChanged0(QString, QVariantMap, QStringList)));
            system_.connect(profileServices[1].name, profileServices[1].path, propertiesInterface,
                            QStringLiteral("PropertiesChanged"), this,
                            SLOT(profilesChanged1(QString, QVariantMap, QStringList)));
            // When logind leaves, sleep and session fall back to awake, active and unlocked.
            // Moving both generations on drops any read still waiting on the old owner.
            watch(system_, login1, [this](bool present) {
                if (present) return readLogind();
                ++generation_["sleep"], ++generation_["session"];
                SystemStatus::current().setAsleep(false);
                active_ = true, locked_ = false;
                applySession();
            });
            // When UPower leaves, on-battery goes back to false and any pending read from the old
            // owner is dropped.
            watch(system_, upower, [this](bool present) {
                if (present) return readUPower();
                ++generation_["upower"];
                SystemStatus::current().setOnBattery(false);
            });
            // The index is captured so that one service disappearing clears only its own profile;
            // the other service may still report power-saver.
            for (std::size_t i = 0; i < profileServices.size(); ++i)
                watch(system_, profileServices[i].name, [this, i](bool present) {
                    if (present) return readProfile(i);
                    ++generation_["profile" + std::to_string(i)];
                    profiles_[i].reset();
                    applyProfiles();
                });
        }
        if (session_.isConnected()) {
            // With an empty path, ActiveChanged is matched from any object path under that name.
            session_.connect(screenSavers[0].name, QString(), screenSavers[0].interface, QStringLiteral("ActiveChanged"),
                             this, SLOT(screenSaverChanged0(bool)));
            session_.connect(screenSavers[1].name, QString(), screenSavers[1].interface, QStringLiteral("ActiveChanged"),
                             this, SLOT(screenSaverChanged1(bool)));
            session_.connect(portal, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
                             SLOT(settingChanged(QString, QString, QDBusVariant)));
            for (std::size_t i = 0; i < screenSavers.size(); ++i)
                watch(session_, screenSavers[i].name, [this, i](bool present) {
                    if (present) return readScreenSaver(i);
                    ++generation_["screenSaver" + std::to_string(i)];
                    SystemStatus::current().setDisplaysAsleep(screenSaverSources[i], false);
                });
            // portalVersion1_ is cleared on every owner change, so a new portal owner is asked
            // with ReadOne first. On loss, both generations move on because the portal serves both
            // the motion and the contrast settings.
            watch(session_, portal, [this](bool present) {
                portalVersion1_ = false;
                if (present) return readPortal();
                ++generation_["portal"];
                ++generation_["contrast"];
                appearance_.reset(), animations_.reset();
                contrast_.reset(), highContrast_.reset();
                applyReduceMotion();
                applyReduceTransparency();
            });
        }
        // reread() covers everything except the sleep flag. Otherwise readSleep runs only when
        // logind appears, so it is called here for the initial state.
        reread();
        readSleep();
    }

    ~SystemEventsReceiver() override {
        // Only connections opened by address are recorded here; the shared system and session
        // buses are left connected.
        for (const auto& name : privateConnections_) QDBusConnection::disconnectFromBus(name);
    }

    // Everything but the sleep flag, which its own signal keeps.
    void reread() {
        if (system_.isConnected()) {
            readSession();
            readUPower();
            for (std::size_t i = 0; i < profileServices.size(); ++i) readProfile(i);
        }
        if (session_.isConnected()) {
            for (std::size_t i = 0; i < screenSavers.size(); ++i) readScreenSaver(i);
            readPortal();
        }
    }

public Q_SLOTS:
    // Moving the sleep generation on drops a PreparingForSleep read that started before this
    // signal.
    void prepareForSleep(bool start) {
        ++generation_["sleep"];
        SystemStatus::current().setAsleep(start);
        // A screensaver may have died or a cable been pulled while asleep, unannounced.
        if (!start) reread();
    }
    // Properties carried in the signal are applied at once. Properties only named as invalidated
    // come without a value, so the session's properties are all read again.
    void sessionChanged(const QString&, const QVariantMap& changed, const QStringList& invalidated) {
        ++generation_["session"];
        if (changed.contains(QStringLiteral("Active"))) active_ = unwrap(changed.value(QStringLiteral("Active"))).toBool();
        if (changed.contains(QStringLiteral("LockedHint")))
            locked_ = unwrap(changed.value(QStringLiteral("LockedHint"))).toBool();
        applySession();
        if (invalidated.contains(QStringLiteral("Active")) || invalidated.contains(QStringLiteral("LockedHint")))
            readSessionProperties();
    }
    // Same pattern as the session: a carried value is applied directly, and an invalidated one is
    // read again.
    void upowerChanged(const QString&, const QVariantMap& changed, const QStringList& invalidated) {
        ++generation_["upower"];
        if (changed.contains(QStringLiteral("OnBattery")))
            SystemStatus::current().setOnBattery(unwrap(changed.value(QStringLiteral("OnBattery"))).toBool());
        if (invalidated.contains(QStringLiteral("OnBattery"))) readUPower();
    }
    void profilesChanged0(const QString&, const QVariantMap& changed, const QStringList& invalidated) {
        profileChanged(0, changed, invalidated);
    }
    void profilesChanged1(const QString&, const QVariantMap& changed, const QStringList& invalidated) {
        profileChanged(1, changed, invalidated);
    }
    void screenSaverChanged0(bool active) { screenSaverChanged(0, active); }
    void screenSaverChanged1(bool active) { screenSaverChanged(1, active); }
    // Contrast keys move the "contrast" generation and motion keys move the "portal" one, so a
    // change of one kind does not drop a pending read of the other. Keys from other namespaces
    // return before touching any generation.
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
        if ((space == appearance && key == contrast) || (space == gnomeA11yInterface && key == highContrast)) {
            ++generation_["contrast"];
            // The portal's contrast is a number, and only 1 counts as high contrast.
            if (space == appearance)
                contrast_ = unwrap(value.variant()).toUInt() == 1;
            else
                highContrast_ = unwrap(value.variant()).toBool();
            return applyReduceTransparency();
        }
        if (space == appearance && key == reducedMotion) {
            ++generation_["portal"];
            appearance_ = unwrap(value.variant()).toUInt() == 1;
        } else if (space == gnomeInterface && key == enableAnimations) {
            ++generation_["portal"];
            animations_ = unwrap(value.variant()).toBool();
        } else {
            return;
        }
        applyReduceMotion();
    }

private:
    // Without an address, the process-wide shared bus is used. With one, a private connection is
    // opened under a name unique within the process, and the name is kept for the destructor. The
    // counter is shared by both buses: given both addresses, the first receiver names them
    // zorvik-system-1 and zorvik-session-2. privateConnections_ is declared before system_ and
    // session_ so that it already exists when these initializers push into it.
    QDBusConnection openBus(const std::optional<std::string>& address, QDBusConnection::BusType type,
                            const char* prefix) {
        if (!address) return type == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
        static int sequence = 0;
        const QString name = QString::fromUtf8(prefix) + QString::number(++sequence);
        privateConnections_.push_back(name);
        return QDBusConnection::connectToBus(QString::fromStdString(*address), name);
    }

    // `present` is true when the name gained an owner, false when it lost it.
    void watch(QDBusConnection& bus, const QString& name, std::function<void(bool present)> changed) {
        // The watcher is parented to the receiver, so it lives exactly as long as the receiver.
        auto* watcher = new QDBusServiceWatcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [changed](const QString&, const QString&, const QString& owner) { changed(!owner.isEmpty()); });
    }

    // Calls a method; `done` gets the reply, or none on an error or timeout, unless a signal of
    // the same source arrived meanwhile (its value is newer than the reply's).
    void call(QDBusConnection& bus, const QDBusMessage& message, const std::string& source,
              std::function<void(const std::optional<QDBusMessage>& reply)> done) {
        // Example: a "upower" read starts at generation 3, and a PropertiesChanged moves it to 4
        // before the reply arrives; the reply then finds 4 ≠ 3 and is dropped without calling
        // done. operator[] creates a source not yet seen at 0. Error replies, timeouts included,
        // give done no value.
        const int generation = generation_[source];
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, callTimeout), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, source, generation, done](QDBusPendingCallWatcher* finished) {
                    // deleteLater is used because the watcher is still emitting this signal.
                    finished->deleteLater();
                    if (generation_[source] != generation) return;
                    const QDBusMessage reply = finished->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage)
                        done(reply);
                    else
                        done(std::nullopt);
                });
    }
    // Uses the standard Properties.Get. The reply's single variant is unwrapped before done sees
    // it, and a failed or empty reply gives no value.
    void getProperty(QDBusConnection& bus, const Service& service, const QString& property,
                     const std::string& source, std::function<void(const std::optional<QVariant>&)> done) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(service.name, service.path, propertiesInterface, QStringLiteral("Get"));
        message << service.interface << property;
        call(bus, message, source, [done](const std::optional<QDBusMessage>& reply) {
            if (reply && !reply->arguments().isEmpty())
                done(unwrap(reply->arguments().front()));
            else
                done(std::nullopt);
        });
    }

    void readLogind() {
        readSleep();
        readSession();
    }
    // A failed read counts as not asleep.
    void readSleep() {
        if (!system_.isConnected()) return;
        getProperty(system_, {login1, login1Path, login1Manager}, QStringLiteral("PreparingForSleep"), "sleep",
                    [](const std::optional<QVariant>& value) {
                        SystemStatus::current().setAsleep(value && value->toBool());
                    });
    }
    // Finds this process's logind session: by XDG_SESSION_ID when it is set and non-empty,
    // otherwise by this process's PID. The path is remembered and its PropertiesChanged
    // subscribed, so later calls go straight to GetAll. A failed lookup leaves sessionPath_ empty,
    // so the next reread tries again.
    void readSession() {
        if (!sessionPath_.isEmpty()) return readSessionProperties();
        const char* id = std::getenv("XDG_SESSION_ID");
        QDBusMessage message;
        if (id && *id) {
            message = QDBusMessage::createMethodCall(login1, login1Path, login1Manager, QStringLiteral("GetSession"));
            message << QString::fromUtf8(id);
        } else {
            message =
                QDBusMessage::createMethodCall(login1, login1Path, login1Manager, QStringLiteral("GetSessionByPID"));
            message << static_cast<quint32>(::getpid());
        }
        call(system_, message, "session", [this](const std::optional<QDBusMessage>& reply) {
            if (!reply || reply->arguments().isEmpty()) return;
            const QString path = reply->arguments().front().value<QDBusObjectPath>().path();
            if (path.isEmpty()) return;
            sessionPath_ = path;
            system_.connect(login1, sessionPath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                            SLOT(sessionChanged(QString, QVariantMap, QStringList)));
            readSessionProperties();
        });
    }
    void readSessionProperties() {
        QDBusMessage message =
            QDBusMessage::createMethodCall(login1, sessionPath_, propertiesInterface, QStringLiteral("GetAll"));
        message << login1Session;
        call(system_, message, "session", [this](const std::optional<QDBusMessage>& reply) {
            if (!reply || reply->arguments().isEmpty()) return;
            const QVariantMap values = qdbus_cast<QVariantMap>(reply->arguments().front());
            // A session that does not report Active counts as active; a missing LockedHint reads
            // as unlocked.
            active_ = !values.contains(QStringLiteral("Active")) || unwrap(values.value(QStringLiteral("Active"))).toBool();
            locked_ = unwrap(values.value(QStringLiteral("LockedHint"))).toBool();
            applySession();
        });
    }
    // Only an active, unlocked session counts as in use. Active but locked, or inactive, both
    // report inactive.
    void applySession() { SystemStatus::current().setSessionInactive(!active_ || locked_); }

    // A failed read counts as running on mains power.
    void readUPower() {
        getProperty(system_, {upower, upowerPath, upower}, QStringLiteral("OnBattery"), "upower",
                    [](const std::optional<QVariant>& value) {
                        SystemStatus::current().setOnBattery(value && value->toBool());
                    });
    }

    // A failed read clears that service's profile to none.
    void readProfile(std::size_t i) {
        getProperty(system_, profileServices[i], QStringLiteral("ActiveProfile"), "profile" + std::to_string(i),
                    [this, i](const std::optional<QVariant>& value) {
                        profiles_[i] = value ? std::optional<QString>(value->toString()) : std::nullopt;
                        applyProfiles();
                    });
    }
    void profileChanged(std::size_t i, const QVariantMap& changed, const QStringList& invalidated) {
        ++generation_["profile" + std::to_string(i)];
        if (changed.contains(QStringLiteral("ActiveProfile")))
            profiles_[i] = unwrap(changed.value(QStringLiteral("ActiveProfile"))).toString();
        applyProfiles();
        if (invalidated.contains(QStringLiteral("ActiveProfile"))) readProfile(i);
    }
    // Power saver is on when either service reports "power-saver"; a service with no value never
    // counts. Example: {"balanced", none} gives false, and {none, "power-saver"} gives true.
    void applyProfiles() {
        bool saver = false;
        for (const auto& profile : profiles_) saver = saver || profile == QStringLiteral("power-saver");
        SystemStatus::current().setPowerSaver(saver);
    }

    void readScreenSaver(std::size_t i) {
        const auto& service = screenSavers[i];
        const QDBusMessage message =
            QDBusMessage::createMethodCall(service.name, service.path, service.interface, QStringLiteral("GetActive"));
        // Any failure, including a service that is absent, reports that source's displays as
        // awake.
        call(session_, message, "screenSaver" + std::to_string(i), [i](const std::optional<QDBusMessage>& reply) {
            const bool active = reply && !reply->arguments().isEmpty() && unwrap(reply->arguments().front()).toBool();
            SystemStatus::current().setDisplaysAsleep(screenSaverSources[i], active);
        });
    }
    void screenSaverChanged(std::size_t i, bool active) {
        ++generation_["screenSaver" + std::to_string(i)];
        SystemStatus::current().setDisplaysAsleep(screenSaverSources[i], active);
    }

    void readPortal() {
        // The two motion settings share the "portal" generation; the two contrast settings share
        // "contrast".
        readSetting(appearance, reducedMotion, [this](const std::optional<QVariant>& value) {
            appearance_ = value ? std::optional<bool>(value->toUInt() == 1) : std::nullopt;
            applyReduceMotion();
        });
        readSetting(gnomeInterface, enableAnimations, [this](const std::optional<QVariant>& value) {
            animations_ = value ? std::optional<bool>(value->toBool()) : std::nullopt;
            applyReduceMotion();
        });
        // `into` refers to a member of the receiver. The reply handler belongs to a watcher
        // parented to the receiver, so the reference lasts as long as the read can finish.
        const auto readContrast = [this](const QString& space, const QString& key, std::optional<bool>& into,
                                         bool (*on)(const QVariant&)) {
            readSetting(
                space, key,
                [this, &into, on](const std::optional<QVariant>& value) {
                    into = value ? std::optional<bool>(on(*value)) : std::nullopt;
                    applyReduceTransparency();
                },
                "contrast");
        };
        readContrast(appearance, contrast, contrast_, [](const QVariant& value) { return value.toUInt() == 1; });
        readContrast(gnomeA11yInterface, highContrast, highContrast_, [](const QVariant& value) { return value.toBool(); });
    }
    // ReadOne answers the value; the first portal version has only Read, whose value comes
    // wrapped in a second variant.
    // `source`: the generation a change of this setting moves on, so an older reply is dropped.
    void readSetting(const QString& space, const QString& key, std::function<void(const std::optional<QVariant>&)> done,
                     const std::string& source = "portal") {
        // Asks with ReadOne unless a portal has already answered that it lacks that method. If
        // ReadOne fails with UnknownMethod, portalVersion1_ is set and the same setting is read
        // again with Read, whose extra variant layer unwrap removes. `version1` records which
        // method this call used, so a failing Read never retries itself.
        QDBusMessage message = QDBusMessage::createMethodCall(
            portal, portalPath, portalSettings, portalVersion1_ ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
        message << space << key;
        const bool version1 = portalVersion1_;
        const int generation = generation_[source];
        auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(message, callTimeout), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, space, key, done, version1, generation, source](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    if (generation_[source] != generation) return;
                    const QDBusMessage reply = finished->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                        return done(unwrap(reply.arguments().front()));
                    if (!version1 && reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) {
                        portalVersion1_ = true;
                        return readSetting(space, key, done, source);
                    }
                    done(std::nullopt);
                });
    }
    void applyReduceMotion() {
        // The portal's value wins whenever it is known; otherwise GNOME's enable-animations
        // decides, inverted. Example: appearance_ none and animations_ false gives reduce true;
        // appearance_ false and animations_ false gives false.
        const bool reduce = appearance_ ? *appearance_ : animations_ ? !*animations_ : false;
        SystemStatus::current().setReduceMotion(reduce);
    }
    void applyReduceTransparency() {
        // Same precedence: the portal's contrast first, then GNOME's high contrast, and off when
        // neither is known.
        SystemStatus::current().setReduceTransparency(contrast_ ? *contrast_ : highContrast_.value_or(false));
    }

    std::vector<QString> privateConnections_;
    QDBusConnection system_;
    QDBusConnection session_;
    std::map<std::string, int> generation_;  // per source; a signal moves it on, so older replies drop
    QString sessionPath_;
    bool active_ = true;
    bool locked_ = false;
    // Indexed like profileServices. An entry is none when that service is absent or its read
    // failed.
    std::array<std::optional<QString>, 2> profiles_;
    std::optional<bool> appearance_;  // "reduced-motion" is 1
    std::optional<bool> animations_;  // GNOME's "enable-animations"
    std::optional<bool> contrast_;      // the portal's "contrast" is 1 (high)
    std::optional<bool> highContrast_;  // GNOME's a11y "high-contrast"
    // Set once the portal answered ReadOne with UnknownMethod, and reset whenever the portal's
    // owner changes.
    bool portalVersion1_ = false;
};

// Creating the receiver starts its subscriptions and first reads. A given address opens a private
// connection instead of the shared bus.
SystemEvents::SystemEvents(std::optional<std::string> systemAddress, std::optional<std::string> sessionAddress)
    : receiver_(std::make_unique<SystemEventsReceiver>(systemAddress, sessionAddress)) {}

SystemEvents::~SystemEvents() = default;

// Reads every source again except the sleep flag.
void SystemEvents::reread() { receiver_->reread(); }

}  // namespace zorvik

#include "system_events_qt.moc"
