// The "warps" module: how far the artwork moves at a point and time, the background drawn
// through the warped grid, and the one procedure that draws an image through a deformed grid.

#include <cmath>
#include <string>

#include "core/reference/scene_mesh.h"
#include "core/reference/scene_renderer.h"

namespace zorvik {

namespace {

// The artwork is warped through a grid of 16 columns by 32 rows.
constexpr int kArtworkColumns = 16;
constexpr int kArtworkRows = 32;
// Cairo's largest image side; a flat background beyond it is drawn without the cache.
constexpr double kMaxBitmapSide = 32767;

// Computes the cubic 3a² − 2a³, which maps 0 to 0, 0.5 to 0.5 and 1 to 1, with zero slope at both
// ends.
double smoothWarp(double a) { return a * a * (3 - 2 * a); }

// Points per device pixel of the context, at least 1.
double deviceScale(const BitmapContext& context) {
    // The length of the transformed x unit gives pixels per point and stays correct under
    // rotation.
    const AffineTransform ctm = context.currentTransform();
    return std::max(std::hypot(ctm.a, ctm.b), 1.0);
}

}  // namespace

// Returns 0 outside the open rectangle. Inside, each axis ramps up over feather·size from its
// nearer edge, and the eased ramps are multiplied. With width 1, feather 0.2 and x 0.1 in from the
// left, ax = 0.5 and the eased value is 0.5; a point deep inside on y leaves the weight at 0.5.
double SceneRenderer::regionWeight(const SceneNode& region, double x, double y) {
    const Rect r = region.regionRect();
    if (!(r.minX() < x && x < r.maxX() && r.minY() < y && y < r.maxY())) return 0;
    const double feather = region.number("feather", 0.2);
    const double fx = std::max(r.width * feather, 1e-4), fy = std::max(r.height * feather, 1e-4);
    const double ax = std::clamp(std::min(x - r.minX(), r.maxX() - x) / fx, 0.0, 1.0);
    const double ay = std::clamp(std::min(y - r.minY(), r.maxY() - y) / fy, 0.0, 1.0);
    return smoothWarp(ax) * smoothWarp(ay);
}

// Sums the displacement of each warp whose region holds the unit point. Entries that are not
// objects, entries without a region object and kinds not named below add nothing.
Point SceneRenderer::warpOffset(Point at, double time, double scale) const {
    const double x = at.x, y = at.y;
    const double loop = scene->loopSeconds();
    double dx = 0, dy = 0;
    for (const SceneNode& entry : scene->manifest().scene.member("warps").arrayValue()) {
        if (!entry.isObject()) continue;
        const SceneNode region = entry.member("region");
        if (!region.isObject()) continue;
        const double m = regionWeight(region, x, y);
        if (!(m > 0)) continue;
        const double amplitude = scale * entry.number("amplitudeDp", 0);
        const double omega = entry.number("cyclesPerLoop", 0) * tau;
        // The time phase turns cyclesPerLoop times per loop, plus the entry's phase.
        const double phi = time * omega / loop + entry.number("phase", 0);
        const double lambda = entry.number("wavelength", 0.35);
        const double left = region.number("left", 0), top = region.number("top", 0);
        const double bottom = region.number("bottom", 0);
        // The spatial phase makes one full turn per wavelength, so the motion travels across the
        // region.
        const double psiX = (x - left) / lambda * tau, psiY = (y - top) / lambda * tau;
        const double h = bottom - top;
        // The pivot edge stays still: with TOP the weight grows from the top down, otherwise from
        // the bottom up, eased so it starts flat.
        const double p = entry.member("pivot").stringValue() == "TOP" ? y - top : bottom - y;
        const double q = std::clamp(p / (h >= 1e-4 ? h : 1e-4), 0.0, 1.0);
        const double pivoted = m * smoothWarp(q);

        double ex = 0, ey = 0;
        const std::string& kind = entry.member("kind").stringValue();
        if (kind == "SWAY") {
            // A swing along x that also shifts y by between 0 and 0.24·amplitude, since 1 − cos is
            // never negative.
            const double theta = phi + psiX;
            ex = pivoted * amplitude * std::sin(theta);
            ey = pivoted * amplitude * 0.12 * (1 - std::cos(theta));
        } else if (kind == "WAVE") {
            // WAVE ignores the pivot: y moves along x, and a smaller x motion moves along y.
            ey = m * amplitude * std::sin(phi + psiX);
            ex = m * amplitude * 0.35 * std::cos(phi + psiY);
        } else if (kind == "BREATH") {
            // b eases from 0 to 1 and back each cycle. A sigh adds up to 1.6 over the 0.24 of a
            // loop after sighAt: 0.12 of a loop past it, sigma is 0.5 and b gains the full 1.6.
            double b = 0.5 - 0.5 * std::cos(phi);
            const SceneNode sighAt = entry.member("sighAt");
            if (sighAt.isNumber() && sighAt.numberValue() >= 0) {
                const double sigma = fract(time / loop - sighAt.numberValue()) / 0.24;
                if (sigma < 1) b += 1.6 * std::pow(std::sin(std::numbers::pi * sigma), 2);
            }
            ey = -pivoted * amplitude * b;
        } else if (kind == "DRIFT") {
            ex = m * amplitude * std::sin(phi);
            // The y part runs at half the x frequency.
            ey = m * amplitude * 0.3 * std::cos(phi / 2 + 1);
        }
        // Version-1 entries are not validated: an entry whose numbers overflow moves nothing
        // rather than throwing every later point off the canvas.
        if (!std::isfinite(ex) || !std::isfinite(ey)) continue;
        dx += ex;
        dy += ey;
    }
    return {dx, dy};
}

Point SceneRenderer::warpedArtworkPoint(double u, double v, double time, const Rect& artwork) const {
    // Density turns the dp amplitudes into points.
    const Point d = warpOffset({u, v}, time, density);
    return {artwork.minX() + u * artwork.width + d.x, artwork.minY() + v * artwork.height + d.y};
}

void SceneRenderer::drawThroughMesh(const ImageRef& image, BitmapContext& context, int columns, int rows,
                                    const VertexFunction& vertex, double width, double height) {
    // The mesh is made on first use; if that fails, the error is kept in renderingError and this
    // draw is skipped.
    if (!mesh) {
        try {
            mesh = std::make_shared<SceneMesh>();
        } catch (...) {
            renderingError = std::current_exception();
            return;
        }
    }
    const double s = deviceScale(context);
    // Vertices are scaled to device pixels so the warp is made at device resolution; the result is
    // drawn back at 1/s.
    const VertexFunction scaled = [&](double u, double v) {
        const Point p = vertex(u, v);
        return Point{p.x * s, p.y * s};
    };
    const auto rect = SceneMesh::destinationRect(columns, rows, scaled, width * s, height * s);
    if (!rect) return;
    ImageRef warped;
    try {
        warped = mesh->warp(image, columns, rows, scaled, *rect);
    } catch (...) {
        renderingError = std::current_exception();
        return;
    }
    drawImage(context, *warped, {rect->x / s, rect->y / s, rect->width / s, rect->height / s});
}

void SceneRenderer::drawWarpedArtwork(const ImageRef& image, BitmapContext& context, const Rect& artwork,
                                      double width, double height, double time) {
    // Only a scene with warps uses the mesh; otherwise the cached flat background is used.
    if (!scene->manifest().scene.member("warps").arrayValue().empty()) {
        drawThroughMesh(image, context, kArtworkColumns, kArtworkRows,
                        [&](double u, double v) { return warpedArtworkPoint(u, v, time, artwork); }, width, height);
        return;
    }
    drawFlatBackground(image, context, artwork, width, height);
}

void SceneRenderer::drawFlatBackground(const ImageRef& image, BitmapContext& context, const Rect& artwork,
                                       double width, double height) {
    const double s = deviceScale(context);
    // The cache holds for one size and one device scale; a change in either rebuilds it.
    const bool cached = flatBackground && flatBackground->size == Size{width, height} && flatBackground->scale == s;
    if (!cached) {
        const double pw = std::ceil(width * s), ph = std::ceil(height * s);
        // Sizes below 1 pixel, or above Cairo's limit, are not cached.
        if (pw >= 1 && pw <= kMaxBitmapSide && ph >= 1 && ph <= kMaxBitmapSide) {
            try {
                // Cairo's own layout, so every later draw of it needs no conversion.
                BitmapContext bitmap(static_cast<int>(pw), static_cast<int>(ph), BitmapLayout::bgraPremultipliedFirst);
                // Points map to pixels at scale s with y flipped, and the origin moves to the far
                // edge so the flipped drawing stays inside the bitmap.
                bitmap.translate(0, ph);
                bitmap.scale(s, -s);
                bitmap.setInterpolationQuality(InterpolationQuality::high);
                drawImage(bitmap, *image, artwork);
                flatBackground = FlatBackground{{width, height}, s, bitmap.makeImage()};
            } catch (const Error&) {
                // No bitmap: the background is drawn directly below.
            }
        }
    }
    // Checked again because a failed build leaves no matching cache, in which case the image is
    // drawn directly.
    if (flatBackground && flatBackground->size == Size{width, height} && flatBackground->scale == s) {
        drawImage(context, *flatBackground->image, {0, 0, width, height});
    } else {
        drawImage(context, *image, artwork);
    }
}

}  // namespace zorvik
