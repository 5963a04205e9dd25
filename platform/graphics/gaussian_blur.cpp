#include "platform/graphics/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/cairo_image.h"

namespace zorvik {

namespace {

// Box widths (all odd, so every box is centred) whose three passes have the variance of the
// Gaussian: the smaller width for the first m passes, the larger for the rest.
std::vector<int> boxWidths(double sigma) {
    constexpr int passes = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
                     (-4.0 * lower - 4.0);
    const int smaller = static_cast<int>(std::lround(m));
    std::vector<int> widths;
    for (int i = 0; i < passes; ++i) widths.push_back(i < smaller ? lower : upper);
    return widths;
}

std::vector<float> sampledKernel(double sigma) {
    const int reach = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<float> kernel;
    double total = 0;
    for (int k = -reach; k <= reach; ++k) {
        kernel.push_back(static_cast<float>(std::exp(-(k * k) / (2.0 * sigma * sigma))));
        total += kernel.back();
    }
    for (float& weight : kernel) weight = static_cast<float>(weight / total);
    return kernel;
}

void boxPass(const std::vector<float>& in, std::vector<float>& out, int width) {
    const int half = width / 2, count = static_cast<int>(in.size());
    double sum = 0;
    for (int j = 0; j <= half && j < count; ++j) sum += in[static_cast<std::size_t>(j)];
    const float scale = 1.0f / static_cast<float>(width);
    for (int i = 0; i < count; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<float>(sum) * scale;
        if (i - half >= 0) sum -= in[static_cast<std::size_t>(i - half)];
        if (i + half + 1 < count) sum += in[static_cast<std::size_t>(i + half + 1)];
    }
}

void kernelPass(const std::vector<float>& in, std::vector<float>& out, const std::vector<float>& kernel) {
    const int reach = static_cast<int>(kernel.size()) / 2, count = static_cast<int>(in.size());
    for (int i = 0; i < count; ++i) {
        float sum = 0;
        for (int k = std::max(-reach, -i); k <= reach && i + k < count; ++k)
            sum += in[static_cast<std::size_t>(i + k)] * kernel[static_cast<std::size_t>(k + reach)];
        out[static_cast<std::size_t>(i)] = sum;
    }
}

// Blurs every row of a planar image (4 planes of width × height floats). Each row is padded
// with transparent pixels as far as the blur reaches, so what spreads past the edge in one pass
// can come back in the next, exactly as with an unbounded transparent outside.
void blurRows(std::vector<float>& planes, int width, int height, double sigma) {
    const int count = width, lines = height;
    const std::vector<float> kernel = sigma < 2.0 ? sampledKernel(sigma) : std::vector<float>{};
    const std::vector<int> widths = sigma < 2.0 ? std::vector<int>{} : boxWidths(sigma);
    int pad = static_cast<int>(kernel.size()) / 2;
    for (int w : widths) pad += w / 2;
    std::vector<float> a(static_cast<std::size_t>(count + 2 * pad)), b(a.size());
    const std::size_t planeSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t plane = 0; plane < 4; ++plane) {
        for (int line = 0; line < lines; ++line) {
            float* data = planes.data() + plane * planeSize + static_cast<std::ptrdiff_t>(line) * width;
            std::fill(a.begin(), a.end(), 0.0f);
            std::copy(data, data + count, a.begin() + pad);
            if (!kernel.empty()) {
                kernelPass(a, b, kernel);
                a.swap(b);
            }
            for (int w : widths) {
                boxPass(a, b, w);
                a.swap(b);
            }
            std::copy(a.begin() + pad, a.begin() + pad + count, data);
        }
    }
}

// Swaps rows and columns of each of the 4 planes, in tiles that stay in the cache: the vertical
// pass then reads its lines contiguously, as the horizontal one does.
std::vector<float> transposed(const std::vector<float>& planes, int width, int height) {
    constexpr int tile = 32;
    std::vector<float> out(planes.size());
    const std::size_t planeSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t plane = 0; plane < 4; ++plane) {
        const float* in = planes.data() + plane * planeSize;
        float* to = out.data() + plane * planeSize;
        for (int y0 = 0; y0 < height; y0 += tile)
            for (int x0 = 0; x0 < width; x0 += tile)
                for (int y = y0; y < std::min(y0 + tile, height); ++y)
                    for (int x = x0; x < std::min(x0 + tile, width); ++x)
                        to[static_cast<std::size_t>(x) * height + y] = in[static_cast<std::size_t>(y) * width + x];
    }
    return out;
}

}  // namespace

ImageRef gaussianBlur(const Image& image, double radius) {
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels = premultipliedBGRA(image, &stride);
    const int w = image.width(), h = image.height();
    if (radius > 0 && std::isfinite(radius)) {
        const std::size_t planeSize = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        std::vector<float> planes(planeSize * 4);
        for (std::size_t i = 0; i < planeSize; ++i)
            for (std::size_t c = 0; c < 4; ++c) planes[c * planeSize + i] = pixels[i * 4 + c];
        blurRows(planes, w, h, radius);
        // The columns as rows: the same passes over contiguous lines.
        planes = transposed(planes, w, h);
        blurRows(planes, h, w, radius);
        planes = transposed(planes, h, w);
        for (std::size_t i = 0; i < planeSize; ++i) {
            const float alpha = std::clamp(planes[3 * planeSize + i], 0.0f, 255.0f);
            for (std::size_t c = 0; c < 4; ++c) {
                // Premultiplied colour never exceeds its alpha, whatever the rounding did.
                const float value = std::clamp(planes[c * planeSize + i], 0.0f, c == 3 ? 255.0f : alpha);
                pixels[i * 4 + c] = static_cast<std::uint8_t>(std::lround(value));
            }
        }
    }
    Image::Description description;
    description.width = w;
    description.height = h;
    description.bytesPerRow = stride;
    description.format = PixelFormat::bgra8;
    description.alphaInfo = AlphaInfo::premultipliedFirst;
    description.colorSpace = image.colorSpace();
    return Image::make(description, std::move(pixels));
}

}  // namespace zorvik
