#pragma once

// What the dark windows' views read of their surroundings, one object per window handed to its
// root item: whether motion is reduced (the window's own override or the system's setting),
// whether the surfaces drop their translucency, and whether they keep the material look (always
// the case here; the value exists so views read one place). Main thread only.

#include <QObject>

#include "core/base/notification_center.h"

namespace zorvik {

class OvraEnvironment : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool reduceMotionOverride READ reduceMotionOverride CONSTANT)
    Q_PROPERTY(bool legacyMaterial READ legacyMaterial CONSTANT)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY reduceTransparencyChanged)
public:
    explicit OvraEnvironment(bool reduceMotionOverride, QObject* parent = nullptr);

    // The override or the system's Reduce Motion, followed as it changes.
    bool reduceMotion() const { return reduceMotionOverride_ || systemReduceMotion_; }
    bool reduceMotionOverride() const { return reduceMotionOverride_; }
    bool legacyMaterial() const { return false; }
    bool reduceTransparency() const { return reduceTransparency_; }

    void setReduceTransparency(bool value);

Q_SIGNALS:
    void reduceMotionChanged();
    void reduceTransparencyChanged();

private:
    void systemReduceMotionChanged();

    const bool reduceMotionOverride_;
    bool systemReduceMotion_;
    bool reduceTransparency_ = false;
    NotificationCenter::Token reduceMotionToken_;
};

}  // namespace zorvik
