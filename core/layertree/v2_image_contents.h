#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/json/scene_node.h"
#include "platform/graphics/image.h"

namespace zorvik {

// The image operations that fill a tree's caches. Each takes the resources as optional:
// without them it makes its result and caches nothing. Failures are MotionError export.
// Main thread only.

// A force-decoded copy in the GPU-friendly layout (BGRA, premultiplied, sRGB), so later draws of
// it need no conversion. Cached by the source's id whatever "shareImages" says.
struct V2DecodedPatch {
    static ImageRef decoded(const ImageRef& image, V2SceneResources* cache);
};

// Still images as layer contents without a further copy, and the procedural and cropped images
// of the effect modules.
struct V2StaticSurface {
    // A BGRA, sRGB-tagged surface copy of the image, cached by the image's id whatever
    // "shareImages" says: every tree of one application shows the very same surface.
    static SurfaceRef surface(const ImageRef& image, V2SceneResources* resources);

    // An n × n glow of the node's "color": a radial gradient to glowRadius and a solid core of
    // coreRadius, both in points scaled by `scale`.
    static ImageRef glowImage(V2SceneResources* resources, const std::string& key, int n, const SceneNode& node,
                              double scale, double glowRadius, double coreRadius);
    // The part of the image inside rect (image pixels, origin top left), as an RGBA bitmap of
    // the rect's truncated size. Throws when nothing of the image lies inside.
    static ImageRef croppedImage(V2SceneResources* resources, const std::string& key, const ImageRef& image,
                                 const Rect& rect);
    static ImageRef croppedImageIfPossible(V2SceneResources* resources, const std::string& key,
                                           const ImageRef& image, const Rect& rect);
    static ImageRef steamImage(V2SceneResources* resources, const std::string& key, bool bold);
    // A radial glow of the packed 0xAARRGGBB colours (three: at 0, 0.23 and 1) for a twinkle of
    // size z; nothing when no bitmap can be made or no colour is given.
    static ImageRef twinkleImage(V2SceneResources* resources, const std::string& key,
                                 const std::vector<std::uint32_t>& colors, double size, double scale);
};

// An image no larger than a display needs: scaled down when larger than ceil(width × scale ×
// oversampling) by ceil(height × ...) in both directions, never scaled up. Never fails: the
// source itself comes back when no smaller copy is wanted or can be made.
struct V2DisplayImage {
    static ImageRef displayImage(const ImageRef& image, V2SceneResources* resources, const std::string& keyPrefix,
                                 double width, double height, double scale, double oversampling);
};

// The artwork's contents for a layer rect: cropped and scaled to the pixel box the rect covers
// when that box is smaller than the image in both directions, else the image at its own size.
struct V2FrameContents {
    using Frame = V2FrameContentsFrame;
    static Frame frameContents(const ImageRef& image, V2SceneResources* resources, const Rect& rect, double scale);
};

}  // namespace zorvik
