#pragma once

// What a field zone's two passes and its callers all read: the field's description, where it lies
// (box and domain), its colour, finish and render scale, and for a field over the painting the
// mask's coverage and the painting's pixels under the box. The GL pass uploads those into its
// textures; the CPU pass reads them where they are, so the coverage of a 3840x2160 field is held
// once whichever passes draw it.
//
// Made once per distinct field configuration of an apply and shared (through its zone's pass) by
// the trees of that apply; nothing changes after construction.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "core/fields/v2_field_common.h"
#include "core/fields/v2_field_spec.h"
#include "core/zones/v2_zone_kind.h"
#include "platform/graphics/image.h"
#include "platform/layers/layer.h"

namespace zorvik {

class V2ZoneSurfacePool;

class V2FieldModel final : public V2ZoneModel {
public:
    // A field from its parts as they are: the coverage bytes of the box row after row (empty:
    // none) and the painting's BGRA8 pixels of the box (null: none). Throws ManifestV2Error
    // ("fieldFinish") for direct finishing of a field that is not opaque.
    V2FieldModel(V2FieldSpec spec, const Rect& box, const Rect& domain, V2FieldColor color, V2FieldFinish finish,
                 double renderScale, std::vector<std::uint8_t> maskCoverage = {}, ImageRef paintingPixels = nullptr);
    // Only the description, for hosts that read a field without drawing it.
    explicit V2FieldModel(V2FieldSpec spec);

    // A field over a painting, its mask drawn where the artwork lies on the display and the
    // painting cropped to the box, both only when both are given. `box` and `domain` are in
    // backing pixels of the display, `artwork` in points. Throws the constructor's error first,
    // then MotionError exportFailed for a box under one pixel or bitmaps and crops that cannot be
    // made.
    static std::shared_ptr<const V2FieldModel> make(V2FieldSpec spec, const ImageRef& painting, const ImageRef& mask,
                                                    V2FieldColor color, V2FieldFinish finish, const Rect& box,
                                                    const Rect& domain, const Rect& artwork, double backingScale,
                                                    double renderScale);

    const V2FieldSpec spec;
    const Rect box;     // backing pixels of the display
    const Rect domain;  // the uncropped region, backing pixels
    const V2FieldColor color = V2FieldColor::srgb;
    const V2FieldFinish finish = V2FieldFinish::native;
    const double renderScale = 1;
    // The mask's coverage bytes and the painting's BGRA8 pixels (box size); empty and null
    // without them.
    const std::vector<std::uint8_t> maskCoverage;
    const ImageRef paintingPixels;

    bool hasMask() const { return !maskCoverage.empty(); }
    // The uniform record at scene time t, and the same at a loop phase given in radians.
    FieldUniforms uniforms(double time) const;
    FieldUniforms uniformsAtPhase(float phase) const;
    // The forms target's size at the render scale: ceil(scale × side), at least one texel.
    Size formsSize() const;
    // Box size for native finishing, the forms target's for direct finishing.
    Size targetPixelSize() const;
    // Bytes of the floating-point targets a GL drawing keeps (8 per texel): forms and extra.
    std::size_t targetBytes() const;
    std::size_t maskBytes() const { return maskCoverage.size(); }
    std::size_t paintingBytes() const;
    // SHA-256 (hex) of spec key, box, domain, render scale, finish and colour, joined by ":".
    std::string identityKey() const;
    // A rectangle as it reads in keys: "(x, y, width, height)" in canonical number text.
    static std::string rectText(const Rect& rect);
    // Process-unique (the image id space): the field's identity in diagnostics.
    std::uint64_t id() const { return id_; }

private:
    std::uint64_t id_ = Image::nextId();
};

// What one field zone keeps beside its shared model and changes while it plays: the layer of the
// static grain over its frames (with the pool that holds the grain surface), and what runs once at
// its first publication (the layer tree lets the still go there).
class V2FieldZoneState final : public V2ZoneState {
public:
    LayerRef grainLayer;                            // field zones with grain
    std::shared_ptr<V2ZoneSurfacePool> grain;        // the pass's static grain, shared
    std::function<void()> onFirstPublication;        // run once at the first field frame
};

}  // namespace zorvik
