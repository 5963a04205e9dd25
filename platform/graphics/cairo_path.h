#pragma once

// The one place path segments reach Cairo. Bitmap contexts build their paths through it call by
// call; shape layers hand it a whole ShapePath. Cairo draws cubics only, so a quadratic is
// turned into its cubic here and nowhere else.

#include <cairo.h>

#include "base/geometry.h"
#include "platform/graphics/shape_path.h"

namespace zorvik {

// Appends to the current path of a Cairo context, in its user space.
class CairoPathBuilder {
public:
    explicit CairoPathBuilder(cairo_t* cr) : cr_(cr) {}

    void moveTo(Point p);
    void lineTo(Point p);
    // From the current point (or from `end` when there is none).
    void quadTo(Point control, Point end);
    void cubicTo(Point control1, Point control2, Point end);
    void close();
    void add(const ShapePath& path);

private:
    cairo_t* cr_;
};

}  // namespace zorvik
