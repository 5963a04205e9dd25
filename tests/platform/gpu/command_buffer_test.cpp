// Command buffers: completion on the main queue, status, GPU timing, and what they keep in use.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/dispatch.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/counter_sample_buffer.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/surface.h"
#include "tests/platform/gpu/gpu_test_support.h"

namespace zorvik::gpu {
namespace {

using testing::kFullTargetVertex;
using testing::makePipeline;
using testing::makeTarget;
using testing::pixelAt;
using testing::RGBA8;

// Library text shared by these tests: the full-target vertex stage plus two fragment entry points
// under ZORVIK_FRAGMENT. fill writes the vec4 of the std140 Fill block at uniform binding 0. copy
// fetches the texel of the sampler at binding 0 under each fragment, so a pass that reads a
// texture of the target's size reproduces it pixel for pixel.
const std::string kFill = std::string(kFullTargetVertex) + R"(
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
layout(std140, binding = 0) uniform Fill { vec4 value; };
layout(binding = 0) uniform sampler2D source;
void fill() { color = value; }
void copy() { color = texelFetch(source, ivec2(gl_FragCoord.xy), 0); }
#endif
)";

// Encodes one render pass that fills target with rgba but does not commit it, so the caller
// decides whether to add handlers, commit, wait or just drop the buffer. samples and firstSample
// go into the pass descriptor unchanged; the default leaves the pass with no sample buffer.
std::shared_ptr<CommandBuffer> encodeFill(const std::shared_ptr<Texture>& target, const float (&rgba)[4],
                                          std::shared_ptr<CounterSampleBuffer> samples = nullptr,
                                          std::size_t firstSample = 0) {
    auto commands = sharedDevice()->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.target = target;
    pass.sampleBuffer = std::move(samples);
    pass.firstSampleIndex = firstSample;
    auto* encoder = commands->makeRenderCommandEncoder(pass);
    encoder->setRenderPipeline(makePipeline(kFill, "fill", target->pixelFormat()));
    // rgba is a reference to float[4], so sizeof gives 16 bytes, exactly the one vec4 of the Fill
    // block.
    encoder->setUniformBytes(0, rgba, sizeof rgba);
    // Three vertices of the full-target vertex stage cover the whole target; the far-corner pixel
    // checks in the tests below depend on that.
    encoder->draw(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    return commands;
}

// While the GPU works on a long buffer the main queue is left alone: the completion is awaited
// off the main thread and arrives as a single poll, followed by the handler.
TEST(GpuCommandBuffer, ALongBufferCostsTheMainQueueOnePoll) {
    // The test thread becomes the main queue's thread, and draining what earlier tests left
    // pending keeps their tasks out of the count below.
    MainQueue::shared().adoptCurrentThread();
    MainQueue::shared().runPending();
    auto target = makeTarget(PixelFormat::rgba8Unorm, 512, 512);
    auto commands = sharedDevice()->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.target = target;
    auto* encoder = commands->makeRenderCommandEncoder(pass);
    encoder->setRenderPipeline(makePipeline(kFill, "fill", target->pixelFormat()));
    const float rgba[4] = {0.5f, 0, 0, 1};
    encoder->setUniformBytes(0, rgba, sizeof rgba);
    for (int i = 0; i < 8; ++i) encoder->draw(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    bool done = false;
    commands->addCompletedHandler([&](CommandBuffer&) { done = true; });
    commands->commit();
    // runPending returns how many tasks it ran, so the sum over every turn is the main queue's
    // whole cost of waiting for this buffer.
    std::size_t tasks = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        tasks += MainQueue::shared().runPending();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(done);
    EXPECT_LE(tasks, 3u);  // the poll, the handler, at most one poll of a buffer done before
}

// Handlers run on the main queue only, in commit order, after the GPU finished: each one sees
// its buffer completed and the pixels it rendered.
TEST(GpuCommandBuffer, CompletionHandlersRunOnTheMainQueueInOrderAfterTheWork) {
    MainQueue::shared().adoptCurrentThread();
    MainQueue::shared().runPending();
    const int w = 64, h = 64;
    std::vector<std::shared_ptr<Texture>> targets;
    std::vector<int> order;
    std::vector<RGBA8> seen;
    // Four buffers fill four targets with red 1/8 to 4/8, and the red byte read back is (i + 1) *
    // 255 / 8 + 1: i = 0 gives 31.875, stored as 32, and 255 / 8 + 1 = 32; i = 3 gives 127.5,
    // stored as 128, and 1020 / 8 + 1 = 128.
    for (int i = 0; i < 4; ++i) {
        targets.push_back(makeTarget(PixelFormat::rgba8Unorm, w, h));
        const float value = static_cast<float>(i + 1) / 8.0f;
        auto commands = encodeFill(targets.back(), {value, 0, 0, 1});
        // i is captured by value because the loop moves on before the handler runs; order, seen
        // and targets are captured by reference and outlive the runUntil that runs every handler.
        commands->addCompletedHandler([&, i](CommandBuffer& done) {
            EXPECT_TRUE(MainQueue::shared().isMainThread());
            EXPECT_EQ(done.status(), CommandBufferStatus::completed);
            order.push_back(i);
            // Reads the last pixel of the last row, so a fill that left part of the target
            // untouched would show here.
            seen.push_back(pixelAt(targets[static_cast<std::size_t>(i)]->readBytes(), w, w - 1, h - 1, false));
        });
        EXPECT_EQ(commands->status(), CommandBufferStatus::notCommitted);
        commands->commit();
        EXPECT_EQ(commands->status(), CommandBufferStatus::committed);
    }
    // Nothing has run the main queue yet, so no handler can have run, even if the GPU has already
    // finished.
    EXPECT_TRUE(order.empty()) << "handlers wait for the main queue";
    // runUntil reports failure if the predicate is still false after 10 seconds, and the assertion
    // then stops before reading an incomplete order.
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return order.size() == 4; }, 10.0));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)].r, (i + 1) * 255 / 8 + 1) << i;
    EXPECT_EQ(sharedDevice()->commandBuffersInFlight(), 0u);
}

TEST(GpuCommandBuffer, WaitUntilCompletedFinishesTheBufferAndStillPostsHandlers) {
    MainQueue::shared().adoptCurrentThread();
    MainQueue::shared().runPending();
    auto target = makeTarget(PixelFormat::bgra8Unorm, 16, 16);
    auto commands = encodeFill(target, {0, 1, 0, 1});
    bool ran = false;
    commands->addCompletedHandler([&](CommandBuffer&) { ran = true; });
    commands->waitUntilCompleted();  // before commit: returns at once
    EXPECT_EQ(commands->status(), CommandBufferStatus::notCommitted);
    commands->commit();
    // Blocks this thread until the GPU work ends and the status turns completed, but the handler
    // is still only posted to the main queue, as the next check shows.
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), CommandBufferStatus::completed);
    EXPECT_FALSE(ran);
    MainQueue::shared().runUntil([&] { return ran; }, 5.0);
    EXPECT_TRUE(ran);
}

TEST(GpuCommandBuffer, AnUncommittedBufferLeavesNoTrace) {
    auto target = makeTarget(PixelFormat::rgba8Unorm, 4, 4);
    const std::vector<std::uint8_t> before = target->readBytes();
    {
        // The buffer is encoded and then destroyed at the end of this block without ever being
        // committed.
        auto commands = encodeFill(target, {1, 1, 1, 1});
    }
    // Waiting for the device to go idle means any submitted work would have reached the texture
    // before the comparison.
    sharedDevice()->waitUntilIdle();
    EXPECT_EQ(target->readBytes(), before);
}

// Each fault is accepted while encoding and surfaces only after commit: the buffer ends with error
// status, its errorMessage contains the case's reason text, and its completion handler still runs
// on the main queue and sees error.
TEST(GpuCommandBuffer, FaultsEndInErrorStatusWithAReason) {
    MainQueue::shared().adoptCurrentThread();
    auto target = makeTarget(PixelFormat::rgba8Unorm, 4, 4);
    struct Case {
        const char* name;
        std::function<void(RenderCommandEncoder&)> encode;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"draw without pipeline", [](RenderCommandEncoder& e) { e.draw(PrimitiveType::triangle, 0, 3); }, "pipeline"},
        {"pipeline of another format",
         [](RenderCommandEncoder& e) { e.setRenderPipeline(makePipeline(kFill, "fill", PixelFormat::bgra8Unorm)); },
         "BGRA8Unorm"},
        {"negative count",
         [](RenderCommandEncoder& e) {
             e.setRenderPipeline(makePipeline(kFill, "fill", PixelFormat::rgba8Unorm));
             e.draw(PrimitiveType::triangle, 0, -3);
         },
         "negative"},
        {"texture of another device",
         [](RenderCommandEncoder& e) {
             auto other = Device::create();
             e.setTexture(0, other->makeTexture(TextureDescriptor{}));
         },
         "another GPU device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto commands = sharedDevice()->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.target = target;
        auto* encoder = commands->makeRenderCommandEncoder(pass);
        ASSERT_NE(encoder, nullptr);
        c.encode(*encoder);
        encoder->endEncoding();
        // notCommitted marks the handler as not yet run; the handler of a committed buffer reports
        // another status, so the wait ends once it has run.
        CommandBufferStatus handled = CommandBufferStatus::notCommitted;
        commands->addCompletedHandler([&](CommandBuffer& done) { handled = done.status(); });
        commands->commit();
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), CommandBufferStatus::error);
        EXPECT_NE(commands->errorMessage().find(c.reason), std::string::npos) << commands->errorMessage();
        MainQueue::shared().runUntil([&] { return handled != CommandBufferStatus::notCommitted; }, 5.0);
        EXPECT_EQ(handled, CommandBufferStatus::error);
    }
}

// Each refusal returns nullptr from makeRenderCommandEncoder instead of throwing, and the buffer
// stays usable: the one accepted pass still commits and completes.
TEST(GpuCommandBuffer, EncoderIsRefusedForTargetsItCannotRenderInto) {
    auto commands = sharedDevice()->makeCommandBuffer();
    RenderPassDescriptor pass;
    EXPECT_EQ(commands->makeRenderCommandEncoder(pass), nullptr) << "no target";
    // A descriptor with only a size set gives a texture that the encoder does not accept as a
    // render target.
    TextureDescriptor readOnly;
    readOnly.width = readOnly.height = 4;
    pass.target = sharedDevice()->makeTexture(readOnly);
    EXPECT_EQ(commands->makeRenderCommandEncoder(pass), nullptr) << "not a render target";
    // The fourth argument gives two slices, so slice 2 is past the end while slice 1 is accepted.
    pass.target = makeTarget(PixelFormat::rgba8Unorm, 4, 4, 2);
    pass.slice = 2;
    EXPECT_EQ(commands->makeRenderCommandEncoder(pass), nullptr) << "slice out of range";
    pass.slice = 1;
    auto* encoder = commands->makeRenderCommandEncoder(pass);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(commands->makeRenderCommandEncoder(pass), nullptr) << "a pass is still open";
    encoder->endEncoding();
    commands->commit();
    EXPECT_EQ(commands->makeRenderCommandEncoder(pass), nullptr) << "committed";
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), CommandBufferStatus::completed);
}

// A device made on a worker thread stays with it: the main queue's polls leave its context
// alone, the worker finishes its buffers itself, and handlers still run on the main queue.
TEST(GpuCommandBuffer, AWorkerThreadDeviceKeepsItsContext) {
    MainQueue::shared().adoptCurrentThread();
    std::atomic<bool> handled{false}, workerDone{false};
    std::string failure;
    std::thread worker([&] {
        try {
            // The device is created on the worker, so the texture, the buffer and the waiting
            // below all stay on that thread.
            auto device = Device::create();
            TextureDescriptor descriptor;
            descriptor.format = PixelFormat::rgba8Unorm;
            descriptor.width = descriptor.height = 8;
            descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
            auto texture = device->makeTexture(descriptor);
            auto commands = device->makeCommandBuffer();
            RenderPassDescriptor pass;
            pass.target = texture;
            pass.clearColor = {0, 1, 0, 1};
            // An encoder with no draws still runs the pass, clearing the texture to opaque green.
            commands->makeRenderCommandEncoder(pass)->endEncoding();
            // handled becomes true only if the handler ran on the main queue's thread.
            commands->addCompletedHandler([&](CommandBuffer&) { handled = MainQueue::shared().isMainThread(); });
            commands->commit();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the main queue polls meanwhile
            commands->waitUntilCompleted();
            if (commands->status() != CommandBufferStatus::completed) failure = "not completed";
            // Byte 1 is the green channel of pixel 0 in RGBA8, where the green clear stores 255.
            if (texture->readBytes()[1] != 255) failure = "pixels not rendered";
        } catch (const std::exception& error) {
            failure = error.what();
        }
        workerDone = true;
        dispatchMain([] {});  // wakes the main queue's wait to look at workerDone
    });
    // Waits for both flags; failure is read only after join, so the worker's write to it is
    // finished and visible.
    MainQueue::shared().runUntil([&] { return workerDone && handled; }, 10.0);
    worker.join();
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(handled);
}

// GPU times: the device's clock pair brackets the buffer, the buffer brackets its passes, each
// pass's four samples are ordered, and a later pass starts after an earlier one ended.
TEST(GpuCommandBuffer, TimestampsAreMonotonicAndBracketThePasses) {
    auto device = sharedDevice();
    // 256 sample slots, and an unwritten slot resolves to CounterSampleBuffer::errorValue.
    auto samples = device->makeCounterSampleBuffer(256);
    auto unwritten = samples->resolve(0, 12);
    ASSERT_TRUE(unwritten);
    for (auto value : *unwritten) EXPECT_EQ(value, CounterSampleBuffer::errorValue);
    // Slots 250 to 257 would run past the 256 in the buffer, so resolve returns nothing.
    EXPECT_FALSE(samples->resolve(250, 8)) << "outside the buffer";

    const TimestampPair before = device->sampleTimestamps();
    auto target = makeTarget(PixelFormat::bgra8Unorm, 256, 256);
    auto commands = device->makeCommandBuffer();
    for (std::size_t pass = 0; pass < 2; ++pass) {
        RenderPassDescriptor descriptor;
        descriptor.target = target;
        descriptor.loadAction = LoadAction::load;
        descriptor.sampleBuffer = samples;
        // Pass 0 writes slots 4 to 7 and pass 1 slots 8 to 11, leaving 0 to 3 unwritten to check
        // that nothing lands before firstSampleIndex.
        descriptor.firstSampleIndex = 4 + 4 * pass;
        auto* encoder = commands->makeRenderCommandEncoder(descriptor);
        encoder->setRenderPipeline(makePipeline(kFill, "fill", PixelFormat::bgra8Unorm));
        const float value[4] = {0.5f, 0.5f, 0.5f, 1};
        encoder->setUniformBytes(0, value, sizeof value);
        encoder->draw(PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
    }
    // A pass whose samples would leave the buffer is not timed.
    RenderPassDescriptor outside;
    outside.target = target;
    outside.sampleBuffer = samples;
    // 254 plus four samples would need slots 254 to 257, past the end, so this pass writes none
    // and slots 254 and 255 stay errorValue.
    outside.firstSampleIndex = 254;
    commands->makeRenderCommandEncoder(outside)->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    const TimestampPair after = device->sampleTimestamps();

    auto resolved = samples->resolve(0, 256);
    ASSERT_TRUE(resolved);
    const auto& s = *resolved;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s[i], CounterSampleBuffer::errorValue);
    for (std::size_t i = 12; i < 256; ++i) EXPECT_EQ(s[i], CounterSampleBuffer::errorValue) << i;
    EXPECT_LE(before.gpuNanoseconds, commands->gpuStartNanoseconds());
    EXPECT_LE(commands->gpuStartNanoseconds(), s[4]);
    // One chain across both passes, where s[7] <= s[8] checks that the second pass starts no
    // earlier than the first one ended.
    for (std::size_t i = 4; i < 11; ++i) EXPECT_LE(s[i], s[i + 1]) << i;
    EXPECT_LE(s[11], commands->gpuEndNanoseconds());
    EXPECT_LE(commands->gpuEndNanoseconds(), after.gpuNanoseconds);
    EXPECT_GT(commands->gpuEndTime(), commands->gpuStartTime());
    // The ordering checked above keeps these unsigned differences from wrapping; a positive sum
    // means the first pass's sample pairs span some time.
    EXPECT_GT((s[5] - s[4]) + (s[7] - s[6]), 0u) << "a pass takes time";
    EXPECT_LE(before.cpuNanoseconds, after.cpuNanoseconds);
}

// A surface is in use while it is shown and while a committed buffer reads it; never because
// it is rendered into.
TEST(GpuSurface, InUseWhileShownOrReadByUnfinishedWork) {
    MainQueue::shared().adoptCurrentThread();
    auto device = sharedDevice();
    auto surface = Surface::make(device, 33, 7, ColorSpace::displayP3());
    EXPECT_FALSE(surface->isInUse());
    {
        // The token from markShown keeps the surface in use, and moving it into another token does
        // not release it; the surface is released once both are gone at the end of the block.
        auto token = surface->markShown();
        EXPECT_TRUE(surface->isInUse());
        auto moved = std::move(token);
        EXPECT_TRUE(surface->isInUse());
    }
    EXPECT_FALSE(surface->isInUse());

    auto written = encodeFill(surface->texture(), {1, 0, 0, 1});
    written->commit();
    EXPECT_FALSE(surface->isInUse()) << "rendering into a surface does not hold it";
    written->waitUntilCompleted();

    auto target = makeTarget(PixelFormat::bgra8Unorm, 33, 7);
    auto reader = device->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.target = target;
    auto* encoder = reader->makeRenderCommandEncoder(pass);
    // The copy entry point fetches binding 0, here the surface's texture, texel by texel into a
    // BGRA target of the same 33x7 size.
    encoder->setRenderPipeline(makePipeline(kFill, "copy", PixelFormat::bgra8Unorm));
    encoder->setTexture(0, surface->texture());
    encoder->draw(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    EXPECT_FALSE(surface->isInUse()) << "encoded but not committed";
    bool inUseInHandler = true;
    reader->addCompletedHandler([&](CommandBuffer&) { inUseInHandler = surface->isInUse(); });
    reader->commit();
    EXPECT_TRUE(surface->isInUse()) << "a committed read is not fenced yet";
    MainQueue::shared().runUntil([&] { return !inUseInHandler; }, 5.0);
    EXPECT_FALSE(inUseInHandler);
    EXPECT_FALSE(surface->isInUse());
    // (32, 6) is the last pixel of the 33x7 target; it holds the red the earlier fill wrote into
    // the surface.
    EXPECT_EQ(pixelAt(target->readBytes(), 33, 32, 6, true), (RGBA8{255, 0, 0, 255}));
}

TEST(GpuSurface, GeometryIdsAndCpuCopy) {
    auto device = sharedDevice();
    struct Case {
        int width;
        std::size_t bytesPerRow;
    };
    // At 4 bytes a pixel, rows round up to a multiple of 64 bytes: width 1 needs 4 and gets 64, 16
    // needs exactly 64, 17 needs 68 and gets 128, and 1000 needs 4000 and gets 4032, which is 63 *
    // 64.
    for (const Case& c : {Case{1, 64}, Case{16, 64}, Case{17, 128}, Case{1000, 4032}}) {
        auto surface = Surface::make(device, c.width, 3);
        EXPECT_EQ(surface->bytesPerRow(), c.bytesPerRow) << c.width;
        EXPECT_EQ(surface->allocationSize(), c.bytesPerRow * 3);
        EXPECT_EQ(surface->colorSpace(), ColorSpace::sRGB());
    }
    EXPECT_THROW(Surface::make(device, 0, 3), GpuError);
    auto a = Surface::make(device, 2, 2);
    auto b = Surface::make(device, 2, 2);
    EXPECT_NE(a->id(), b->id());
    EXPECT_NE(a->id(), a->texture()->id());

    // Write through the CPU copy, read it back on the GPU side and as an image.
    auto surface = Surface::make(device, 3, 2, ColorSpace::displayP3());
    EXPECT_EQ(surface->baseAddress(), nullptr);
    std::uint8_t* base = surface->lock();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(surface->baseAddress(), base);
    // The CPU copy uses the padded bytesPerRow, so row 1 starts bytesPerRow bytes in and pixel 2
    // sits 8 bytes further.
    base[surface->bytesPerRow() * 1 + 2 * 4 + 0] = 0x11;  // pixel (2, 1): B
    base[surface->bytesPerRow() * 1 + 2 * 4 + 3] = 0xFF;  // A
    surface->unlock();
    EXPECT_EQ(surface->baseAddress(), nullptr);
    auto bytes = surface->texture()->readBytes();
    // The texture reads back packed, 3 pixels of 4 bytes to a row, so the same pixel sits at (1 *
    // 3 + 2) * 4 = 20, which shows the unlock carried the write over.
    EXPECT_EQ(bytes[(1 * 3 + 2) * 4 + 0], 0x11);
    EXPECT_EQ(bytes[(1 * 3 + 2) * 4 + 3], 0xFF);
    auto image = surface->makeImage();
    EXPECT_EQ(image->colorSpace(), ColorSpace::displayP3());
    EXPECT_EQ(image->row(1)[2 * 4], 0x11);
    // A read-only lock never writes back.
    surface->lock(true)[0] = 0x77;
    surface->unlock();
    // Byte 0 of the texture was never written, so it still reads 0 despite the 0x77 stored through
    // the read-only lock.
    EXPECT_EQ(surface->texture()->readBytes()[0], 0);
}

}  // namespace
}  // namespace zorvik::gpu
