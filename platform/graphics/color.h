#pragma once

namespace zorvik {

// The one colour value of the drawing and compositing code: encoded (gamma) components with
// straight (not premultiplied) alpha, 0 to 1, in whatever space the surrounding code names
// (sRGB unless it says otherwise). Layers, bitmap contexts, colour conversions and a GPU pass's
// clear colour all take this type. A colour built without an alpha is opaque; a transparent one
// is spelled `Color::clear()`.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color sRGB(double red, double green, double blue, double alpha = 1) { return {red, green, blue, alpha}; }
    static Color gray(double white, double alpha = 1) { return {white, white, white, alpha}; }
    static Color clear() { return {0, 0, 0, 0}; }
    bool isClear() const { return alpha <= 0; }
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace zorvik
