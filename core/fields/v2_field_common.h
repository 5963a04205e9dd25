#pragma once

namespace zorvik {

// What the host shares with the field shaders. The prelude's shader text (`source`: uniforms,
// vertex function, hashing and closed-loop noise, colour transfer, palette, dither, grain and the
// common finish) arrives with the field pass that compiles it.
struct V2FieldCommon {
    // The loop phase in radians, [0, 2π], of scene time t for a loop of `period` seconds: the
    // remainder of truncating division, moved into [0, period) when negative.
    static float phase(double t, double period);
};

}  // namespace zorvik
