#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "platform/layers/layer_state.h"

namespace zorvik {

// A refused layer operation: an unknown key path, values of the wrong kind, a sublayer cycle.
class LayerError : public Error {
public:
    using Error::Error;
};

// One keyframe value; the animated key path decides which alternative it must hold.
using AnimationValue = std::variant<double, Point, Rect, Transform3D, ShapePathRef, LayerContents>;

// The animatable properties, named by their key paths ("opacity", "transform.scale.y", ...).
enum class AnimatedProperty : std::uint8_t {
    opacity,
    position,
    positionX,
    positionY,
    transform,
    rotationZ,
    scaleX,
    scaleY,
    bounds,
    contents,
    path,
    lineWidth,
    startPoint,
    endPoint,
};

std::optional<AnimatedProperty> animatedPropertyNamed(const std::string& keyPath);

enum class CalculationMode : std::uint8_t { linear, discrete };

struct FrameRateRange {
    double minimum = 0;
    double maximum = 0;
    double preferred = 0;
    friend bool operator==(const FrameRateRange&, const FrameRateRange&) = default;
};

// A property animated through a list of values at key times (fractions of the duration). Its
// own timing (beginTime, timeOffset, speed) is expressed in the time of the layer it is added to.
// It is never removed on completion; outside its active span the model value shows.
struct KeyframeAnimation {
    std::string keyPath;
    std::vector<AnimationValue> values;
    std::vector<double> keyTimes;  // empty: evenly spaced from 0 to 1
    CalculationMode calculationMode = CalculationMode::linear;
    double duration = 0;
    double repeatCount = 0;  // 0 plays once; infinity repeats forever
    double beginTime = 0;
    double timeOffset = 0;
    double speed = 1;
    FrameRateRange preferredFrameRateRange;
    std::vector<std::pair<std::string, std::string>> userValues;  // free-form tags ("effectGroup")

    static constexpr double forever = std::numeric_limits<double>::infinity();

    void setValue(const std::string& key, std::string value);
    const std::string* value(const std::string& key) const;
};

// A validated animation attached to a layer, ready for evaluation without allocation.
class AttachedAnimation {
public:
    // Throws LayerError for an unknown key path, no values, values of the wrong kind, key times
    // that do not match the values or are not ascending in [0, 1], or a duration that is not a
    // positive finite number.
    explicit AttachedAnimation(KeyframeAnimation animation);

    const KeyframeAnimation& animation() const { return animation_; }
    AnimatedProperty property() const { return property_; }

    // The animation's local time for the layer's local time, or nothing while inactive.
    std::optional<double> activeTime(double layerTime) const;
    // Applies the value at the layer's local time to the state (nothing while inactive).
    void apply(LayerState& state, double layerTime) const;
    // The earliest layer time after `layerTime` at which the value it applies differs from its
    // value at `layerTime`; `layerTime` itself when it changes continuously there; nothing when
    // it never changes again.
    std::optional<double> nextChange(double layerTime) const;

private:
    double keyTime(std::size_t i) const;
    // Index of the segment [k_i, k_i+1] holding fraction f and the mix within it.
    std::pair<std::size_t, double> locate(double fraction) const;
    bool segmentVaries(std::size_t i) const;
    void applyValue(LayerState& state, std::size_t index, double mix) const;

    KeyframeAnimation animation_;
    AnimatedProperty property_;
};

}  // namespace zorvik
