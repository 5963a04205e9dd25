#pragma once

// The CPU side of a field zone: the style's CPU form draws the forms target at the field's render
// scale (only the texels a rectangle reads), its extra pass where it has one, and the finish
// resolves them at full resolution over the painting under the mask, as the GL pass does.
// Immutable after construction: render() may run at once for disjoint rectangles of one frame.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/geometry.h"
#include "core/fields/v2_field_common.h"
#include "core/fields/v2_field_spec.h"
#include "core/zones/v2_pass_cpu.h"
#include "platform/graphics/image.h"

namespace zorvik {

class V2FieldPass;
struct FieldCpuFrame;

// What a field's CPU pass draws from: the GL pass's own inputs.
struct V2FieldCpuSetup {
    V2FieldSpec spec;
    Rect box;     // backing pixels of the display
    Rect domain;  // the uncropped region, backing pixels
    V2FieldColor color = V2FieldColor::srgb;
    V2FieldFinish finish = V2FieldFinish::native;
    double renderScale = 0.5;
    std::vector<std::uint8_t> mask;  // coverage bytes of the box, row after row; empty: none
    ImageRef painting;               // BGRA8 of the box; null: none

    // The inputs of a GL field pass.
    static V2FieldCpuSetup of(const V2FieldPass& pass);
};

class V2FieldCpuPass : public V2CpuPass {
public:
    // The style must have a CPU form (V2FieldStyle::cpu).
    explicit V2FieldCpuPass(V2FieldCpuSetup setup);

    void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) override;
    // The same for a uniform record of the caller's choice (any phase, e.g. exactly 2π).
    void render(const FieldUniforms& uniforms, std::span<std::uint32_t> out, int stride, PixelRect rect) const;

    FieldUniforms uniforms(double time) const;
    FieldUniforms uniformsAtPhase(float phase) const;

    // The whole forms target of a frame: r, g, b, a per texel, rows from the top.
    std::vector<float> forms(const FieldUniforms& uniforms) const;

    int formsWidth() const { return formsWidth_; }
    int formsHeight() const { return formsHeight_; }
    // The output's size: the box for a native finish, the forms target for a direct one.
    int width() const { return outWidth_; }
    int height() const { return outHeight_; }

private:
    void renderBand(const FieldCpuFrame& frame, std::span<std::uint32_t> out, int stride, PixelRect rect) const;
    void makeClearRows(const FieldCpuFrame& frame, PixelRect rect) const;

    V2FieldCpuSetup setup_;
    int formsWidth_ = 1, formsHeight_ = 1;
    int extraWidth_ = 0, extraHeight_ = 0;
    int outWidth_ = 1, outHeight_ = 1;
    // A field over a painting draws nothing on much of it (an aurora's curtains over part of a
    // sky): there every frame's pixels are the painting as the finish shows it. Those pixels are
    // resolved once, row by row as rendering first reaches a row, and copied afterwards.
    std::unique_ptr<std::uint32_t[]> clear_;
    std::unique_ptr<std::once_flag[]> clearRows_;
};

}  // namespace zorvik
