#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "platform/layers/layer_state.h"

namespace zorvik {

// A shape layer's path, filled and stroked into premultiplied BGRA pixels (Cairo's ARGB32) at a
// scale: pixel (0, 0) sits at `origin` of the layer's coordinates, one pixel is 1 / scale of a
// layer unit, and rows follow the layer's y axis.
struct ShapeRaster {
    int width = 0;
    int height = 0;
    Point origin;
    double scale = 1;
    std::vector<std::uint8_t> pixels;  // width x 4 bytes per row
};

// The layer-coordinate box that the fill and the stroke of a path can touch (joins and caps
// included); empty when nothing would be drawn.
Rect shapeDrawBounds(const LayerState& state);

// Rasterises the fill and stroke of a shape state; an empty raster when nothing is drawn.
// Sizes are capped at `maxSide` pixels a side (the scale shrinks to fit).
ShapeRaster rasteriseShape(const LayerState& state, double scale, int maxSide);
// The raster's geometry alone (no pixels): the layer-coordinate rectangle it covers, which is
// exactly where the compositor draws it.
ShapeRaster shapeRasterGeometry(const LayerState& state, double scale, int maxSide);

// The scale a shape is rasterised at for a layer-to-pixels transform: its on-screen scale
// rounded up to a quarter octave, so that a slowly scaling layer reuses a few rasters and a
// layer at scale 1 or 2 rasters exactly.
double shapeRasterScale(const Transform3D& toPixels);
constexpr int maxShapeRasterSide = 4096;

// What a shape's raster depends on (the path's geometry, the fill and stroke, the scale): the
// painters' caches key their rasters by it, so layers that reuse a shape reuse its raster.
using ShapeRasterKey = std::tuple<std::uint64_t, double, double, double, double, double, double, double, double,
                                  double, int, double>;
ShapeRasterKey shapeRasterKey(const LayerState& state, double scale);

}  // namespace zorvik
