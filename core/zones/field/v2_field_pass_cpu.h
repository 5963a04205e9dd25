#pragma once

// The CPU side of a field zone: the style's CPU form draws the forms target at the field's render
// scale (only the texels a rectangle reads), its extra pass where it has one, and the finish
// resolves them at full resolution over the painting under the mask, as the GL pass does. It reads
// the field's model (V2FieldModel) where it is: the coverage and the painting are never copied.
// Immutable after construction: render() may run at once for disjoint rectangles of one frame.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/geometry.h"
#include "core/fields/v2_field_common.h"
#include "core/fields/v2_field_spec.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/v2_pass_cpu.h"
#include "platform/graphics/image.h"

namespace zorvik {

struct FieldCpuFrame;

class V2FieldCpuPass : public V2CpuPass {
public:
    // The style must have a CPU form (V2FieldStyle::cpu). A mask or painting of another size than
    // the output is left unread.
    explicit V2FieldCpuPass(std::shared_ptr<const V2FieldModel> model);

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

    std::shared_ptr<const V2FieldModel> model_;
    const std::uint8_t* mask_ = nullptr;  // the model's coverage, when it fits the output
    const Image* painting_ = nullptr;     // the model's painting, when it fits the output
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
