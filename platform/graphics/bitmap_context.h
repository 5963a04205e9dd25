#pragma once

// Bitmap contexts for 2D drawing: thin helpers over a Cairo image surface with the coordinate
// and compositing conventions of the engine's drawing code.
//
// Coordinates: like the bitmap contexts the drawers were written for, user space starts with
// its origin at the bottom-left and y growing upward (memory row 0 is the top of the bitmap).
// Drawers that want a top-left origin translate by (0, height) and scale by (1, −1) themselves.
// drawImage() places an image's top row at the rectangle's max y, so an image drawn into the
// unflipped space is upright; in a flipped space it is drawn upside down unless the drawer
// flips around it (translate to (minX, maxY), scale (1, −1)).
//
// Pixels: two layouts. bgraPremultipliedFirst is Cairo's ARGB32 (B, G, R, A in memory) and is
// what the context draws into; rgbaPremultipliedLast contexts draw the same way and hand out
// R, G, B, A bytes on makeImage()/copyBytes().
//
// Blend modes apply to everything drawn: fills, strokes, images, gradients and transparency
// layers. Every mode is bounded like the platform's: pixels outside what a drawing covers stay
// as they are (Cairo's own destination-in would clear them). The one exception: an off-centre
// radial gradient drawn without extension in destination-in or copy also clears what lies
// outside its cone. The alpha in effect scales the source first, so copy at alpha a leaves
// the source at a times its strength.
//
// Transforms: Cairo turns a transform that cannot be inverted or is not finite into a permanent
// error of the whole context. A context here refuses such a transform instead: the transform
// stays as it was and nothing is drawn (no fills, strokes, images, gradients or clips) until the
// restoreGState() that matches the save before it, so one bad scale blanks only its own bracket.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/affine_transform.h"
#include "base/geometry.h"
#include "platform/graphics/cairo_image.h"
#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/graphics/stroke_style.h"

namespace zorvik {

enum class BitmapLayout { bgraPremultipliedFirst, rgbaPremultipliedLast };

enum class BlendMode {
    normal,
    multiply,
    copy,           // the source replaces the destination where it is drawn
    destinationIn,  // the destination keeps the source's alpha share: D × Sa
    plusLighter,    // additive: source + destination, clamped
};

enum class InterpolationQuality { none, low, medium, high };


struct GradientStop {
    double location = 0;
    Color color;
};

struct GradientOptions {
    bool drawsBeforeStart = false;
    bool drawsAfterEnd = false;
};

class BitmapContext {
public:
    // Throws GraphicsError for a size that is not positive or that Cairo cannot allocate.
    BitmapContext(int width, int height, BitmapLayout layout = BitmapLayout::bgraPremultipliedFirst,
                  ColorSpace colorSpace = ColorSpace::sRGB());
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    BitmapLayout layout() const { return layout_; }
    const ColorSpace& colorSpace() const { return colorSpace_; }
    // The Cairo context, for drawing these helpers do not cover. Its matrix is the device
    // transform; currentTransform() hides the initial flip.
    cairo_t* cairo() const { return cr_; }

    // Graphics state: transform, clip, colours, line settings, alpha, blend mode, interpolation.
    void saveGState();
    void restoreGState();
    void setAlpha(double alpha);
    void setBlendMode(BlendMode mode);
    void setInterpolationQuality(InterpolationQuality quality);
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);

    // The current transform from user space to the initial (bottom-left origin) space.
    AffineTransform currentTransform() const;
    // True after a transform was refused, until the restoreGState() that ends its bracket.
    bool transformRefused() const { return state_.refused; }
    void translate(double x, double y);
    void scale(double x, double y);
    void rotate(double radians);
    void concatTransform(const AffineTransform& transform);

    // Paths in user space; filling, stroking or clipping consumes the path.
    void beginPath();
    void moveTo(double x, double y);
    void addLineTo(double x, double y);
    void addQuadCurveTo(double cx, double cy, double x, double y);
    void addCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void addRect(const Rect& rect);
    void addEllipse(const Rect& rect);
    void closePath();

    void fillPath(FillRule rule = FillRule::winding);
    void strokePath();
    // Strokes the path with a linear gradient as its colour, extended past both ends: the same
    // pixels as clipping to the stroke's outline and filling the clip with the gradient.
    void strokePathWithLinearGradient(const std::vector<GradientStop>& stops, Point start, Point end);
    void fillRect(const Rect& rect);
    void fillEllipse(const Rect& rect);
    // Makes the rectangle transparent black, whatever the blend mode.
    void clearRect(const Rect& rect);

    void clipToRect(const Rect& rect);
    void clipToPath(FillRule rule = FillRule::winding);
    // The clip's bounding box in user space.
    Rect clipBoundingBox() const;

    // The whole image scaled into the rectangle, its top row at the rectangle's max y.
    void drawImage(const Image& image, const Rect& rect);
    // Both gradients fill the clip; without extension nothing is drawn beyond their ends.
    void drawLinearGradient(const std::vector<GradientStop>& stops, Point start, Point end,
                            GradientOptions options = {});
    void drawRadialGradient(const std::vector<GradientStop>& stops, Point startCenter, double startRadius,
                            Point endCenter, double endRadius, GradientOptions options = {});

    // Drawing until the matching end goes into a transparent layer, which is then composited as
    // one image with the alpha and blend mode in effect at the begin.
    void beginTransparencyLayer();
    void endTransparencyLayer();

    // Pixels, rows top first. The bitmap's own ARGB32 memory (valid while the context lives):
    const std::uint8_t* data() const;
    std::size_t bytesPerRow() const;
    // A copy in the context's layout, rows of width × 4 bytes.
    std::vector<std::uint8_t> copyBytes() const;
    ImageRef makeImage() const;

private:
    struct State {
        double alpha = 1;
        BlendMode blend = BlendMode::normal;
        InterpolationQuality interpolation = InterpolationQuality::medium;
        Color fill{0, 0, 0, 1};
        Color stroke{0, 0, 0, 1};
        bool refused = false;
    };
    // Multiplies the transform by m (m applied first) when the result stays finite and
    // invertible; otherwise refuses it. False when nothing may be drawn.
    bool transformBy(const cairo_matrix_t& m);
    // Paints the current source through the current path (or everywhere in the clip), with the
    // alpha and blend mode of the state and bounded compositing.
    void paintSource(bool throughPath, FillRule rule);
    void setSource(const Color& color) const;

    int width_;
    int height_;
    BitmapLayout layout_;
    ColorSpace colorSpace_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    State state_;
    std::vector<State> saved_;
    std::vector<State> layers_;
};

}  // namespace zorvik
