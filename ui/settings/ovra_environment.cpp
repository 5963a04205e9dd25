/*
 * Keeps one window's Reduce Motion and Reduce Transparency values in step with the system. The
 * constructor reads both from SystemStatus and subscribes to their change notifications. Each
 * handler rereads its value and emits only on a real change.
 */
#include "ui/settings/ovra_environment.h"

#include "platform/system/system_status.h"

namespace zorvik {

OvraEnvironment::OvraEnvironment(bool reduceMotionOverride, QObject* parent)
    : QObject(parent),
      reduceMotionOverride_(reduceMotionOverride),
      systemReduceMotion_(SystemStatus::current().reduceMotion()),
      reduceTransparency_(SystemStatus::current().reduceTransparency()) {
    // The tokens are kept as members alongside the object, and the callbacks capture this.
    reduceMotionToken_ = NotificationCenter::defaultCenter().addObserver(
        SystemNotification::reduceMotionChanged, [this](const Notification&) { systemReduceMotionChanged(); });
    reduceTransparencyToken_ = NotificationCenter::defaultCenter().addObserver(
        SystemNotification::reduceTransparencyChanged,
        [this](const Notification&) { systemReduceTransparencyChanged(); });
}

void OvraEnvironment::systemReduceMotionChanged() {
    // The combined value is compared, so with the override on, a system change never emits: before
    // and after both read true.
    const bool before = reduceMotion();
    systemReduceMotion_ = SystemStatus::current().reduceMotion();
    if (reduceMotion() != before) Q_EMIT reduceMotionChanged();
}

void OvraEnvironment::systemReduceTransparencyChanged() {
    const bool value = SystemStatus::current().reduceTransparency();
    if (value == reduceTransparency_) return;
    reduceTransparency_ = value;
    Q_EMIT reduceTransparencyChanged();
}

}  // namespace zorvik
