#pragma once

// How large Zorvik draws a display. A compositor or an X server may announce any size and scale:
// an output of 16384x16384 drawn at its own pixels costs 1 GiB for each frame buffer, as much
// again for the still, the backdrop and the zones' frames, and minutes of the main thread to build
// its scene. So a display is drawn at most at the bounds below. One larger is drawn at a lower
// scale, which its desktop layer stretches over it (a Wayland viewport); where the layer cannot
// stretch (X11, a compositor without wp_viewporter) the display shows its still alone, drawn at
// that lower scale: its surface says so (showsStillOnly) and reports itself covered, and the
// application builds no scene for it. The application draws every display at
// renderScaleOf(screen); the layers decide how it is shown.

#include <memory>
#include <string>

#include "base/geometry.h"
#include "platform/desktop/screen.h"
#include "platform/gpu/render_backend.h"
#include "platform/layers/present_target.h"

namespace zorvik::desktop {

// 8192 a side: a very wide display keeps within the textures any GPU takes.
inline constexpr double maxRenderSide = 8192;
// The themes' masters are painted at 3840x2160, so a display with more pixels gains
// interpolation, not detail, and pays for it in proportion: a whole theme holds about 250 MiB at
// 3840x2160, and at 7680x4320 (8K) four times that and four times the time to build its scene.
// Where the layer can stretch a frame, a display is drawn at most at the masters' pixels. Where
// it cannot, the alternative to drawing it whole is its still alone, so a real monitor (5K, 6K,
// 8K) plays at its own pixels, and only a size beyond any monitor's shows the still.
inline constexpr double maxStretchedPixels = 3840.0 * 2160.0;
inline constexpr double maxRenderPixels = 7680.0 * 4320.0;

// The pixels per point a display is taken to have: the densest panels have about 4, and scaled
// desktops go down to a half. Beyond these a scale is nonsense, which would lay a scene out on a
// fraction of a point or on millions of them.
inline constexpr double minBackingScale = 0.25;
inline constexpr double maxBackingScale = 8;

// A scale a desktop announced, as Zorvik takes it: within [minBackingScale, maxBackingScale],
// and 1 when it is not a positive number at all.
double saneBackingScale(double scale);

// The pixels a display may have drawn for it: maxStretchedPixels where its layer can stretch a
// smaller frame over it, else maxRenderPixels.
double maxPixelsFor(bool stretchable);

// The scale a display of `width` x `height` points and `scale` pixels per point is drawn at:
// `scale` while its pixels keep within the bound, else the largest that keeps them within it.
// `scale` for a size that is not positive (nothing is drawn for it).
double renderScaleFor(double width, double height, double scale, bool stretchable);

// The whole pixels of a frame of `width` x `height` points drawn at a scale lowered to the
// bound: rounded down, so the bound holds, and at least one.
Size loweredPixels(double width, double height, double scale);

// The scale the application draws a screen at, and the pixels that makes: the screen's own
// pixels, or its frame at the lower scale.
double renderScaleOf(const Screen& screen);
Size renderPixelsOf(const Screen& screen);
// Whether the screen is larger than the bound: drawn at a lower scale than its own.
bool exceedsRenderBound(const Screen& screen);

// Says once per process, on standard error, that a display (its name and `own` pixels) is larger
// than Zorvik draws and how it is shown: `drawn` pixels `stretched` over it, or its still alone.
void tellRenderBound(const std::string& display, Size own, Size drawn, bool stretched);

// The target of a surface that shows its still alone: frames drawn into it go nowhere (the
// surface says it is covered, so hardly any are). One pixel in memory on the CPU backend, a
// texture on GL.
std::unique_ptr<PresentTarget> unseenTarget(gpu::RenderBackend backend);

}  // namespace zorvik::desktop
