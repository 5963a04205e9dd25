// A host draws into any present target of its painter's kind: a new kind of window is a new
// target, never a new host. The GL host is driven here through a target of the test's own, two
// textures whose presents arrive when the test says.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "layers_test_support.h"
#include "platform/layers/cpu/memory_target.h"
#include "platform/layers/cpu/window_host.h"
#include "platform/layers/gl/texture_target.h"
#include "platform/layers/gl/window_host.h"

namespace zorvik {
namespace {

using namespace layertest;

// Two textures drawn in turn; a present stays on its way (its buffer busy) until arrive().
class RecordingTextureTarget : public PresentTarget {
public:
    struct Sent {
        int index = 0;
        std::vector<PixelRect> rects;
    };

    RecordingTextureTarget(int width, int height) : width_(width), height_(height) {
        for (auto& texture : textures_) texture = makeFrameTexture(*device(), width, height);
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int bufferCount() const override { return 2; }
    bool nextBufferFree() const override { return !busy_[(last_ + 1) % 2]; }
    int acquire() override {
        last_ = (last_ + 1) % 2;
        ++acquired;
        return last_;
    }
    Buffer buffer(int index) override { return {{}, 0, textures_[index]}; }
    void present(int index, const std::vector<PixelRect>& rects) override {
        sent.push_back({index, rects});
        busy_[index] = true;
    }
    // The oldest present on its way reaches the window.
    void arrive(int index) {
        busy_[index] = false;
        for (const Sent& s : sent)
            if (s.index == index && onPresented) {
                onPresented(s.rects);
                break;
            }
    }
    std::vector<std::uint8_t> bytes(int index) const { return textures_[index]->readBytes(); }

    std::vector<Sent> sent;
    int acquired = 0;

private:
    int width_, height_;
    std::shared_ptr<gpu::Texture> textures_[2];
    bool busy_[2] = {false, false};
    int last_ = 1;
};

std::vector<std::uint8_t> imageBytes(const Image& image) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * image.width() * 4, image.row(y),
                    static_cast<std::size_t>(image.width()) * 4);
    return bytes;
}

TEST(PresentTarget, TheGlHostDrawsEachFrameIntoTheNextBufferAndPresentsItsDamage) {
    constexpr int w = 48, h = 32;
    auto owned = std::make_unique<RecordingTextureTarget>(w, h);
    RecordingTextureTarget& target = *owned;
    auto host = GlWindowHost::make(device(), std::move(owned));
    std::vector<std::vector<PixelRect>> presented;
    int ready = 0;
    host->onPresented = [&](const std::vector<PixelRect>& rects) { presented.push_back(rects); };
    host->onReady = [&] { ++ready; };

    auto root = makeHost(w, h);
    root->setBackgroundColor(LayerColor::sRGB(0, 0, 0.5));
    auto square = solidLayer({4, 4, 8, 8}, LayerColor::sRGB(1, 0, 0));
    root->addSublayer(square);
    host->setRoot(root);
    // A full redraw of the same tree, for what each buffer must hold after its frame.
    LayerRenderer reference(device(), w, h);
    reference.setDamageTracking(false);
    auto expected = [&](double time) {
        reference.render(*root, time);
        return imageBytes(*reference.readImage());
    };

    ASSERT_TRUE(host->tick(0).drew);
    ASSERT_EQ(target.sent.size(), 1u);
    EXPECT_EQ(target.sent[0].index, 0);
    EXPECT_EQ(target.sent[0].rects, (std::vector<PixelRect>{{0, 0, w, h}}));
    EXPECT_EQ(target.bytes(0), expected(0));
    EXPECT_TRUE(presented.empty());  // not there yet

    // The second frame goes to the other buffer, which lacks everything, and presents only what
    // changed.
    square->setPosition({30, 20});
    ASSERT_TRUE(host->canDrawNow());
    ASSERT_TRUE(host->tick(1).drew);
    ASSERT_EQ(target.sent.size(), 2u);
    EXPECT_EQ(target.sent[1].index, 1);
    EXPECT_NE(target.sent[1].rects, (std::vector<PixelRect>{{0, 0, w, h}}));
    EXPECT_EQ(target.bytes(1), expected(1));

    // Buffer 0 is still on its way: the next frame is held back until it arrives, then goes there
    // with the damage it missed.
    square->setPosition({10, 22});
    EXPECT_TRUE(host->needsFrame(2));
    EXPECT_FALSE(host->canDrawNow());
    target.arrive(0);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0], (std::vector<PixelRect>{{0, 0, w, h}}));
    EXPECT_EQ(ready, 1);  // a frame is due
    ASSERT_TRUE(host->canDrawNow());
    ASSERT_TRUE(host->tick(2).drew);
    EXPECT_EQ(target.sent.back().index, 0);
    EXPECT_EQ(target.bytes(0), expected(2));
    EXPECT_EQ(target.acquired, 3);

    // Nothing changed: no buffer is taken, nothing is presented.
    target.arrive(1);
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(host->tick(3).drew);
    EXPECT_EQ(target.acquired, 3);
    EXPECT_EQ(target.sent.size(), 3u);
}

TEST(PresentTarget, AHostRefusesBuffersItsPainterCannotDraw) {
    EXPECT_THROW(CpuWindowHost::make(std::make_unique<RecordingTextureTarget>(8, 8)), std::invalid_argument);
    EXPECT_THROW(GlWindowHost::make(device(), std::make_unique<CpuMemoryTarget>(8, 8)), std::invalid_argument);
    EXPECT_THROW(GlWindowHost::make(device(), std::unique_ptr<PresentTarget>()), std::invalid_argument);
}

}  // namespace
}  // namespace zorvik
