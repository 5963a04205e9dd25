#include "platform/layers/keyframe_animation.h"

#include <cmath>

namespace zorvik {

namespace {

struct PropertyName {
    const char* keyPath;
    AnimatedProperty property;
};

constexpr PropertyName propertyNames[] = {
    {"opacity", AnimatedProperty::opacity},
    {"position", AnimatedProperty::position},
    {"position.x", AnimatedProperty::positionX},
    {"position.y", AnimatedProperty::positionY},
    {"transform", AnimatedProperty::transform},
    {"transform.rotation.z", AnimatedProperty::rotationZ},
    {"transform.rotation", AnimatedProperty::rotationZ},
    {"transform.scale.x", AnimatedProperty::scaleX},
    {"transform.scale.y", AnimatedProperty::scaleY},
    {"bounds", AnimatedProperty::bounds},
    {"contents", AnimatedProperty::contents},
    {"path", AnimatedProperty::path},
    {"lineWidth", AnimatedProperty::lineWidth},
    {"startPoint", AnimatedProperty::startPoint},
    {"endPoint", AnimatedProperty::endPoint},
};

// The alternative of AnimationValue that a property's values must hold.
std::size_t expectedAlternative(AnimatedProperty property) {
    switch (property) {
        case AnimatedProperty::position:
        case AnimatedProperty::startPoint:
        case AnimatedProperty::endPoint: return 1;
        case AnimatedProperty::bounds: return 2;
        case AnimatedProperty::transform: return 3;
        case AnimatedProperty::path: return 4;
        case AnimatedProperty::contents: return 5;
        default: return 0;
    }
}

bool valuesEqual(const AnimationValue& a, const AnimationValue& b) {
    if (a.index() != b.index()) return false;
    if (const auto* pa = std::get_if<ShapePathRef>(&a)) {
        const auto& pb = std::get<ShapePathRef>(b);
        if (!*pa || !pb) return *pa == pb;
        return **pa == *pb;
    }
    return a == b;
}

Point mixPoint(Point a, Point b, double f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

}  // namespace

std::optional<AnimatedProperty> animatedPropertyNamed(const std::string& keyPath) {
    for (const PropertyName& entry : propertyNames)
        if (keyPath == entry.keyPath) return entry.property;
    return std::nullopt;
}

void KeyframeAnimation::setValue(const std::string& key, std::string value) {
    for (auto& entry : userValues)
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    userValues.emplace_back(key, std::move(value));
}

const std::string* KeyframeAnimation::value(const std::string& key) const {
    for (const auto& entry : userValues)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

AttachedAnimation::AttachedAnimation(KeyframeAnimation animation) : animation_(std::move(animation)) {
    const KeyframeAnimation& a = animation_;
    auto property = animatedPropertyNamed(a.keyPath);
    if (!property) throw LayerError("Layer animation: the key path \"" + a.keyPath + "\" cannot be animated");
    property_ = *property;
    if (a.values.empty()) throw LayerError("Layer animation: \"" + a.keyPath + "\" has no values");
    std::size_t expected = expectedAlternative(property_);
    for (const AnimationValue& value : a.values) {
        if (value.index() != expected)
            throw LayerError("Layer animation: a value of \"" + a.keyPath + "\" has the wrong kind");
        if (const auto* path = std::get_if<ShapePathRef>(&value); path && !*path)
            throw LayerError("Layer animation: a path value of \"" + a.keyPath + "\" is missing");
    }
    if (!a.keyTimes.empty()) {
        if (a.keyTimes.size() != a.values.size())
            throw LayerError("Layer animation: \"" + a.keyPath + "\" needs one key time per value");
        double previous = 0;
        for (double k : a.keyTimes) {
            if (!(k >= previous && k <= 1))
                throw LayerError("Layer animation: the key times of \"" + a.keyPath + "\" must rise from 0 to 1");
            previous = k;
        }
    }
    if (!(std::isfinite(a.duration) && a.duration > 0))
        throw LayerError("Layer animation: \"" + a.keyPath + "\" needs a positive duration");
    if (!(a.repeatCount >= 0) || !std::isfinite(a.speed) || !std::isfinite(a.beginTime) ||
        !std::isfinite(a.timeOffset))
        throw LayerError("Layer animation: the timing of \"" + a.keyPath + "\" is not valid");
}

double AttachedAnimation::keyTime(std::size_t i) const {
    const auto& a = animation_;
    if (!a.keyTimes.empty()) return a.keyTimes[i];
    return a.values.size() == 1 ? 0 : static_cast<double>(i) / static_cast<double>(a.values.size() - 1);
}

std::optional<double> AttachedAnimation::activeTime(double layerTime) const {
    const auto& a = animation_;
    if (!(layerTime >= a.beginTime)) return std::nullopt;
    double t = (layerTime - a.beginTime) * a.speed + a.timeOffset;
    double cycles = a.repeatCount == 0 ? 1 : a.repeatCount;
    if (std::isinf(cycles)) {
        if (t < 0) t -= std::floor(t / a.duration) * a.duration;
        return t;
    }
    if (t < 0 || t >= cycles * a.duration) return std::nullopt;
    return t;
}

std::pair<std::size_t, double> AttachedAnimation::locate(double fraction) const {
    std::size_t n = animation_.values.size();
    if (n == 1 || fraction <= keyTime(0)) return {0, 0};
    if (fraction >= keyTime(n - 1)) return {n - 1, 0};
    // Key times are few per segment walk in practice, but tracks of hundreds of frames exist:
    // binary search for the last key time not after the fraction.
    std::size_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        std::size_t mid = (lo + hi) / 2;
        if (keyTime(mid) <= fraction) lo = mid;
        else hi = mid;
    }
    if (animation_.calculationMode == CalculationMode::discrete) return {lo, 0};
    double span = keyTime(lo + 1) - keyTime(lo);
    return {lo, span > 0 ? (fraction - keyTime(lo)) / span : 1};
}

bool AttachedAnimation::segmentVaries(std::size_t i) const {
    const auto& values = animation_.values;
    if (animation_.calculationMode == CalculationMode::discrete || i + 1 >= values.size()) return false;
    if (valuesEqual(values[i], values[i + 1])) return false;
    const AnimationValue& v = values[i];
    if (std::holds_alternative<Transform3D>(v) || std::holds_alternative<LayerContents>(v)) return false;
    if (const auto* path = std::get_if<ShapePathRef>(&v))
        return (*path)->hasSameStructure(*std::get<ShapePathRef>(values[i + 1]));
    return true;
}

void AttachedAnimation::applyValue(LayerState& s, std::size_t i, double mix) const {
    const auto& values = animation_.values;
    bool blend = mix > 0 && segmentVaries(i);
    if (!blend && mix >= 1 && i + 1 < values.size()) ++i;  // a zero-length span shows its end
    const AnimationValue& v = values[i];
    const AnimationValue* w = blend ? &values[i + 1] : nullptr;
    auto number = [&] {
        double a = std::get<double>(v);
        return w ? a + (std::get<double>(*w) - a) * mix : a;
    };
    auto point = [&] { return w ? mixPoint(std::get<Point>(v), std::get<Point>(*w), mix) : std::get<Point>(v); };
    switch (property_) {
        case AnimatedProperty::opacity: s.opacity = number(); break;
        case AnimatedProperty::position: s.position = point(); break;
        case AnimatedProperty::positionX: s.position.x = number(); break;
        case AnimatedProperty::positionY: s.position.y = number(); break;
        case AnimatedProperty::transform: s.transform = std::get<Transform3D>(v); break;
        case AnimatedProperty::rotationZ:
        case AnimatedProperty::scaleX:
        case AnimatedProperty::scaleY: {
            // The other axis carries any reflection, so a mirrored layer stays mirrored.
            bool reflectionInX = property_ != AnimatedProperty::scaleX;
            TransformComponents c = TransformComponents::of(s.transform, reflectionInX);
            double value = number();
            if (property_ == AnimatedProperty::rotationZ) c.rotation = value;
            else if (property_ == AnimatedProperty::scaleX) c.scaleX = value;
            else c.scaleY = value;
            c.applyTo(s.transform);
            break;
        }
        case AnimatedProperty::bounds:
            if (w) {
                const Rect& a = std::get<Rect>(v);
                const Rect& b = std::get<Rect>(*w);
                s.bounds = {a.x + (b.x - a.x) * mix, a.y + (b.y - a.y) * mix, a.width + (b.width - a.width) * mix,
                            a.height + (b.height - a.height) * mix};
            } else {
                s.bounds = std::get<Rect>(v);
            }
            break;
        case AnimatedProperty::contents: s.contents = std::get<LayerContents>(v); break;
        case AnimatedProperty::path:
            s.path = w ? std::make_shared<const ShapePath>(ShapePath::interpolate(
                             *std::get<ShapePathRef>(v), *std::get<ShapePathRef>(*w), mix))
                       : std::get<ShapePathRef>(v);
            break;
        case AnimatedProperty::lineWidth: s.lineWidth = number(); break;
        case AnimatedProperty::startPoint: s.startPoint = point(); break;
        case AnimatedProperty::endPoint: s.endPoint = point(); break;
    }
}

void AttachedAnimation::apply(LayerState& state, double layerTime) const {
    auto t = activeTime(layerTime);
    if (!t) return;
    double d = animation_.duration;
    double cycle = std::floor(*t / d);
    double fraction = *t / d - cycle;
    auto [index, mix] = locate(fraction);
    applyValue(state, index, mix);
}

std::optional<double> AttachedAnimation::nextChange(double layerTime) const {
    const auto& a = animation_;
    if (layerTime < a.beginTime) return a.beginTime;
    if (a.speed == 0) return std::nullopt;
    if (a.speed < 0) return layerTime;  // rare; treated as changing all the time
    auto t = activeTime(layerTime);
    if (!t) return std::nullopt;
    double d = a.duration;
    double cycle = std::floor(*t / d);
    double fraction = *t / d - cycle;
    auto [index, mix] = locate(fraction);
    if (segmentVaries(index) && a.calculationMode == CalculationMode::linear) return layerTime;
    // Walk the key boundaries ahead (at most one whole cycle) for the first that shows a new
    // value: a discrete step to a different value, or a varying linear segment beginning.
    const AnimationValue& current = a.values[index];
    std::size_t n = a.values.size();
    double cycles = a.repeatCount == 0 ? 1 : a.repeatCount;
    auto toLayerTime = [&](double animationTime) {
        return a.beginTime + (animationTime - a.timeOffset) / a.speed;
    };
    for (int lap = 0; lap < 2; ++lap) {
        double base = (cycle + lap) * d;
        if (base >= cycles * d) return toLayerTime(cycles * d);  // the animation ends: model returns
        for (std::size_t j = 0; j < n; ++j) {
            double boundary = base + keyTime(j) * d;
            if (boundary <= *t) continue;
            if (!valuesEqual(a.values[j], current) || segmentVaries(j)) return toLayerTime(boundary);
        }
    }
    return std::nullopt;
}

}  // namespace zorvik
