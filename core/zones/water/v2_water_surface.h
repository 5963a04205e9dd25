#pragma once

// What a water-type zone (water, and the warps: sway, drift, breath) keeps of its own beside the
// shared zone record: the constant content its GL and CPU passes both read (the constants and
// buffers V2ZoneContent built, the flow field, a sway's turn table), its motion (a sway's pose,
// a drift, a breath) and what the layer tree changes while it plays (the rings riding on it,
// the local light's gain). The zone owns it as its state (V2Zone::state); a zone of any other
// kind holds none.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "core/zones/v2_pass_gl.h"
#include "core/zones/v2_zone_kind.h"
#include "core/zones/water/v2_drift.h"
#include "core/zones/water/v2_sway_polygon.h"

namespace zorvik {

namespace gpu {
class Buffer;
class Texture;
}  // namespace gpu

class V2SwayTable;
class V2Zone;

class V2WaterSurface final : public V2ZoneState {
public:
    // An expanding, flattened ring the water shader draws; lengths in backing pixels.
    struct Ring {
        Point center;
        double radius = 0;
        double flatten = 0.3;
        double width = 0;
        double alpha = 0.1;
        double duration = 0;  // seconds
        double offset = 0;    // seconds
        std::array<double, 4> color{};  // red, green, blue, alpha in 0...1
        friend bool operator==(const Ring&, const Ring&) = default;
    };

    // The most rings one zone draws; the tree moves no ring into a zone already this full.
    static constexpr std::size_t maxRings = 80;

    // A breathing zone's rhythm: cycles per loop of `loop` seconds, and once per loop a sigh at
    // the loop fraction `sighAt` (negative: none).
    struct BreathSpec {
        double amplitude = 0;
        double cycles = 0;
        double phase = 0;
        double sighAt = -1;
        double loop = 0;
    };

    // What the water pass sends with one frame: three timing rows (see v2_zone_shader.cpp) and
    // the ring rows (a count row, then three rows per visible ring, at most
    // V2ZoneShader::maxRings).
    struct Frame {
        std::array<float, 12> timing{};
        std::vector<float> rings;
        // Per cell of the zone's ring grid (V2ZoneShader::ringGrid squared, rows first), four
        // words whose bit i says that drawn ring i can reach the cell.
        std::vector<std::uint32_t> ringCells;
    };

    // The water surface of a zone; null for a zone of another kind.
    static const V2WaterSurface* of(const V2Zone& zone);
    static V2WaterSurface* of(V2Zone& zone);
    // The same, shared, for a pass that keeps it.
    static std::shared_ptr<const V2WaterSurface> shared(const V2Zone& zone);

    // ---- Constant content, shared resources ----
    // Its pipelines and GL-only textures are its GL pass's (V2WaterGlPass).
    std::shared_ptr<gpu::Buffer> constants;
    std::array<float, 48> constantValues{};  // what `constants` holds, for per-frame terms
    std::shared_ptr<gpu::Buffer> elements;
    std::shared_ptr<gpu::Buffer> foam;
    std::shared_ptr<gpu::Buffer> foamTiles;
    std::shared_ptr<gpu::Buffer> foamIndex;
    std::shared_ptr<gpu::Buffer> elementTiles;
    std::shared_ptr<gpu::Buffer> elementIndex;
    std::shared_ptr<gpu::Buffer> polygon;
    std::shared_ptr<gpu::Texture> flow;
    // A sway with a mask image: the turn its integration gives each pixel, precomputed over the
    // whole swing (shared by the zones of equal mask and pivot). Null otherwise, or when the
    // swing is too wide for a table.
    std::shared_ptr<const V2SwayTable> swayTurns;
    std::int64_t foamCount = 0;
    double loop = 12;  // the scene's loop, which foam and flicker count their cycles in
    Rect backgroundRect;  // backing pixels of the still the zone's background texture holds

    // ---- Motion ----
    double swayAmplitude = 0;      // radians
    double swayRadiusBacking = 0;  // backing pixels
    double maximumDisplacement = 0;
    bool lightOnly = false;  // water that only flickers: no displacement, no foam
    std::optional<V2Sway> pose;
    std::optional<V2Drift> drift;
    std::optional<BreathSpec> breathSpec;

    // ---- What the layer tree changes while the zone plays ----
    std::function<double(double)> lightGain;  // scene time -> gain, set on local light
    std::vector<Ring> rings;
    void addRing(const Ring& ring) { rings.push_back(ring); }

    // The frame's timing and ring rows at scene time t for `zone`, the zone that holds this
    // surface (its warp, period and pixel size); overrides replace its own motion.
    Frame frame(const V2Zone& zone, double t, const V2ZoneMotionOverrides& overrides) const;
    // The sway pass's per-frame terms at an angle: the table's four weights, slice and range
    // (all 0 when the angle lies beyond the table or there is none), cos(angle) - 1, sin(angle).
    std::array<float, 8> swayTermsAt(double angle) const;
    double breathWave(double t) const;

    // Where the frames of `zone` (a water-type zone) can differ from one another
    // (V2ZoneVarying): the box of its mask's texels that are not 0 and of its rings' reach.
    static std::optional<PixelRect> varyingRect(const V2Zone& zone);

    std::optional<double> contentChange(double a, double b) const override;
    void sampleMotion(double t, nlohmann::ordered_json& sample) const override;
    void diagnose(nlohmann::ordered_json& diagnostics) const override;
};

}  // namespace zorvik
