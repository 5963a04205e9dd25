#include "ui/settings/ovra_environment.h"

#include "platform/system/system_status.h"

namespace zorvik {

OvraEnvironment::OvraEnvironment(bool reduceMotionOverride, QObject* parent)
    : QObject(parent),
      reduceMotionOverride_(reduceMotionOverride),
      systemReduceMotion_(SystemStatus::current().reduceMotion()) {
    reduceMotionToken_ = NotificationCenter::defaultCenter().addObserver(
        SystemNotification::reduceMotionChanged, [this](const Notification&) { systemReduceMotionChanged(); });
}

void OvraEnvironment::systemReduceMotionChanged() {
    const bool before = reduceMotion();
    systemReduceMotion_ = SystemStatus::current().reduceMotion();
    if (reduceMotion() != before) Q_EMIT reduceMotionChanged();
}

void OvraEnvironment::setReduceTransparency(bool value) {
    if (value == reduceTransparency_) return;
    reduceTransparency_ = value;
    Q_EMIT reduceTransparencyChanged();
}

}  // namespace zorvik
