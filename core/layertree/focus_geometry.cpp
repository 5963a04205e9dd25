#include "core/layertree/focus_geometry.h"

#include <algorithm>
#include <cmath>

namespace zorvik {

namespace {

// max(value, 0) that also turns NaN into 0, so a degenerate focus never poisons the crop.
double atLeastZero(double value) { return value > 0 ? value : 0; }

// The element of an array member read as a number, fallback for anything else.
double element(const SceneNode& array, std::size_t index, double fallback) {
    if (!array.isArray() || index >= array.arrayValue().size()) return fallback;
    const SceneNode& value = array.arrayValue()[index];
    return value.isNumber() ? value.numberValue() : fallback;
}

}  // namespace

Rect FocusGeometry::cropRect(Size image, Size viewport, Point focus) {
    const double aspect = viewport.width / viewport.height;
    const double cw = std::min(image.height * aspect, image.width);
    const double x = atLeastZero(std::min(image.width * focus.x - cw / 2, image.width - cw));
    const double ch = cw / aspect;
    const double y = atLeastZero(std::min(image.height * focus.y - ch / 2, image.height - ch));
    return {x, y, cw, ch};
}

Rect FocusGeometry::frame(Size image, Size viewport, Point focus) {
    const Rect crop = cropRect(image, viewport, focus);
    const double s = viewport.width / crop.width;
    return {-crop.x * s, -crop.y * s, image.width * s, image.height * s};
}

Rect LegacyPlacement::aspectFit(Size image, Size viewport) {
    const double s = std::min(viewport.width / image.width, viewport.height / image.height);
    return {(viewport.width - s * image.width) / 2, (viewport.height - s * image.height) / 2, s * image.width,
            s * image.height};
}

Rect LegacyPlacement::aspectFill(Size image, Size viewport, double focusV) {
    const double s = std::max(viewport.width / image.width, viewport.height / image.height);
    const double t = s * image.height;
    const double y0 = std::min(focusV * t - viewport.height / 2, t - viewport.height);
    return {(viewport.width - s * image.width) / 2, y0 >= 0 ? -y0 : -0.0, s * image.width, t};
}

Rect LegacyPlacement::phoneReference(const SceneNode& desktop, Size viewport) {
    const SceneNode phone = desktop.member("dpReference").member("phoneBackground");
    const SceneNode source = desktop.member("source").member("size");
    const double a = element(phone, 0, 0), d = element(phone, 1, 0);
    const double g = element(source, 0, 0), j = element(source, 1, 0);
    const double c = element(desktop.member("source").member("rebase").member("crop"), 0, 0);
    const double m = std::max(viewport.width / a, viewport.height / d);
    return {(viewport.width - a * m) / 2 - m * c, (viewport.height - d * m) / 2, m * g, m * j};
}

double LegacyPlacement::focusV(const SceneNode& desktop) { return desktop.number("focusV", 0.5); }

double LegacyPlacement::desktopPointsPerDp(const SceneNode& desktop, double artworkWidth) {
    const SceneNode reference = desktop.member("dpReference");
    const SceneNode phone = reference.member("phoneBackground");
    const SceneNode window = reference.member("window");
    const double sourceWidth = element(desktop.member("source").member("size"), 0, 1);
    const double m = std::max(element(window, 0, 1) / element(phone, 0, 1), element(window, 1, 1) / element(phone, 1, 1));
    return (artworkWidth / sourceWidth) / m;
}

}  // namespace zorvik
