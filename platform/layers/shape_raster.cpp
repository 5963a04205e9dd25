/*
 * Turns a shape layer's path, fill and stroke into premultiplied pixels with Cairo.
 * shapeDrawBounds gives the layer-space box the drawing can reach, and shapeRasterGeometry fits
 * that box to a whole-pixel grid at a scale shrunk to a maximum side. rasteriseShape computes that
 * same geometry before drawing into it, so the placed quad and the pixels agree. shapeRasterScale
 * picks the scale from a transform, and shapeRasterKey gathers what a cached raster depends on.
 */
#include "platform/layers/shape_raster.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/graphics/cairo_path.h"

namespace zorvik {

namespace {

bool drawsFill(const LayerState& s) {
    return s.fillColor.alpha > 0;
}

bool drawsStroke(const LayerState& s) {
    return s.strokeColor.alpha > 0 && s.lineWidth > 0;
}

void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

}  // namespace

Rect shapeDrawBounds(const LayerState& s) {
    if (!s.path || s.path->isEmpty() || !(drawsFill(s) || drawsStroke(s))) return {};
    Rect box = s.path->controlBounds();  // Béziers stay inside their control points' hull
    // Miter joins can reach far beyond the line width: Cairo's default limit is 10 half widths.
    double margin = drawsStroke(s) ? s.lineWidth * 5 : 0;
    return {box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin};
}

double shapeRasterScale(const Transform3D& toPixels) {
    // The longer of the in-plane lengths of the transform's x and y axis rows, so a rotation
    // leaves it unchanged; zero, NaN or infinity gives 1.
    double s = std::max(std::hypot(toPixels.m11, toPixels.m12), std::hypot(toPixels.m21, toPixels.m22));
    if (!(s > 0) || !std::isfinite(s)) return 1;
    // Rounds up to quarter-octave steps: 1.5 gives log2 0.585, 2.34 steps, ceil 3, scale 1.68; 2
    // gives exactly 4 steps and scale 2, the 1e-9 stopping rounding error just above a whole step
    // from adding one.
    double steps = std::ceil(std::log2(s) * 4 - 1e-9);
    return std::pow(2.0, std::clamp(steps, -24.0, 24.0) / 4);
}

ShapeRaster shapeRasterGeometry(const LayerState& s, double scale, int maxSide) {
    ShapeRaster raster;
    Rect box = shapeDrawBounds(s);
    if (box.width <= 0 && box.height <= 0) return raster;
    double longest = std::max(box.width, box.height) * scale + 2;
    // The 2 counts the antialiasing pixels; e.g. a 5000-unit box at scale 1 gives 5002, so the
    // scale becomes 4094/5002 of itself.
    if (longest > maxSide) scale *= (maxSide - 2) / longest;
    // One spare pixel on every side for antialiasing; the origin snaps to whole pixels so equal
    // shapes at equal scales raster identically wherever the path lies.
    double x0 = std::floor(box.x * scale) - 1, y0 = std::floor(box.y * scale) - 1;
    double x1 = std::ceil((box.x + box.width) * scale) + 1, y1 = std::ceil((box.y + box.height) * scale) + 1;
    raster.width = static_cast<int>(x1 - x0);
    raster.height = static_cast<int>(y1 - y0);
    // Kept in layer units so that origin times scale gives back x0; rasteriseShape rounds that
    // product to recover the whole-pixel offset.
    raster.origin = {x0 / scale, y0 / scale};
    raster.scale = scale;
    return raster;
}

ShapeRaster rasteriseShape(const LayerState& s, double requestedScale, int maxSide) {
    ShapeRaster raster = shapeRasterGeometry(s, requestedScale, maxSide);
    if (raster.width <= 0 || raster.height <= 0) return raster;
    double scale = raster.scale;
    double x0 = std::round(raster.origin.x * scale), y0 = std::round(raster.origin.y * scale);
    raster.pixels.assign(static_cast<std::size_t>(raster.width) * raster.height * 4, 0);

    // Cairo draws straight into raster.pixels, zeroed above to transparent, with rows packed at
    // width x 4 bytes.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create_for_data(raster.pixels.data(), CAIRO_FORMAT_ARGB32, raster.width, raster.height,
                                            raster.width * 4),
        cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
    cairo_t* cr = context.get();
    cairo_translate(cr, -x0, -y0);
    cairo_scale(cr, scale, scale);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    CairoPathBuilder(cr).add(*s.path);
    if (drawsFill(s)) {
        setColor(cr, s.fillColor);
        // The preserve variant keeps the path for the stroke drawn over the fill.
        drawsStroke(s) ? cairo_fill_preserve(cr) : cairo_fill(cr);
    }
    if (drawsStroke(s)) {
        setColor(cr, s.strokeColor);
        cairo_set_line_width(cr, s.lineWidth);
        cairo_set_line_cap(cr, s.lineCap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                               : s.lineCap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, 10);
        cairo_stroke(cr);
    }
    // Finishes Cairo's pending writes before the bytes are handed back.
    cairo_surface_flush(surface.get());
    return raster;
}

ShapeRasterKey shapeRasterKey(const LayerState& s, double scale) {
    // Dereferences the path, so the state must have one.
    return {s.path->hash(),      s.fillColor.red,   s.fillColor.green,           s.fillColor.blue,
            s.fillColor.alpha,   s.strokeColor.red, s.strokeColor.green,         s.strokeColor.blue,
            s.strokeColor.alpha, s.lineWidth,       static_cast<int>(s.lineCap), scale};
}

}  // namespace zorvik
