#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/layers/render_tree.h"

typedef struct pixman_transform pixman_transform_t;

namespace zorvik {

// The pixel geometry of the CPU compositor, matched to the GL compositor's rasterisation: a quad
// covers the pixels whose centres lie inside it (no antialiasing on its own edges), a clip plane
// softens its edge over one pixel, and sources are read at pixel centres.

// A 3x3 projective map of the plane, column vectors: (x, y, 1) -> M (x, y, 1).
struct Projective {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    static Projective translation(double tx, double ty);
    // The plane part of a layer-to-pixels transform (z = 0).
    static Projective of(const Transform3D& toPixels);
    // this after `first`.
    Projective after(const Projective& first) const;
    std::optional<Projective> inverted() const;
    bool isAffine() const { return m[2][0] == 0 && m[2][1] == 0 && m[2][2] == 1; }
    // A pure translation by whole pixels (within a hair): its amount.
    bool isIntegerTranslation(int& tx, int& ty) const;
    // Maps a point with the homogeneous division; false when it lands behind the eye.
    bool apply(double x, double y, double& outX, double& outY) const;
    // In pixman's 16.16 fixed point, for points within a box of width x height from the
    // origin; false when an entry does not fit.
    bool toPixman(pixman_transform_t& out, int width, int height) const;
};

// Which pixels of `area` a layer-space rectangle covers under a transform to pixels: per row of
// the area, the half-open column span [x0, x1) (x0 >= x1 for none), in target pixels.
class QuadSpans {
public:
    // False when the rectangle covers nothing in the area.
    bool compute(const Rect& rect, const Transform3D& toPixels, const PixelRect& area);
    // The spans' bounding box (within the area).
    const PixelRect& bounds() const { return bounds_; }
    // Whether every row spans the bounds' full width: a plain rectangle of pixels.
    bool rectangular() const { return rectangular_; }
    int x0(int y) const {
        if (rectangular_) return y >= bounds_.y0 && y < bounds_.y1 ? bounds_.x0 : 0;
        return spans_[static_cast<std::size_t>(2 * (y - area_.y0))];
    }
    int x1(int y) const {
        if (rectangular_) return y >= bounds_.y0 && y < bounds_.y1 ? bounds_.x1 : 0;
        return spans_[static_cast<std::size_t>(2 * (y - area_.y0) + 1)];
    }

private:
    PixelRect area_;
    PixelRect bounds_;
    bool rectangular_ = false;
    std::vector<int> spans_;
    std::vector<double> xs_, ys_;
};

// An 8-bit coverage mask over a box of target pixels: the quad's spans, softened by a clip's
// planes, times an alpha. Rows are 4-byte aligned (pixman's a8 layout).
class CoverageMask {
public:
    // False when every value is 0.
    bool build(const QuadSpans& spans, const ClipRegion& clip, double alpha, const PixelRect& box);
    std::uint8_t* data() { return bytes_.data(); }
    int stride() const { return stride_; }

private:
    std::vector<std::uint8_t> bytes_;
    int stride_ = 0;
};

}  // namespace zorvik
