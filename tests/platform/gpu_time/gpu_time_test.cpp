/*
 * Checks that the process-wide GPU time is absent until the shared device exists and grows once
 * frames are rendered on it. The main queue is adopted first because finished command buffers are
 * collected there, and the test pumps that queue until the figure rises.
 */
#include "platform/gpu/gpu_time.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "platform/gpu/device.h"
#include "platform/layers/layer.h"
#include "platform/layers/gl/layer_renderer.h"

namespace zorvik {
namespace {

TEST(ProcessGPUTime, IsAbsentBeforeTheSharedDeviceAndGrowsWithRenderedFrames) {
    MainQueue::shared().adoptCurrentThread();
    EXPECT_EQ(gpu::processGPUTime(), std::nullopt);
    ::setenv("EGL_PLATFORM", "surfaceless", 0);
    LayerRenderer renderer(gpu::sharedDevice(), 256, 256);
    ASSERT_TRUE(gpu::processGPUTime().has_value());
    // The baseline is taken after the renderer exists, so only the frames below count.
    const std::uint64_t before = *gpu::processGPUTime();

    auto layer = Layer::make();
    layer->setBounds({0, 0, 256, 256});
    layer->setAnchorPoint({0, 0});
    layer->setBackgroundColor({0.2, 0.4, 0.6, 1});
    for (int frame = 0; frame < 4; ++frame) {
        // The opacity goes 0.5, 0.6, 0.7, 0.8, so each frame differs from the last.
        layer->setOpacity(0.5 + frame * 0.1);
        renderer.render(*layer, hostTime());
        renderer.readImage();
    }
    // Completed buffers are collected from the main queue.
    EXPECT_TRUE(MainQueue::shared().runUntil([&] { return *gpu::processGPUTime() > before; }, 10));
}

}  // namespace
}  // namespace zorvik
