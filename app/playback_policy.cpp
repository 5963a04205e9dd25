/*
 * Answers the policy's questions from the current system status and from the tick's inputs,
 * keeping no state of its own.
 */
#include "app/playback_policy.h"

#include <algorithm>
#include <set>

#include "platform/system/system_status.h"

namespace zorvik {

float preferredFrameRate() {
    const auto& system = SystemStatus::current();
    if (system.onBattery() || system.powerSaver() || system.thermalState() == ThermalState::serious) return 15;
    return 30;
}

bool isOnBattery() { return SystemStatus::current().onBattery(); }

// Megapixels add width × height × scale² over every view; one 1440 × 900 view at scale 2 gives
// 5.184. Eco cadence caps fps at 12, so 30 becomes 12 and 10 stays 10. With no views the theme set
// is empty and no theme is given.
TickMeasurement tickMeasurement(const TickInputs& inputs) {
    TickMeasurement out;
    std::set<std::string> themes;
    bool anyOccluded = false;
    for (const auto& view : inputs.views) {
        themes.insert(view.themeID);
        anyOccluded = anyOccluded || view.occluded;
        out.megapixels += view.width * view.height * view.backingScale * view.backingScale;
    }
    out.megapixels /= 1'000'000;
    out.displays = static_cast<std::int64_t>(inputs.views.size());
    out.fps = inputs.ecoCadence ? std::min(inputs.fps, 12.0f) : inputs.fps;
    if (inputs.state == "playing" && themes.size() == 1 && !anyOccluded && !inputs.auxiliaryWindowVisible &&
        inputs.diagnosticsDefault)
        out.theme = *themes.begin();
    return out;
}

}  // namespace zorvik
