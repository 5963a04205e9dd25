#pragma once

namespace zorvik {

// The user's motion tuning as the engine sees it. A larger drift factor is slower.
struct V2Tuning {
    double motion = 1.0;  // scale of motion amplitudes
    double drift = 1.0;   // time scale of drifter crossings
    double foam = 1.0;    // scale of foam
    bool blinks = true;
    bool breath = true;
    bool fireflies = true;
    bool ecoCadence = false;

    friend bool operator==(const V2Tuning&, const V2Tuning&) = default;

    // The process-wide tuning: the defaults, read by the live preview, the still images and the
    // headless renderers. Created once, thread-safely, on first use.
    static V2Tuning& current();
};

}  // namespace zorvik
