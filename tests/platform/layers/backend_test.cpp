// The backend object: what each backend makes and answers. Both draw one tree offscreen into
// pixels their owner reads back alike, and only the CPU backend's window hosts show another's
// frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/dispatch.h"
#include "layers_test_support.h"
#include "platform/layers/backend.h"
#include "platform/layers/cpu/memory_target.h"
#include "platform/layers/gl/texture_target.h"

namespace zorvik {
namespace {

using namespace layertest;

gpu::RenderBackendChoice cpuChoice() { return gpu::chooseRenderBackend(std::nullopt, "cpu"); }
// Only the GL choice is given the device's renderer name, while the CPU choice gets none.
gpu::RenderBackendChoice glChoice() { return gpu::chooseRenderBackend(device()->rendererName(), "gl"); }

TEST(Backend, EachBackendDrawsOffscreenWhatItsOwnerReadsBack) {
    // Makes this thread the main queue's, so presentation callbacks posted by the hosts run here
    // during runUntil.
    MainQueue::shared().adoptCurrentThread();
    constexpr int w = 40, h = 24;
    auto root = makeHost(w, h);
    root->setBackgroundColor(LayerColor::sRGB(0, 0, 0.5));
    root->addSublayer(solidLayer({6, 4, 10, 8}, LayerColor::sRGB(1, 0, 0)));
    root->addSublayer(solidLayer({25, 14, 9, 6}, LayerColor::sRGB(0, 1, 0)));
    // The reference image that both backends' offscreen frames are compared against.
    LayerRenderer reference(device(), w, h);
    reference.setDamageTracking(false);
    reference.render(*root, 0);
    const ImageRef expected = reference.readImage();

    struct Case {
        const char* name;
        gpu::RenderBackendChoice choice;
        bool inMemory;
    };
    const Case cases[] = {{"cpu", cpuChoice(), true}, {"gl", glChoice(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto backend = Backend::make(c.choice);
        // The CPU backend is expected to draw in memory and the GL backend not.
        EXPECT_EQ(backend->drawsInMemory(), c.inMemory);
        EXPECT_EQ(backend->label(), c.choice.label);
        OffscreenHost offscreen = backend->makeOffscreenHost(w, h);
        ASSERT_TRUE(offscreen.host && offscreen.frames);
        int presents = 0;
        offscreen.host->onPresented = [&](const std::vector<PixelRect>&) { ++presents; };
        offscreen.host->setRoot(root);
        ASSERT_TRUE(offscreen.host->tick(0).drew);
        // tick reports drawing, but the present callback arrives through the main queue. The test
        // therefore runs the queue until it fires, giving up at the limit of 5.
        ASSERT_TRUE(MainQueue::shared().runUntil([&] { return presents > 0; }, 5));
        ASSERT_EQ(offscreen.frames->width(), w);
        ASSERT_EQ(offscreen.frames->height(), h);

        // The whole frame, and a region copied into rows wider than it (the toolkit's image):
        // both land where they belong.
        for (const gpu::Region region : {gpu::Region{0, 0, w, h}, gpu::Region{5, 3, 23, 13}}) {
            // Rows are 7 pixels wider than the region. For the 23-wide region that is 120 bytes
            // per row, of which getBytes should fill 92.
            const std::size_t stride = static_cast<std::size_t>(region.width + 7) * 4;
            std::vector<std::uint8_t> bytes(stride * region.height, 0xee);
            offscreen.frames->getBytes(bytes.data(), stride, region);
            int worst = 0;
            for (int y = 0; y < region.height; ++y)
                for (int x = 0; x < region.width; ++x)
                    for (int k = 0; k < 4; ++k) {
                        const int got = bytes[y * stride + static_cast<std::size_t>(x) * 4 + k];
                        const int want = expected->row(region.y + y)[(region.x + x) * 4 + k];
                        // A difference of up to 1 per channel allows rounding differences between
                        // backends and the reference.
                        worst = std::max(worst, std::abs(got - want));
                    }
            EXPECT_LE(worst, 1) << "region at " << region.x << ", " << region.y;
            // The first byte after the first row's pixels must still be 0xee, so getBytes writes
            // only region.width * 4 bytes per row.
            EXPECT_EQ(bytes[static_cast<std::size_t>(region.width) * 4], 0xee) << "past the region's row";
        }
    }
}

TEST(Backend, OnlyTheCpuBackendsWindowsShowAnothersFrames) {
    MainQueue::shared().adoptCurrentThread();
    {
        const auto cpu = Backend::make(cpuChoice());
        auto leader = cpu->makeWindowHost(std::make_unique<CpuMemoryTarget>(16, 8));
        auto follower = cpu->makeWindowHost(std::make_unique<CpuMemoryTarget>(16, 8));
        // Its height of 9 differs from the leader's 8, so it cannot show the leader's frames.
        auto other = cpu->makeWindowHost(std::make_unique<CpuMemoryTarget>(16, 9));
        EXPECT_TRUE(cpu->canShowFramesOf(*follower, *leader));
        EXPECT_FALSE(cpu->canShowFramesOf(*other, *leader)) << "another size";
        EXPECT_FALSE(cpu->showsFramesOf(*follower, *leader));
        // Links the follower to the leader. The link is one-way, and passing nullptr later clears
        // it.
        cpu->showFramesOf(*follower, leader.get());
        EXPECT_TRUE(cpu->showsFramesOf(*follower, *leader));
        EXPECT_FALSE(cpu->showsFramesOf(*leader, *follower));
        cpu->showFramesOf(*follower, nullptr);
        EXPECT_FALSE(cpu->showsFramesOf(*follower, *leader));
        // Its hosts draw pixels in memory, never textures.
        EXPECT_THROW(cpu->makeWindowHost(std::make_unique<GlTextureTarget>(device(), 8, 8)), std::invalid_argument);
    }
    {
        const auto gl = Backend::make(glChoice());
        auto leader = gl->makeWindowHost(std::make_unique<GlTextureTarget>(device(), 16, 8));
        auto follower = gl->makeWindowHost(std::make_unique<GlTextureTarget>(device(), 16, 8));
        // GL hosts report that they cannot show another's frames, and asking them to has no
        // effect.
        EXPECT_FALSE(gl->canShowFramesOf(*follower, *leader));
        gl->showFramesOf(*follower, leader.get());
        EXPECT_FALSE(gl->showsFramesOf(*follower, *leader));
        EXPECT_THROW(gl->makeWindowHost(std::make_unique<CpuMemoryTarget>(8, 8)), std::invalid_argument);
    }
}

}  // namespace
}  // namespace zorvik
