/*
 * Turns path commands into calls on a Cairo context, one call per segment. add walks a ShapePath's
 * elements and dispatches each one to the matching method, so a whole path and single calls share
 * the same quadratic handling.
 */
#include "platform/graphics/cairo_path.h"

namespace zorvik {

void CairoPathBuilder::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }

void CairoPathBuilder::lineTo(Point p) { cairo_line_to(cr_, p.x, p.y); }

// Degree elevation example: from start (0,0), control (3,3) and end (6,0), the cubic's controls
// are (2,2) and (4,2). With no current point, the start is taken to be `end`.
void CairoPathBuilder::quadTo(Point c, Point end) {
    Point start = end;
    if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &start.x, &start.y);
    // The cubic with the same curve: control points two thirds of the way to the quadratic's.
    cairo_curve_to(cr_, start.x + 2.0 / 3.0 * (c.x - start.x), start.y + 2.0 / 3.0 * (c.y - start.y),
                   end.x + 2.0 / 3.0 * (c.x - end.x), end.y + 2.0 / 3.0 * (c.y - end.y), end.x, end.y);
}

void CairoPathBuilder::cubicTo(Point c1, Point c2, Point end) {
    cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}

void CairoPathBuilder::close() { cairo_close_path(cr_); }

void CairoPathBuilder::add(const ShapePath& path) {
    for (const ShapePath::Element& e : path.elements()) {
        switch (e.kind) {
            case ShapePath::Kind::move: moveTo(e.points[0]); break;
            case ShapePath::Kind::line: lineTo(e.points[0]); break;
            case ShapePath::Kind::quad: quadTo(e.points[0], e.points[1]); break;
            case ShapePath::Kind::cubic: cubicTo(e.points[0], e.points[1], e.points[2]); break;
            case ShapePath::Kind::close: close(); break;
        }
    }
}

}  // namespace zorvik
