#pragma once

// Test zones on the shared device: each clears its target to a colour that encodes the scene
// time it rendered (red = hundredths of a second, modulo 256), so a frame read back names its time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/dispatch.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/v2_zone.h"
#include "core/zones/water/v2_water_surface.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"

namespace zorvik::testing {

inline int timeCode(double time) { return static_cast<int>(std::lround(time * 100)) % 256; }

// A GL pass that runs a function in place of a kind's encoding.
using EncodeFunction = std::function<bool(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                                          const V2Zone::MotionOverrides& overrides, double time,
                                          const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                                          std::size_t firstSample)>;

class FunctionGlPass : public V2GlPass {
public:
    explicit FunctionGlPass(EncodeFunction encode) : encode_(std::move(encode)) {}
    bool encode(const V2Zone&, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const V2ZoneMotionOverrides& overrides, double time,
                const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t firstSample) override {
        return encode_(commands, target, overrides, time, samples, firstSample);
    }

private:
    EncodeFunction encode_;
};

inline std::shared_ptr<V2GlPass> glPassOf(EncodeFunction encode) {
    return std::make_shared<FunctionGlPass>(std::move(encode));
}

// Encodes the time colour; `refuse` makes the pass answer false without encoding.
inline std::shared_ptr<V2GlPass> timeColorPass(std::function<void(const std::shared_ptr<gpu::Texture>&)> onEncode = {},
                                               bool refuse = false) {
    return glPassOf([onEncode = std::move(onEncode), refuse](gpu::CommandBuffer& commands,
                                                             const std::shared_ptr<gpu::Texture>& target,
                                                             const V2Zone::MotionOverrides&, double time,
                                                             const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                                                             std::size_t firstSample) {
        if (refuse) return false;
        if (onEncode) onEncode(target);
        gpu::RenderPassDescriptor pass;
        pass.target = target;
        pass.loadAction = gpu::LoadAction::clear;
        pass.clearColor = {timeCode(time) / 255.0, 0.25, 0, 1};
        pass.sampleBuffer = samples;
        pass.firstSampleIndex = firstSample;
        auto* encoder = commands.makeRenderCommandEncoder(pass);
        if (!encoder) return false;
        encoder->endEncoding();
        return true;
    });
}

inline V2ZoneRef makeTestZone(const std::string& id, std::shared_ptr<V2ZoneSurfacePool> pool = nullptr,
                              std::shared_ptr<V2GlPass> pass = timeColorPass(), int width = 16, int height = 8) {
    V2Zone::Setup setup;
    setup.id = id;
    setup.pixelSize = {static_cast<double>(width), static_cast<double>(height)};
    setup.surfaces = std::move(pool);
    setup.glPass = std::move(pass);
    V2ZoneRef zone = V2Zone::make(std::move(setup));
    // A zone of the water kind, as every water zone, holds a surface: still, without rings.
    zone->state = std::make_shared<V2WaterSurface>();
    return zone;
}

// The model of a small valid field entry with the given poster time.
inline std::shared_ptr<const V2FieldModel> makeFieldModel(double posterTime = 0) {
    const std::string entry = R"({"id": "f", "mode": "field", "style": "softMesh", "styleVersion": 1,
        "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "period": 60,
        "palette": [[0.1, 0.2, 0.3], [0.9, 0.8, 0.7]], "seed": 0, "composite": "opaque", "posterTime": )" +
                              std::to_string(posterTime) + "}";
    return std::make_shared<const V2FieldModel>(V2FieldSpec(SceneNode::decode(entry), 60));
}

// Makes a zone a field zone of makeFieldModel's field: the field kind, its model and its state.
// The zone's pass stays: over the time-colour pass it keeps a field's cadence and its frames name
// their time.
inline void makeField(V2Zone& zone, double posterTime = 0) {
    zone.kind = v2FieldKind();
    zone.mode = zone.kind->mode();
    zone.model = makeFieldModel(posterTime);
    zone.state = std::make_shared<V2FieldZoneState>();
}

// The surface a zone's layer shows, or null.
inline std::shared_ptr<gpu::Surface> shownSurface(const V2Zone& zone) {
    const auto* surface = zone.layer->contents().surface();
    return surface ? *surface : nullptr;
}

// The time code of the top-left pixel of a surface (BGRA bytes: red is the third).
inline int shownCode(const V2Zone& zone) {
    auto surface = shownSurface(zone);
    if (!surface) return -1;
    return surface->texture()->readBytes()[2];
}

inline bool drainUntil(const std::function<bool()>& done, double seconds = 20) {
    return MainQueue::shared().runUntil(done, seconds);
}

}  // namespace zorvik::testing
