#pragma once

// Command buffers: render passes recorded on the device's thread and handed to the GPU by
// commit(). A command buffer never committed leaves no trace on the GPU. Everything a buffer
// uses (pipelines, textures, buffers, sample buffers) stays alive until it completes.
//
// commit() submits the recorded passes, brackets them with GPU timestamps and inserts a fence.
// When the fence has signalled, the buffer's status becomes completed (or error), its timestamps
// are read, and its completion handlers run on the main queue, buffers in commit order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/gpu/gpu_types.h"

namespace zorvik::gpu {

class Buffer;
class CounterSampleBuffer;
class Device;
class RenderPipeline;
class Texture;
class WindowSurface;

// One colour attachment: a texture (one slice of an array) with its load and store actions,
// optionally timed into four samples of a counter sample buffer.
struct RenderPassDescriptor {
    std::shared_ptr<Texture> target;
    int slice = 0;
    LoadAction loadAction = LoadAction::clear;
    StoreAction storeAction = StoreAction::store;
    Color clearColor = Color::clear();
    std::shared_ptr<CounterSampleBuffer> sampleBuffer;
    std::size_t firstSampleIndex = 0;
};

enum class CommandBufferStatus { notCommitted, committed, completed, error };

class CommandBuffer;

// Records the commands of one render pass. Bindings are indices shared by both shader stages:
// uniform-block bindings, storage-buffer bindings and texture units are separate spaces, as in
// GLSL. The viewport covers the whole target unless set.
class RenderCommandEncoder {
public:
    void setRenderPipeline(std::shared_ptr<const RenderPipeline> pipeline);
    // Copies the bytes now (std140 layout: arrays of vec4; a shorter tail, such as a block of
    // one vec2, is bound padded with zeros to a whole vec4).
    void setUniformBytes(int binding, const void* bytes, std::size_t length);
    void setUniformBuffer(int binding, std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t length);
    // Copies the bytes now (std430 layout).
    void setStorageBytes(int binding, const void* bytes, std::size_t length);
    void setStorageBuffer(int binding, std::shared_ptr<Buffer> buffer, std::size_t offset = 0);
    void setTexture(int unit, std::shared_ptr<Texture> texture,
                    const SamplerDescriptor& sampler = SamplerDescriptor::linearClamp());
    void setViewport(const Region& viewport);
    // Limits drawing to a rectangle of the target; an empty region draws nothing.
    void setScissorRect(const Region& rect);
    void draw(PrimitiveType type, int vertexStart, int vertexCount, int instanceCount = 1);
    void endEncoding();

private:
    friend class CommandBuffer;
    explicit RenderCommandEncoder(CommandBuffer& owner) : owner_(owner) {}
    CommandBuffer& owner_;
};

class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    using CompletionHandler = std::function<void(CommandBuffer&)>;

    ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // The encoder of a new render pass, valid until its endEncoding(). None when the target is
    // missing or not a render target, the slice is out of range, another pass is still open,
    // or the buffer was committed.
    RenderCommandEncoder* makeRenderCommandEncoder(const RenderPassDescriptor& pass);
    // Shows a texture in a window surface, upright (see WindowSurface for the two ways). `damage`
    // names the texture pixels that changed since the last present; empty: all of them.
    void presentTexture(std::shared_ptr<WindowSurface> surface, std::shared_ptr<Texture> texture,
                        std::vector<Region> damage = {});

    // Copies a BGRA8 texture into memory (rows `bytesPerRow` apart, top row first) once the GPU
    // has finished the buffer's passes: on the device's helper thread where the driver has fence
    // syncs, so the thread that drives the device never waits for the pixels. The buffer
    // completes after the copy; the memory must stay valid until then.
    void readBackAfterCompletion(std::shared_ptr<Texture> texture, std::uint8_t* destination, std::size_t bytesPerRow);

    void addCompletedHandler(CompletionHandler handler);
    void commit();
    // Blocks until the GPU has finished this buffer; the status is then final. Handlers still
    // run on the main queue. Returns at once for a buffer never committed.
    void waitUntilCompleted();

    CommandBufferStatus status() const { return status_; }
    // Why the status is error (a pass that drew without a pipeline, a GL error, ...).
    const std::string& errorMessage() const { return error_; }
    // GPU clock, seconds, at the start and end of the buffer's work; 0 until completed.
    double gpuStartTime() const { return gpuStart_ * 1e-9; }
    double gpuEndTime() const { return gpuEnd_ * 1e-9; }
    std::uint64_t gpuStartNanoseconds() const { return gpuStart_; }
    std::uint64_t gpuEndNanoseconds() const { return gpuEnd_; }

    // None once the buffer has finished and its device is gone.
    std::shared_ptr<Device> device() const { return device_ ? device_ : finishedDevice_.lock(); }

private:
    friend class Device;
    friend class RenderCommandEncoder;
    struct Recorded;
    explicit CommandBuffer(std::shared_ptr<Device> device);
    void record(std::function<void()> command);
    std::size_t copyBytes(const void* bytes, std::size_t length, std::size_t alignment);
    // Copies bytes now and binds them as a uniform block or storage buffer (a GL target) at commit.
    void bindCopiedBytes(unsigned target, int binding, const void* bytes, std::size_t length);
    void fail(std::string message);
    // Device side of completion: true when the fence has signalled (waits when asked to).
    bool finishIfSignalled(bool wait);

    // Held until the buffer finishes, then only weakly: a finished buffer kept by a handler on
    // the main queue must not be what keeps a device of another thread alive.
    std::shared_ptr<Device> device_;
    std::weak_ptr<Device> finishedDevice_;
    CommandBufferStatus status_ = CommandBufferStatus::notCommitted;
    std::string error_;
    std::unique_ptr<Recorded> recorded_;
    RenderCommandEncoder encoder_{*this};
    bool encoding_ = false;
    std::vector<CompletionHandler> handlers_;
    std::uint64_t gpuStart_ = 0;
    std::uint64_t gpuEnd_ = 0;
};

}  // namespace zorvik::gpu
