#pragma once

// Water-type zones on the shared device (support/water_scene.h) and their frames, rendered
// synchronously and read back as BGRA bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/motion_error.h"
#include "core/zones/water/v2_flow.h"
#include "core/zones/v2_zone.h"
#include "helpers/pixel_difference.h"
#include "helpers/water_scene.h"
#include "helpers/water_surface.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"

namespace zorvik::testing {

using test::patternStill;
using test::WaterScene;

// A still of one grey with optional black squares of side 3 centred at the marks.
inline ImageRef flatStill(int width, int height, std::uint8_t grey, const std::vector<std::pair<int, int>>& marks = {}) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4, grey);
    for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    for (auto [mx, my] : marks)
        for (int y = my - 1; y <= my + 1; ++y)
            for (int x = mx - 1; x <= mx + 1; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = p[1] = p[2] = 0;
            }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

// Renders one frame of the zone at t and returns its BGRA bytes.
inline std::vector<std::uint8_t> renderFrame(const V2Zone& zone, double t, const V2Zone::MotionOverrides& overrides = {}) {
    auto device = sharedMetalDevice();
    auto target = device->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                       static_cast<int>(zone.pixelSize.width), static_cast<int>(zone.pixelSize.height), 1,
                                       gpu::shaderRead | gpu::renderTarget});
    auto commands = device->makeCommandBuffer();
    EXPECT_TRUE(zone.encode(*commands, target, overrides, t, nullptr, 0));
    commands->commit();
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed) << commands->errorMessage();
    return target->readBytes();
}

// The background the zone stands on, as BGRA bytes of its own size, from the still.
inline std::vector<std::uint8_t> stillUnder(const V2Zone& zone, const Image& still) {
    const int w = static_cast<int>(zone.pixelSize.width), h = static_cast<int>(zone.pixelSize.height);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                out[(static_cast<std::size_t>(y) * w + x) * 4 + c] =
                    still.row(y + static_cast<int>(zone.pixelRect.y))[(x + static_cast<int>(zone.pixelRect.x)) * 4 + c];
    return out;
}

inline std::vector<float> floats(const std::shared_ptr<gpu::Buffer>& buffer) {
    const auto* f = static_cast<const float*>(buffer->contents());
    return {f, f + buffer->length() / sizeof(float)};
}

// The constant rows: c(zone, 3, 'w') is c3.w.
inline float constant(const V2Zone& zone, int row, int lane) { return floats(test::waterOf(zone).constants)[static_cast<std::size_t>(4 * row + lane)]; }

inline const std::uint8_t* pixelAt(const std::vector<std::uint8_t>& frame, int width, int x, int y) {
    return &frame[(static_cast<std::size_t>(y) * width + x) * 4];
}

}  // namespace zorvik::testing
