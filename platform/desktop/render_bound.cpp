#include "platform/desktop/render_bound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/gpu/device.h"
#include "platform/layers/cpu/memory_target.h"
#include "platform/layers/gl/texture_target.h"

namespace zorvik::desktop {

double saneBackingScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0) return 1;
    return std::clamp(scale, minBackingScale, maxBackingScale);
}

double maxPixelsFor(bool stretchable) { return stretchable ? maxStretchedPixels : maxRenderPixels; }

double renderScaleFor(double width, double height, double scale, bool stretchable) {
    if (!(width > 0) || !(height > 0) || !(scale > 0)) return scale;
    // Each limit as a scale: the longer side at maxRenderSide, the area at the display's bound.
    const double bySide = maxRenderSide / std::max(width, height);
    const double byArea = std::sqrt(maxPixelsFor(stretchable) / width / height);
    return std::min({scale, bySide, byArea});
}

double renderScaleOf(const Screen& screen) {
    return renderScaleFor(screen.frame.width, screen.frame.height, screen.backingScaleFactor, screen.stretchable);
}

bool exceedsRenderBound(const Screen& screen) {
    return renderScaleOf(screen) < screen.backingScaleFactor;
}

Size loweredPixels(double width, double height, double scale) {
    // Rounded down (past the last bit a product may lose), so the bound holds.
    const auto pixels = [scale](double points) { return std::max(1.0, std::floor(points * scale + 1e-6)); };
    return {pixels(width), pixels(height)};
}

Size renderPixelsOf(const Screen& screen) {
    if (!exceedsRenderBound(screen)) return screen.pixelFrame.size();
    return loweredPixels(screen.frame.width, screen.frame.height, renderScaleOf(screen));
}

void tellRenderBound(const std::string& display, Size own, Size drawn, bool stretched) {
    const auto size = [](Size pixels) {
        return std::to_string(std::llround(pixels.width)) + "x" + std::to_string(std::llround(pixels.height));
    };
    {
        // The launch's still and the application ask from two threads.
        static std::mutex mutex;
        static std::set<std::string> told;
        std::lock_guard lock(mutex);
        if (!told.insert(display + ":" + size(own) + (stretched ? ":stretched" : ":still")).second) return;
    }
    const std::string shown = stretched ? "drawn at " + size(drawn) + " and stretched over it"
                                        : "shows its still alone, at " + size(drawn) + " (this desktop cannot stretch it)";
    std::fprintf(stderr, "zorvik: the display %s (%s pixels) is larger than Zorvik draws (%.0f a side, %.1f megapixels): %s\n",
                 display.c_str(), size(own).c_str(), maxRenderSide, maxPixelsFor(stretched) / 1e6, shown.c_str());
}

std::unique_ptr<PresentTarget> unseenTarget(gpu::RenderBackend backend) {
    // One pixel: nobody looks at it, and the frames for it cost next to nothing.
    if (backend == gpu::RenderBackend::gl) return std::make_unique<GlTextureTarget>(gpu::sharedDevice(), 1, 1);
    return std::make_unique<CpuMemoryTarget>(1, 1);
}

}  // namespace zorvik::desktop
