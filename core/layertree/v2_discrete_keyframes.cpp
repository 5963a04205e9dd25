#include "core/layertree/v2_discrete_keyframes.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/package/motion_error.h"

namespace zorvik {

namespace {

bool sameValue(const AnimationValue& a, const AnimationValue& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            const T& right = std::get<T>(b);
            if constexpr (std::is_same_v<T, ShapePathRef>) {
                if (left == right) return true;
                return left && right && *left == *right;
            } else {
                return left == right;
            }
        },
        a);
}

}  // namespace

std::vector<double> V2DiscreteKeyframes::sampleTimes(double duration, double fps) {
    // Judged in floating point, so no out-of-range value is ever converted to an integer.
    const double frames = std::ceil(duration * fps);
    if (!std::isfinite(duration) || !std::isfinite(fps) || duration < 0 || !(fps > 0) || !(frames <= maxSamples))
        throw MotionError::invalid();
    const auto count = static_cast<std::int64_t>(frames);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(count) + 1);
    for (std::int64_t i = 0; i < count; ++i) times.push_back(static_cast<double>(i) / fps);
    times.push_back(duration);
    return times;
}

KeyframeAnimation V2DiscreteKeyframes::discreteAnimation(const std::string& keyPath,
                                                         const std::vector<AnimationValue>& values,
                                                         const std::vector<double>& times, double duration) {
    if (values.empty() || values.size() != times.size())
        throw LayerError("discrete keyframes need as many times as values, at least one");
    KeyframeAnimation animation;
    animation.keyPath = keyPath;
    animation.calculationMode = CalculationMode::discrete;
    animation.duration = duration;
    const std::size_t last = values.size() - 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && i < last && sameValue(values[i], values[i - 1])) continue;
        animation.values.push_back(values[i]);
        animation.keyTimes.push_back(times[i] / duration);
    }
    return animation;
}

}  // namespace zorvik
