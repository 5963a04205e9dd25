/*
 * Holds the process-wide system status as plain fields and turns each setter call into at most one
 * notification, posted only when the stored value really differs. Display sleep is the one value
 * built from several sources, each a bit in a mask, and reset() drives every setter back to
 * neutral, so listeners hear only the edges it really causes.
 */
#include "platform/system/system_status.h"

#include "base/notification_center.h"

namespace zorvik {

namespace {

// Assigns and reports true only on a real change, which is what keeps a re-read that finds the
// same value silent.
template <typename T>
bool change(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

void post(const char* name) { NotificationCenter::defaultCenter().post(name); }

}  // namespace

SystemStatus& SystemStatus::current() {
    // A function-local static, built on first call; the header keeps it to the main thread, so
    // nothing here locks.
    static SystemStatus status;
    return status;
}

void SystemStatus::setAsleep(bool value) {
    if (change(asleep_, value)) post(value ? SystemNotification::willSleep : SystemNotification::didWake);
}

void SystemStatus::setSessionInactive(bool value) {
    if (change(sessionInactive_, value))
        post(value ? SystemNotification::sessionDidResignActive : SystemNotification::sessionDidBecomeActive);
}

void SystemStatus::setDisplaysAsleep(DisplaySleepSource source, bool value) {
    const auto bit = static_cast<unsigned>(source);
    // Each source owns one bit: freedesktop (2) asleep while gnome (4) is asleep gives 6, and
    // freedesktop waking leaves 4, so the displays stay asleep until the last source clears.
    displaySleepSources_ = value ? displaySleepSources_ | bit : displaySleepSources_ & ~bit;
    if (change(displaysAsleep_, displaySleepSources_ != 0))
        post(displaysAsleep_ ? SystemNotification::screensDidSleep : SystemNotification::screensDidWake);
}

void SystemStatus::setOnBattery(bool value) {
    if (change(onBattery_, value)) post(SystemNotification::powerSourceChanged);
}

void SystemStatus::setPowerSaver(bool value) {
    if (change(powerSaver_, value)) post(SystemNotification::powerStateChanged);
}

void SystemStatus::setThermalState(ThermalState value) {
    if (change(thermal_, value)) post(SystemNotification::thermalStateChanged);
}

void SystemStatus::setReduceMotion(bool value) {
    if (change(reduceMotion_, value)) post(SystemNotification::reduceMotionChanged);
}

void SystemStatus::setReduceTransparency(bool value) {
    if (change(reduceTransparency_, value)) post(SystemNotification::reduceTransparencyChanged);
}

void SystemStatus::reset() {
    setAsleep(false);
    setSessionInactive(false);
    for (auto source : {DisplaySleepSource::xScreenSaver, DisplaySleepSource::freedesktopScreenSaver,
                        DisplaySleepSource::gnomeScreenSaver})
        setDisplaysAsleep(source, false);
    setOnBattery(false);
    setPowerSaver(false);
    setThermalState(ThermalState::nominal);
    setReduceMotion(false);
    setReduceTransparency(false);
}

}  // namespace zorvik
