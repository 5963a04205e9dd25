// The bead pass: its atlas, its buffers across frames in flight, its timing samples and the
// sizes it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/dispatch.h"
#include "base/motion_error.h"
#include "core/zones/rain/v2_rain_pass_gl.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/counter_sample_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "rain_layers_fixture.h"

namespace zorvik {
namespace {

using test::rainModel;
using test::rainSpec;

std::shared_ptr<gpu::Device> device() { return gpu::sharedDevice(); }

const Rect kArtwork{0, 0, test::kGlassWidth, test::kGlassHeight};
const Rect kBox{20, 24, 160, 192};  // pane 0 at scale 2

std::shared_ptr<V2RainBeadPass> makePass(const V2RainGlass& model) {
    return std::make_shared<V2RainBeadPass>(model, 0, device(), kArtwork, 1, 2, kBox);
}

std::shared_ptr<gpu::Texture> target() {
    return device()->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, 160, 192, 1,
                                  gpu::shaderRead | gpu::renderTarget});
}

void finish(gpu::CommandBuffer& commands) {
    commands.waitUntilCompleted();
    MainQueue::shared().runUntil([&] { return device()->commandBuffersInFlight() == 0; }, 10);
    MainQueue::shared().runPending();
}

TEST(RainBeadPass, TheAtlasHoldsEveryImageOfTheRadiusStepsInItsCell) {
    const auto model = rainModel();
    const auto pass = makePass(*model);
    // Radii 0.6 ... 3.2 dp are steps 6 ... 21: 16 steps of 24 directions and 4 glint levels.
    EXPECT_EQ(pass->beads()->cells().size(), 1536u);
    EXPECT_EQ(pass->atlas()->width(), V2RainBeadPass::atlasWidth);
    const auto atlas = pass->atlas()->readBytes();
    V2RainGlass::Drop drop{50, 50, V2RainGlass::stepRadius(14), 5, 2, 1, 1, 0, 1};
    const auto [x, y, w, h] = pass->beads()->cells().at(V2RainGlass::imageKey(drop));
    const ImageRef image = model->drawDropImage(5, 2, V2RainGlass::stepRadius(14), 2);
    ASSERT_EQ(w, image->width());
    ASSERT_EQ(h, image->height());
    for (int row = 0; row < static_cast<int>(h); ++row)
        ASSERT_EQ(0, std::memcmp(&atlas[(static_cast<std::size_t>(y) + row) * 4096 + static_cast<std::size_t>(x) * 4],
                                 image->row(row), static_cast<std::size_t>(w) * 4))
            << row;
    // One pixel of empty border around the cell.
    for (int column = -1; column <= static_cast<int>(w); ++column)
        EXPECT_EQ(atlas[(static_cast<std::size_t>(y) - 1) * 4096 + (static_cast<std::size_t>(x) + column) * 4 + 3], 0);
}

TEST(RainBeadPass, BuffersComeBackWhenTheirFrameCompletes) {
    const auto model = rainModel(test::fewBeadSizes(rainSpec()));
    const auto pass = makePass(*model);
    const auto surface = target();
    auto first = device()->makeCommandBuffer(), second = device()->makeCommandBuffer();
    ASSERT_TRUE(pass->encode(*first, surface, nullptr, 0, 1));
    ASSERT_TRUE(pass->encode(*second, surface, nullptr, 0, 1.1));
    first->commit();
    second->commit();
    // Two frames in flight hold two buffers; none is free.
    EXPECT_EQ(pass->freeBuffers(), 0u);
    finish(*first);
    finish(*second);
    EXPECT_EQ(pass->freeBuffers(), 2u);

    // A third frame after they completed takes one of them instead of making a new one.
    auto third = device()->makeCommandBuffer();
    ASSERT_TRUE(pass->encode(*third, surface, nullptr, 0, 1.2));
    EXPECT_EQ(pass->freeBuffers(), 1u);
    third->commit();
    finish(*third);
    EXPECT_EQ(pass->freeBuffers(), 2u);
}

TEST(RainBeadPass, AFrameThatCannotBeEncodedGivesItsBufferBack) {
    const auto pass = makePass(*rainModel(test::fewBeadSizes(rainSpec())));
    auto commands = device()->makeCommandBuffer();
    // A texture that is not a render target gets no encoder.
    auto readOnly = device()->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, 160, 192, 1,
                                           gpu::shaderRead});
    EXPECT_FALSE(pass->encode(*commands, readOnly, nullptr, 0, 1));
    EXPECT_EQ(pass->freeBuffers(), 1u);
}

TEST(RainBeadPass, APassReleasedInFlightIsNotKeptByItsFrame) {
    auto pass = makePass(*rainModel(test::fewBeadSizes(rainSpec())));
    const std::weak_ptr<V2RainBeadPass> weak = pass;
    auto commands = device()->makeCommandBuffer();
    ASSERT_TRUE(pass->encode(*commands, target(), nullptr, 0, 2));
    commands->commit();
    pass.reset();
    EXPECT_TRUE(weak.expired());
    // The completion finds no pass and lets the buffer go with the handler.
    finish(*commands);
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed);
}

TEST(RainBeadPass, AFrameIsTimedIntoFourSamples) {
    const auto pass = makePass(*rainModel(test::fewBeadSizes(rainSpec())));
    auto samples = device()->makeCounterSampleBuffer(8);
    auto commands = device()->makeCommandBuffer();
    ASSERT_TRUE(pass->encode(*commands, target(), samples, 4, 3));
    commands->commit();
    finish(*commands);
    const auto times = samples->resolve(4, 4);
    ASSERT_TRUE(times.has_value());
    ASSERT_EQ(times->size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_LE((*times)[i - 1], (*times)[i]);
}

// A glass shown so large that its biggest bead image would not fit a row of the atlas, or so
// many large steps that the atlas would pass the GPU's limit, is refused before any painting.
TEST(RainBeadPass, AtlasesTooLargeAreRefused) {
    struct Case {
        const char* name;
        double density;
        double scale;
        double upper;  // largest bead radius, dp
        bool tooWide;
    };
    const int limit = device()->limits().maxTextureSize;
    const Case cases[] = {{"8-dp beads at 40 points per dp and scale 2", 40, 2, 8, true},
                          {"large steps by the hundred", 9, 2, 14, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = rainSpec();
        spec["beadRadiusDp"] = {{"min", 0.6}, {"max", c.upper}};
        const auto model = rainModel(spec);
        const auto packing = V2RainBeadPass::pack(model->beadRadius, c.density, c.scale);
        if (c.tooWide)
            EXPECT_GT(packing.widest, V2RainBeadPass::atlasWidth);
        else
            EXPECT_GT(packing.height, limit);
        try {
            std::make_shared<V2RainBeadPass>(*model, 0, device(), kArtwork, c.density, c.scale, kBox);
            ADD_FAILURE() << "no error";
        } catch (const MotionError& e) {
            EXPECT_EQ(e.errorCase(), MotionError::Case::exportFailed);
        }
    }
}

TEST(RainBeadPass, APaneTheGlassDoesNotHaveIsRefused) {
    nlohmann::json spec = rainSpec();
    spec["panes"] = nlohmann::json::array();
    for (int i = 0; i < 16; ++i)
        spec["panes"].push_back({{"left", 0.05 * i}, {"top", 0.1}, {"right", 0.05 * i + 0.04}, {"bottom", 0.9}});
    const auto model = rainModel(spec);
    ASSERT_EQ(model->panes.size(), 16u);
    for (const std::int64_t pane : {std::int64_t{16}, std::int64_t{-1}})
        EXPECT_THROW(V2RainBeadPass(*model, pane, device(), kArtwork, 1, 2, kBox), std::out_of_range) << pane;
}

}  // namespace
}  // namespace zorvik
