#pragma once

// What the dark windows' views read of their surroundings, one object per window handed to its
// root item: whether motion is reduced (the window's own override or the system's setting),
// whether the surfaces drop their translucency (the system's Reduce Transparency), and whether they keep the material
// look (always the case here; the value exists so views read one place). Main thread only.

#include <QObject>

#include "base/notification_center.h"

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

Q_SIGNALS:
    void reduceMotionChanged();
    void reduceTransparencyChanged();

private:
    void systemReduceMotionChanged();
    void systemReduceTransparencyChanged();

    const bool reduceMotionOverride_;
    bool systemReduceMotion_;
    bool reduceTransparency_;
    NotificationCenter::Token reduceMotionToken_;
    NotificationCenter::Token reduceTransparencyToken_;
};

}  // namespace zorvik
