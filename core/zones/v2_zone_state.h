#pragma once

// What a kind keeps of one zone alone, owned by the zone (V2Zone::state), beside the model its
// passes may share with other zones (V2Zone::model): among others what the layer tree changes
// while the zone plays (a water surface's rings and light). The record asks it how the zone's
// content moves, and it adds the kind's own figures to the zone's diagnostics.

#include <optional>

#include <nlohmann/json.hpp>

namespace zorvik {

class V2ZoneState {
public:
    virtual ~V2ZoneState() = default;

    // How far the content moves between scene times a and b, in backing pixels; nothing when the
    // zone's content speed alone bounds it.
    virtual std::optional<double> contentChange(double a, double b) const = 0;
    // "angle", "gust", "dx", "dy", "breath" at t.
    virtual nlohmann::ordered_json motionSample(double t) const = 0;
    // Writes the kind's own values into the zone's diagnostics, whose keys for them are already
    // in place.
    virtual void addDiagnostics(nlohmann::ordered_json& diagnostics) const = 0;
};

}  // namespace zorvik
