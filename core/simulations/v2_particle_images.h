#pragma once

// Small drawing and timing helpers shared by the particle layers, the layer tree and the CPU
// compositor: colours from packed integers, the marks of snow flakes and embers, radial glows,
// sprite-sheet cells and the frame choice of flipbooks. Pure functions; the images they return
// are immutable and may be cached and shared.

#include <array>
#include <functional>
#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"

namespace zorvik::V2Particles {

// A packed colour number truncated to an integer; 0 (black) for a value that is not a finite
// number inside the 64-bit range.
std::int64_t packedBits(double packed);

// The sRGB colour of a packed 0xRRGGBB with each channel c lifted to c + lighten × (1 − c).
Color color(double rgb, double alpha, double lighten);
// A packed 0xAARRGGBB: the low 24 bits at alpha = top byte / 255.
Color color(double argb);

// The three stops (0xAARRGGBB) of a glow gradient and its core colour, from the node's "color"
// or a cool white without one.
struct GlowColors {
    std::array<double, 3> colors;
    double core;
};
GlowColors glowColors(const SceneNode& node);

// A width × height bitmap (RGBA, premultiplied, sRGB) whose origin is moved to its centre and
// scaled by `scale`, drawn by `draw`; nothing when no bitmap can be made.
ImageRef image(int width, int height, double scale, const std::function<void(BitmapContext&)>& draw);

// The mark of a version-2 "SNOW" (a soft disc) or "EMBER" (a glow with a bright core) of size
// s points, stretched vertically by `stretch` points (the motion streak), at a backing scale.
ImageRef markImage(const SceneNode& node, double size, double stretch, double scale);
// The pixel size markImage gives for these numbers.
Size markPixelSize(const SceneNode& node, double size, double stretch, double scale);

// A radial glow of the colours at the locations to `radius` points, stretched vertically.
ImageRef glowImage(const std::vector<Color>& colors, const std::vector<double>& locations, double radius, double scale,
                   double stretch);

// The glow of a firefly around the context's origin: a radial gradient of the packed 0xRRGGBB
// colour to glowRadius (alphas 160, 40 and 0 of 255 at 0, 0.32 and 1) under a solid core disc.
void drawFireflyGlow(BitmapContext& context, double packed, double glowRadius, double coreRadius);

// A copy of the image's cell (image pixels, top-left origin) in a bitmap of its own, sharing no
// storage with the sheet; nothing when the rect holds nothing of the image.
ImageRef cellImage(const ImageRef& image, const Rect& rect);

// Flipbook frames: indexes into the flipbook's "files", and the weight of `to`.
struct FlipbookFrame {
    int from = 0;
    int to = 0;
    double blend = 0;
    friend bool operator==(const FlipbookFrame&, const FlipbookFrame&) = default;
};
std::vector<int> flipbookSequence(const SceneNode& node);
FlipbookFrame flipbookFrame(const SceneNode& node, const std::vector<int>& sequence, double time);
FlipbookFrame keyedFlipbookFrame(const SceneNode& node, double time, double loop);
FlipbookFrame currentFlipbookFrame(const SceneNode& node, const std::vector<int>& sequence, double time, double loop);

}  // namespace zorvik::V2Particles
