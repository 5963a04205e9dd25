#include "platform/layers/color_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zorvik {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

Matrix inverse(const Matrix& m) {
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// Linear RGB -> XYZ for primaries given as xy chromaticities, with the D65 white point.
Matrix rgbToXYZ(const double primaries[3][2]) {
    const double white[2] = {0.3127, 0.3290};
    Matrix p;
    for (int c = 0; c < 3; ++c) {
        double x = primaries[c][0], y = primaries[c][1];
        p[0][c] = x / y;
        p[1][c] = 1;
        p[2][c] = (1 - x - y) / y;
    }
    double w[3] = {white[0] / white[1], 1, (1 - white[0] - white[1]) / white[1]};
    Matrix inv = inverse(p);
    double scale[3];
    for (int i = 0; i < 3; ++i) scale[i] = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p[r][c] *= scale[c];
    return p;
}

const Matrix& sRGBToXYZ() {
    static const double primaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    static const Matrix m = rgbToXYZ(primaries);
    return m;
}

const Matrix& p3ToXYZ() {
    static const double primaries[3][2] = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
    static const Matrix m = rgbToXYZ(primaries);
    return m;
}

bool isP3(const ColorSpace& space) {
    return space.name == ColorSpace::Name::displayP3;
}

bool isSRGB(const ColorSpace& space) {
    return space.name == ColorSpace::Name::sRGB;
}

}  // namespace

double decodeSRGBTransfer(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encodeSRGBTransfer(double c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

ColorConversion ColorConversion::between(const ColorSpace& from, const ColorSpace& to) {
    ColorConversion conversion;
    Matrix m;
    if (isP3(from) && isSRGB(to)) m = multiply(inverse(sRGBToXYZ()), p3ToXYZ());
    else if (isSRGB(from) && isP3(to)) m = multiply(inverse(p3ToXYZ()), sRGBToXYZ());
    else return conversion;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) conversion.matrix[i][j] = m[i][j];
    conversion.identity = false;
    return conversion;
}

LayerColor ColorConversion::apply(const LayerColor& c) const {
    if (identity) return c;
    double linear[3] = {decodeSRGBTransfer(std::clamp(c.red, 0.0, 1.0)),
                        decodeSRGBTransfer(std::clamp(c.green, 0.0, 1.0)),
                        decodeSRGBTransfer(std::clamp(c.blue, 0.0, 1.0))};
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = encodeSRGBTransfer(
            std::clamp(matrix[i][0] * linear[0] + matrix[i][1] * linear[1] + matrix[i][2] * linear[2], 0.0, 1.0));
    return {out[0], out[1], out[2], c.alpha};
}

}  // namespace zorvik
