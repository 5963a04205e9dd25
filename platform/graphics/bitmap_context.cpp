/*
 * Implements the bitmap drawing context over a Cairo ARGB32 image surface, whose Cairo context
 * starts with a flip so that user space has its origin at the bottom-left. Engine-side state
 * (alpha, blend mode, interpolation, colours and the refusal flag) lives in State; it is pushed
 * onto saved_ in step with each cairo_save, so restoreGState brings back both together and ends
 * any refusal made inside the bracket. Every transform goes through transformBy, which checks the
 * product matrix before Cairo sees it and sets state_.refused instead of letting Cairo fail the
 * context; every drawing method checks that flag first. Fills, images, gradients and transparency
 * layers all end in paintSource, which applies the state's alpha and blend mode, while strokes
 * fold the alpha into their source where they can. The pixels are read back through data(),
 * makeImage() and copyBytes().
 */
#include "platform/graphics/bitmap_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/cairo_path.h"

namespace zorvik {

namespace {

// Any value not listed falls back to plain source-over. Destination-in and copy get special
// handling in paintSource and in the stroke methods.
cairo_operator_t cairoOperator(BlendMode mode) {
    switch (mode) {
        case BlendMode::normal: return CAIRO_OPERATOR_OVER;
        case BlendMode::multiply: return CAIRO_OPERATOR_MULTIPLY;
        case BlendMode::copy: return CAIRO_OPERATOR_SOURCE;
        case BlendMode::destinationIn: return CAIRO_OPERATOR_DEST_IN;
        case BlendMode::plusLighter: return CAIRO_OPERATOR_ADD;  // saturating sum
    }
    return CAIRO_OPERATOR_OVER;
}

cairo_filter_t cairoFilter(InterpolationQuality quality) {
    switch (quality) {
        // Nearest-neighbour sampling, for no interpolation at all.
        case InterpolationQuality::none: return CAIRO_FILTER_NEAREST;
        case InterpolationQuality::low: return CAIRO_FILTER_BILINEAR;
        // GOOD filters downscales over the covered area; BEST costs far more for no visible gain.
        case InterpolationQuality::medium:
        case InterpolationQuality::high: return CAIRO_FILTER_GOOD;
    }
    return CAIRO_FILTER_GOOD;
}

// The initial user space of a bitmap: origin at the bottom-left, y up. Its own inverse.
cairo_matrix_t baseFlip(int height) {
    cairo_matrix_t flip;
    // Maps (x, y) to (x, height − y). With a height of 100, user (0, 0) lands on device row 100,
    // the bottom edge, and user (0, 100) lands on row 0, the top.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height);
    return flip;
}

// What Cairo accepts as a transform without failing the context: finite entries, a finite
// non-zero determinant and a finite inverse.
bool usableMatrix(const cairo_matrix_t& m) {
    for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
        if (!std::isfinite(v)) return false;
    const double determinant = m.xx * m.yy - m.yx * m.xy;  // as Cairo computes it
    // A zero determinant means the matrix is singular, e.g. a scale by (0, 1).
    if (!std::isfinite(determinant) || determinant == 0) return false;
    cairo_matrix_t inverse = m;
    // A finite, non-zero but tiny determinant can still give an inverse that overflows, e.g. a
    // scale of 1e-320, so the inverse's entries are checked too.
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
    for (double v : {inverse.xx, inverse.yx, inverse.xy, inverse.yy, inverse.x0, inverse.y0})
        if (!std::isfinite(v)) return false;
    return true;
}

// The current matrix times m (m applied first), when Cairo can use it.
bool productUsable(cairo_t* cr, const cairo_matrix_t& m) {
    cairo_matrix_t ctm, next;
    cairo_get_matrix(cr, &ctm);
    // cairo_matrix_multiply applies its second argument first, so m acts before the current
    // matrix, as cairo_transform would apply it.
    cairo_matrix_multiply(&next, &m, &ctm);
    return usableMatrix(next);
}

// Locations outside 0…1 are pinned to the nearest end. Stops are added in the order given.
void addStops(cairo_pattern_t* pattern, const std::vector<GradientStop>& stops) {
    for (const auto& stop : stops)
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(stop.location, 0.0, 1.0), stop.color.red,
                                          stop.color.green, stop.color.blue, stop.color.alpha);
}

}  // namespace

BitmapContext::BitmapContext(int width, int height, BitmapLayout layout, ColorSpace colorSpace)
    : width_(width), height_(height), layout_(layout), colorSpace_(std::move(colorSpace)) {
    // A size below 1 throws before Cairo is asked for anything.
    if (width < 1 || height < 1)
        throw GraphicsError("a bitmap of " + std::to_string(width) + "×" + std::to_string(height) +
                            " pixels cannot be made");
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // On failure Cairo hands back an error surface rather than null. That surface is released
    // before throwing.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        throw GraphicsError("no memory for a bitmap of " + std::to_string(width) + "×" + std::to_string(height) +
                            " pixels");
    }
    cr_ = cairo_create(surface_);
    const cairo_matrix_t flip = baseFlip(height);
    // From here on, user space starts with y growing upward.
    cairo_set_matrix(cr_, &flip);
}

BitmapContext::~BitmapContext() {
    // The context references the surface, so the context goes first.
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void BitmapContext::saveGState() {
    cairo_save(cr_);
    // Cairo's stack and saved_ always grow and shrink together, which lets restoreGState pop both.
    saved_.push_back(state_);
}

void BitmapContext::restoreGState() {
    // A restore without a matching save is ignored, so Cairo's own stack is never unbalanced.
    if (saved_.empty()) return;
    cairo_restore(cr_);
    // The refusal flag is part of the restored state: a transform refused after the save stops
    // blocking drawing here.
    state_ = saved_.back();
    saved_.pop_back();
}

void BitmapContext::setAlpha(double alpha) { state_.alpha = std::clamp(alpha, 0.0, 1.0); }
void BitmapContext::setBlendMode(BlendMode mode) { state_.blend = mode; }
void BitmapContext::setInterpolationQuality(InterpolationQuality quality) { state_.interpolation = quality; }
void BitmapContext::setFillColor(const Color& color) { state_.fill = color; }
void BitmapContext::setStrokeColor(const Color& color) { state_.stroke = color; }
// Line settings are not part of State; cairo_save and cairo_restore carry them.
void BitmapContext::setLineWidth(double width) { cairo_set_line_width(cr_, width); }

void BitmapContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void BitmapContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

AffineTransform BitmapContext::currentTransform() const {
    cairo_matrix_t ctm;
    cairo_get_matrix(cr_, &ctm);
    const cairo_matrix_t flip = baseFlip(height_);
    cairo_matrix_t user;
    // The matrix flip is its own inverse. On a fresh context the matrix equals the flip, so the
    // result is the identity.
    cairo_matrix_multiply(&user, &ctm, &flip);  // user → device, then device → initial space
    return {user.xx, user.yx, user.xy, user.yy, user.x0, user.y0};
}

bool BitmapContext::transformBy(const cairo_matrix_t& m) {
    // Once the context has refused a transform, later transforms are ignored until the restore
    // that ends the bracket.
    if (state_.refused) return false;
    cairo_matrix_t ctm, next;
    cairo_get_matrix(cr_, &ctm);
    cairo_matrix_multiply(&next, &m, &ctm);
    // The product is tested before cairo_set_matrix, because Cairo would otherwise put the whole
    // context into a permanent error state.
    if (!usableMatrix(next)) {
        state_.refused = true;
        return false;
    }
    cairo_set_matrix(cr_, &next);
    return true;
}

void BitmapContext::translate(double x, double y) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, x, y);
    transformBy(m);
}

void BitmapContext::scale(double x, double y) {
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, x, y);
    transformBy(m);
}

void BitmapContext::rotate(double radians) {
    cairo_matrix_t m;
    // A non-finite angle is turned into a NaN matrix so that it is refused through the same path
    // as other bad transforms.
    if (std::isfinite(radians)) {
        cairo_matrix_init_rotate(&m, radians);
    } else {
        cairo_matrix_init(&m, NAN, NAN, NAN, NAN, 0, 0);  // refused below
    }
    transformBy(m);
}

void BitmapContext::concatTransform(const AffineTransform& t) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
    transformBy(matrix);
}

void BitmapContext::beginPath() { cairo_new_path(cr_); }
void BitmapContext::moveTo(double x, double y) { CairoPathBuilder(cr_).moveTo({x, y}); }
void BitmapContext::addLineTo(double x, double y) { CairoPathBuilder(cr_).lineTo({x, y}); }

void BitmapContext::addQuadCurveTo(double cx, double cy, double x, double y) {
    CairoPathBuilder(cr_).quadTo({cx, cy}, {x, y});
}

void BitmapContext::addCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    CairoPathBuilder(cr_).cubicTo({c1x, c1y}, {c2x, c2y}, {x, y});
}

void BitmapContext::addRect(const Rect& rect) { cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height); }

void BitmapContext::addEllipse(const Rect& rect) {
    // A zero width or height adds nothing to the path.
    if (rect.width == 0 || rect.height == 0) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, rect.width / 2, 0, 0, rect.height / 2, rect.midX(), rect.midY());
    // Checked before cairo_scale, which would fail the context for a scale it cannot invert.
    if (!productUsable(cr_, m)) return;  // too small or too large to map: no ellipse
    cairo_save(cr_);
    cairo_translate(cr_, rect.midX(), rect.midY());
    cairo_scale(cr_, rect.width / 2, rect.height / 2);
    cairo_new_sub_path(cr_);
    // The unit circle, scaled by the half-width and half-height, becomes the ellipse. Cairo stores
    // path points in device space, so restoring the matrix afterwards keeps the scaled shape.
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr_);
    cairo_restore(cr_);
}

void BitmapContext::closePath() { CairoPathBuilder(cr_).close(); }

void BitmapContext::setSource(const Color& color) const {
    // The colour is used as given; the state's alpha is applied later, in paintSource.
    cairo_set_source_rgba(cr_, color.red, color.green, color.blue, color.alpha);
}

void BitmapContext::paintSource(bool throughPath, FillRule rule) {
    // The path is dropped even when nothing is drawn, so it does not carry over into the next
    // drawing.
    if (state_.refused) {
        cairo_new_path(cr_);
        return;
    }
    const cairo_operator_t op = cairoOperator(state_.blend);
    cairo_set_operator(cr_, op);
    cairo_set_fill_rule(cr_, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (op == CAIRO_OPERATOR_SOURCE && state_.alpha < 1) {
        // Copy replaces the destination with the source at the alpha in effect; Cairo's
        // source-with-alpha would instead mix the two by that alpha.
        cairo_save(cr_);
        if (throughPath) cairo_clip(cr_);
        // The group starts transparent, so painting over it at the state's alpha leaves exactly
        // the source scaled by that alpha. pop_group restores the SOURCE operator, and the final
        // paint replaces the destination with it. For example, opaque red at alpha 0.5 leaves red
        // at 50% alpha, whatever was there before.
        cairo_push_group(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_paint_with_alpha(cr_, state_.alpha);
        cairo_pop_group_to_source(cr_);
        cairo_paint(cr_);
        cairo_restore(cr_);
    } else if (!throughPath) {
        cairo_paint_with_alpha(cr_, state_.alpha);
    } else if (state_.alpha >= 1 && op != CAIRO_OPERATOR_DEST_IN) {
        cairo_fill(cr_);
    } else {
        // Clipping to the shape keeps unbounded operators (destination-in) inside it.
        cairo_save(cr_);
        cairo_clip(cr_);
        cairo_paint_with_alpha(cr_, state_.alpha);
        cairo_restore(cr_);
    }
    // The operator goes back to over, so later calls and direct users of cairo() start from the
    // default.
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

void BitmapContext::fillPath(FillRule rule) {
    setSource(state_.fill);
    // The state's alpha and blend mode are applied in paintSource.
    paintSource(true, rule);
}

void BitmapContext::strokePath() {
    if (state_.refused) {
        cairo_new_path(cr_);
        return;
    }
    setSource(state_.stroke);
    cairo_operator_t op = cairoOperator(state_.blend);
    // A stroke has no path to clip to, so the two modes Cairo leaves unbounded take bounded
    // forms with the same result under the stroke: destination-in keeps D × a, which is
    // destination-out by 1 − a; copy takes the colour with the alpha applied.
    const double alpha = state_.stroke.alpha * state_.alpha;
    if (op == CAIRO_OPERATOR_DEST_IN) {
        // With a combined alpha of 0.25 the source alpha becomes 0.75, and destination-out leaves
        // D × 0.25, which is what destination-in by 0.25 would keep under the stroke.
        cairo_set_source_rgba(cr_, 0, 0, 0, 1 - alpha);
        op = CAIRO_OPERATOR_DEST_OUT;
    } else if (op == CAIRO_OPERATOR_SOURCE) {
        setSource({state_.stroke.red, state_.stroke.green, state_.stroke.blue, alpha});
    }
    // In these cases the alpha is already in the source, or it is 1, so a single stroke is enough.
    if (state_.alpha >= 1 || op == CAIRO_OPERATOR_DEST_OUT || op == CAIRO_OPERATOR_SOURCE) {
        cairo_set_operator(cr_, op);
        cairo_stroke(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        return;
    }
    // Otherwise the stroke is drawn at full strength into a group. The group is then composited
    // through the clip with the state's alpha and blend mode; at this point the mode is never copy
    // or destination-in.
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_stroke(cr_);
    cairo_pop_group_to_source(cr_);
    paintSource(false, FillRule::winding);
}

void BitmapContext::strokePathWithLinearGradient(const std::vector<GradientStop>& stops, Point start, Point end) {
    // No stops, or a gradient axis of zero length, draws nothing but still consumes the path.
    if (state_.refused || stops.empty() || (start.x == end.x && start.y == end.y)) {
        cairo_new_path(cr_);
        return;
    }
    const cairo_operator_t op = cairoOperator(state_.blend);
    // The alpha in effect goes into the stops, so no stroke needs a group. The two modes Cairo
    // leaves unbounded take bounded forms with the same result under the stroke, as strokePath
    // does: destination-in keeps D × a, which is destination-out by 1 − a; copy clears what the
    // stroke covers, then adds the source.
    std::vector<GradientStop> scaled = stops;
    for (GradientStop& stop : scaled) {
        stop.color.alpha *= state_.alpha;
        // For destination-in each stop's alpha is flipped to 1 − a for the destination-out form,
        // e.g. a stop at alpha 0.2 becomes 0.8.
        if (op == CAIRO_OPERATOR_DEST_IN) stop.color.alpha = 1 - stop.color.alpha;
    }
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(pattern, scaled);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr_);
    if (op == CAIRO_OPERATOR_SOURCE) {
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
        cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_OUT);
        // Copy works in two passes: the path is preserved so that the second stroke can add the
        // gradient onto pixels that this pass has just cleared.
        cairo_stroke_preserve(cr_);
    }
    cairo_set_source(cr_, pattern);
    cairo_set_operator(cr_, op == CAIRO_OPERATOR_DEST_IN  ? CAIRO_OPERATOR_DEST_OUT
                            : op == CAIRO_OPERATOR_SOURCE ? CAIRO_OPERATOR_ADD
                                                          : op);
    cairo_stroke(cr_);
    // The context holds its own reference to the source, so the pattern can be released here. The
    // restore then resets the operator and the source.
    cairo_pattern_destroy(pattern);
    cairo_restore(cr_);
}

void BitmapContext::fillRect(const Rect& rect) {
    // Any path built before is discarded, so only the rectangle is filled.
    cairo_new_path(cr_);
    addRect(rect);
    fillPath();
}

void BitmapContext::fillEllipse(const Rect& rect) {
    cairo_new_path(cr_);
    addEllipse(rect);
    fillPath();
}

void BitmapContext::clearRect(const Rect& rect) {
    if (state_.refused) return;
    // The clear operator inside a save and restore ignores the alpha and blend mode of the state.
    // Nothing is cleared once a transform has been refused.
    cairo_save(cr_);
    cairo_new_path(cr_);
    addRect(rect);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void BitmapContext::clipToRect(const Rect& rect) {
    if (state_.refused) return;
    cairo_new_path(cr_);
    addRect(rect);
    // Cairo clips only ever shrink by intersection, until the restoreGState that ends the bracket.
    cairo_clip(cr_);
}

void BitmapContext::clipToPath(FillRule rule) {
    if (state_.refused) {
        cairo_new_path(cr_);
        return;
    }
    cairo_set_fill_rule(cr_, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

Rect BitmapContext::clipBoundingBox() const {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    // Cairo's extents come back as two corners and are turned here into an origin and a size.
    return {std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
}

void BitmapContext::drawImage(const Image& image, const Rect& rect) {
    if (rect.width == 0 || rect.height == 0 || state_.refused) return;
    const double w = image.width(), h = image.height();
    cairo_matrix_t placement;
    // This maps image pixel space, with row 0 at the top, onto the rectangle, flipping y. For
    // example, a 10×20 image drawn into (0, 0, 30, 40) gets xx = 3, yy = −2 and y0 = 40, so pixel
    // (0, 0) lands at (0, 40) and (10, 20) at (30, 0).
    cairo_matrix_init(&placement, rect.width / w, 0, 0, -rect.height / h, rect.x, rect.y + rect.height);
    // An image with no width or height makes the placement non-finite; the check rejects it and
    // nothing is drawn.
    if (!productUsable(cr_, placement)) return;
    CairoSurfacePtr source = cairoSurfaceForImage(image);
    cairo_save(cr_);
    cairo_transform(cr_, &placement);
    cairo_set_source_surface(cr_, source.get(), 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr_);
    cairo_pattern_set_filter(pattern, cairoFilter(state_.interpolation));
    // Edge texels repeat into the filter's reach so a scaled image keeps hard edges; the
    // rectangle bounds what is drawn.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_new_path(cr_);
    // The rectangle is given in image pixels, so it bounds the paint to the image's own area.
    cairo_rectangle(cr_, 0, 0, w, h);
    paintSource(true, FillRule::winding);
    cairo_restore(cr_);  // drops the pattern, and with it the last use of the image's memory
}

void BitmapContext::drawLinearGradient(const std::vector<GradientStop>& stops, Point start, Point end,
                                       GradientOptions options) {
    const double dx = end.x - start.x, dy = end.y - start.y, length = std::hypot(dx, dy);
    if (stops.empty() || length == 0 || state_.refused) return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(pattern, stops);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr_);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
    // With both sides extended, the padded gradient simply covers the whole clip.
    if (options.drawsBeforeStart && options.drawsAfterEnd) {
        paintSource(false, FillRule::winding);
    } else {
        // The band the gradient covers, extended past the clip on the sides that draw.
        const Rect clip = clipBoundingBox();
        double reach = 1;
        for (Point corner : {Point{clip.minX(), clip.minY()}, Point{clip.maxX(), clip.minY()},
                             Point{clip.minX(), clip.maxY()}, Point{clip.maxX(), clip.maxY()}})
            reach = std::max(reach, std::hypot(corner.x - start.x, corner.y - start.y) + 1);
        const double ux = dx / length, uy = dy / length, vx = -uy, vy = ux;
        const double t0 = options.drawsBeforeStart ? -reach : 0;
        const double t1 = options.drawsAfterEnd ? length + reach : length;
        cairo_new_path(cr_);
        cairo_move_to(cr_, start.x + ux * t0 + vx * reach, start.y + uy * t0 + vy * reach);
        cairo_line_to(cr_, start.x + ux * t1 + vx * reach, start.y + uy * t1 + vy * reach);
        cairo_line_to(cr_, start.x + ux * t1 - vx * reach, start.y + uy * t1 - vy * reach);
        cairo_line_to(cr_, start.x + ux * t0 - vx * reach, start.y + uy * t0 - vy * reach);
        cairo_close_path(cr_);
        paintSource(true, FillRule::winding);
    }
    cairo_restore(cr_);
}

void BitmapContext::drawRadialGradient(const std::vector<GradientStop>& stops, Point startCenter,
                                       double startRadius, Point endCenter, double endRadius,
                                       GradientOptions options) {
    if (stops.empty() || (startRadius == endRadius && startCenter == endCenter) || state_.refused) return;
    cairo_pattern_t* pattern =
        cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius);
    addStops(pattern, stops);
    const bool both = options.drawsBeforeStart && options.drawsAfterEnd;
    const bool concentric = startCenter == endCenter;
    // Off-centre cones extend on both sides or on none (Cairo cannot split them); the usual
    // case, a start radius of 0, has nothing before its start anyway.
    const bool extends = concentric || options.drawsBeforeStart || options.drawsAfterEnd;
    // Without extension, Cairo leaves everything outside the cone transparent.
    cairo_pattern_set_extend(pattern, extends ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_save(cr_);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
    // Off-centre cones and fully extended gradients cover the whole clip; their extension has
    // already been set by the extend mode.
    if (both || !concentric) {
        paintSource(false, FillRule::winding);
    } else {
        // Concentric: the ring between the radii, plus the inside and the outside where the
        // gradient extends there.
        const bool growing = startRadius <= endRadius;
        const double inner = std::min(startRadius, endRadius), outer = std::max(startRadius, endRadius);
        // When the radius shrinks from start to end, before the start lies outside the ring rather
        // than inside it.
        const bool insideDrawn = growing ? options.drawsBeforeStart : options.drawsAfterEnd;
        const bool outsideDrawn = growing ? options.drawsAfterEnd : options.drawsBeforeStart;
        cairo_new_path(cr_);
        if (outsideDrawn) {
            const Rect clip = clipBoundingBox();
            // The rectangle is padded by 1 on each side so that the clip's edges are covered.
            // Under even-odd filling it drives the ring outward.
            cairo_rectangle(cr_, clip.x - 1, clip.y - 1, clip.width + 2, clip.height + 2);
        } else {
            cairo_new_sub_path(cr_);
            cairo_arc(cr_, endCenter.x, endCenter.y, outer, 0, 2 * M_PI);
            cairo_close_path(cr_);
        }
        // For start radius 10, end radius 50 and drawsAfterEnd only, the fill is the clip
        // rectangle minus the circle of radius 10. A zero inner radius needs no hole.
        if (!insideDrawn && inner > 0) {
            cairo_new_sub_path(cr_);
            cairo_arc(cr_, endCenter.x, endCenter.y, inner, 0, 2 * M_PI);
            cairo_close_path(cr_);
        }
        paintSource(true, FillRule::evenOdd);
    }
    cairo_restore(cr_);
}

void BitmapContext::beginTransparencyLayer() {
    // layers_ is kept separate from saved_, so saveGState and restoreGState inside the layer do
    // not touch the state saved here.
    layers_.push_back(state_);
    cairo_push_group(cr_);
    // Drawing inside the layer runs at full alpha in normal mode; the outer alpha and blend mode
    // apply once, when the layer ends. The refusal flag carries into the layer.
    state_.alpha = 1;
    state_.blend = BlendMode::normal;
}

void BitmapContext::endTransparencyLayer() {
    // An end without a begin is ignored, leaving Cairo's group stack as it was.
    if (layers_.empty()) return;
    cairo_pattern_t* layer = cairo_pop_group(cr_);
    state_ = layers_.back();
    layers_.pop_back();
    // Under a refused transform the layer's content is thrown away instead of being painted.
    if (state_.refused) {
        cairo_pattern_destroy(layer);
        return;
    }
    cairo_save(cr_);
    cairo_set_source(cr_, layer);
    cairo_pattern_destroy(layer);
    // The layer is composited through the whole clip with the alpha and blend mode in effect at
    // the begin.
    paintSource(false, FillRule::winding);
    cairo_restore(cr_);
}

const std::uint8_t* BitmapContext::data() const {
    // Flushing lets Cairo's pending drawing reach the memory before it is handed out. Rows may be
    // longer than width × 4 bytes; bytesPerRow gives their stride.
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
}

std::size_t BitmapContext::bytesPerRow() const {
    return static_cast<std::size_t>(cairo_image_surface_get_stride(surface_));
}

std::vector<std::uint8_t> BitmapContext::copyBytes() const {
    // Going through makeImage delivers the bytes in the context's own layout, rows of width × 4
    // bytes.
    auto image = makeImage();
    return std::vector<std::uint8_t>(image->data(), image->data() + image->byteCount());
}

ImageRef BitmapContext::makeImage() const {
    // The flag is true only for the RGBA layout, whose images hand out R, G, B, A bytes.
    return imageFromARGB32(data(), width_, height_, bytesPerRow(), layout_ == BitmapLayout::rgbaPremultipliedLast,
                           colorSpace_);
}

}  // namespace zorvik
