#pragma once

namespace zorvik {

// A colour of the layer model: sRGB components with straight (not premultiplied) alpha, 0 to 1.
struct LayerColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static LayerColor sRGB(double red, double green, double blue, double alpha = 1) {
        return {red, green, blue, alpha};
    }
    static LayerColor gray(double white, double alpha = 1) { return {white, white, white, alpha}; }
    static LayerColor clear() { return {}; }
    bool isClear() const { return alpha <= 0; }
    friend bool operator==(const LayerColor&, const LayerColor&) = default;
};

}  // namespace zorvik
