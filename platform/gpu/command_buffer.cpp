#include "platform/gpu/command_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/dispatch.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/counter_sample_buffer.h"
#include "platform/gpu/device_impl.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/gpu_time.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"
#include "platform/gpu/window_surface.h"

namespace zorvik::gpu {

namespace {

GLenum glBlendFactor(BlendFactor factor) {
    switch (factor) {
        case BlendFactor::zero: return GL_ZERO;
        case BlendFactor::one: return GL_ONE;
        case BlendFactor::sourceColor: return GL_SRC_COLOR;
        case BlendFactor::oneMinusSourceColor: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::sourceAlpha: return GL_SRC_ALPHA;
        case BlendFactor::oneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::destinationColor: return GL_DST_COLOR;
        case BlendFactor::oneMinusDestinationColor: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::destinationAlpha: return GL_DST_ALPHA;
        case BlendFactor::oneMinusDestinationAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

GLenum glBlendOperation(BlendOperation operation) {
    switch (operation) {
        case BlendOperation::add: return GL_FUNC_ADD;
        case BlendOperation::subtract: return GL_FUNC_SUBTRACT;
        case BlendOperation::reverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOperation::min: return GL_MIN;
        case BlendOperation::max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum glPrimitive(PrimitiveType type) {
    switch (type) {
        case PrimitiveType::triangle: return GL_TRIANGLES;
        case PrimitiveType::triangleStrip: return GL_TRIANGLE_STRIP;
        case PrimitiveType::line: return GL_LINES;
        case PrimitiveType::lineStrip: return GL_LINE_STRIP;
        case PrimitiveType::point: return GL_POINTS;
    }
    return GL_TRIANGLES;
}

std::string glErrorText(GLenum error) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(error));
    return std::string("GL error ") + code;
}

}  // namespace

struct CommandBuffer::Recorded {
    struct PassTiming {
        std::shared_ptr<CounterSampleBuffer> buffer;
        std::size_t first = 0;
        GLuint start = 0;
        GLuint end = 0;
    };

    std::vector<std::function<void()>> commands;
    std::vector<std::uint8_t> bytes;  // uniform and storage bytes copied while encoding
    GLuint bytesBuffer = 0;
    std::size_t bytesCapacity = 0;
    std::vector<std::shared_ptr<Texture>> reads;
    std::vector<PassTiming> timings;
    GLuint startQuery = 0;
    GLuint endQuery = 0;
    GLsync fence = nullptr;
    // Presents finishing on the device's helper thread after the fence.
    std::vector<std::shared_ptr<FenceWork>> afterFence;
    // Encoding state of the open pass.
    std::shared_ptr<Texture> target;
    int slice = 0;
    StoreAction store = StoreAction::store;
    int timing = -1;
    bool pipelineSet = false;
};

CommandBuffer::CommandBuffer(std::shared_ptr<Device> device)
    : device_(std::move(device)), recorded_(std::make_unique<Recorded>()) {}

CommandBuffer::~CommandBuffer() = default;

void CommandBuffer::record(std::function<void()> command) { recorded_->commands.push_back(std::move(command)); }

void CommandBuffer::fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
}

std::size_t CommandBuffer::copyBytes(const void* bytes, std::size_t length, std::size_t alignment) {
    auto& arena = recorded_->bytes;
    const std::size_t offset = (arena.size() + alignment - 1) / alignment * alignment;
    arena.resize(offset + length);
    if (length) std::memcpy(arena.data() + offset, bytes, length);
    return offset;
}

void CommandBuffer::bindCopiedBytes(unsigned target, int binding, const void* bytes, std::size_t length) {
    if (!encoding_ || length == 0) return;
    const Device::Impl& gl = device_->impl();
    const auto alignment = static_cast<std::size_t>(target == GL_UNIFORM_BUFFER ? gl.uniformAlignment
                                                                                : gl.storageAlignment);
    const std::size_t offset = copyBytes(bytes, length, alignment);
    // A std140 block occupies whole vec4s (a block of one vec2 is 16 bytes), and GL leaves a
    // block bound to fewer bytes undefined: uniform bytes are bound zero-padded to 16.
    std::size_t bound = length;
    if (target == GL_UNIFORM_BUFFER) {
        bound = (length + 15) / 16 * 16;
        recorded_->bytes.resize(offset + bound);
    }
    record([this, target, binding, offset, bound] {
        glBindBufferRange(target, static_cast<GLuint>(binding), recorded_->bytesBuffer, static_cast<GLintptr>(offset),
                          static_cast<GLsizeiptr>(bound));
    });
}

RenderCommandEncoder* CommandBuffer::makeRenderCommandEncoder(const RenderPassDescriptor& pass) {
    if (status_ != CommandBufferStatus::notCommitted || encoding_) return nullptr;
    const auto& target = pass.target;
    if (!target || !(target->descriptor().usage & TextureUsage::renderTarget) || pass.slice < 0 ||
        pass.slice >= target->arrayLength() || target->device() != device_)
        return nullptr;
    encoding_ = true;
    recorded_->target = target;
    recorded_->slice = pass.slice;
    recorded_->store = pass.storeAction;
    recorded_->pipelineSet = false;

    int timing = -1;
    if (pass.sampleBuffer && pass.sampleBuffer->sampleCount() >= CounterSampleBuffer::samplesPerPass &&
        pass.firstSampleIndex <= pass.sampleBuffer->sampleCount() - CounterSampleBuffer::samplesPerPass) {
        timing = static_cast<int>(recorded_->timings.size());
        recorded_->timings.push_back({pass.sampleBuffer, pass.firstSampleIndex});
    }
    recorded_->timing = timing;
    record([this, target, slice = pass.slice, load = pass.loadAction, clear = pass.clearColor, timing] {
        Device::Impl& gl = device_->impl();
        // A window reads the texture after this buffer's fence: drawing into it here would
        // change what the window shows, and waiting for that read would never end.
        auto& reads = recorded_->afterFence;
        if (target->windowRead_ && std::find(reads.begin(), reads.end(), target->windowRead_) != reads.end())
            fail("a texture presented to a window was drawn into again in the same command buffer");
        else
            target->waitForWindowRead();
        const GLuint framebuffer = target->framebuffer(slice);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, target->width(), target->height());
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (timing >= 0) {
            auto& sample = recorded_->timings[static_cast<std::size_t>(timing)];
            sample.start = gl.takeQuery();
            sample.end = gl.takeQuery();
            glQueryCounter(sample.start, GL_TIMESTAMP);
        }
        if (load == LoadAction::clear) {
            const GLfloat color[4] = {static_cast<GLfloat>(clear.red), static_cast<GLfloat>(clear.green),
                                      static_cast<GLfloat>(clear.blue), static_cast<GLfloat>(clear.alpha)};
            glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, color);
        } else if (load == LoadAction::dontCare) {
            const GLenum attachment = GL_COLOR_ATTACHMENT0;
            glInvalidateNamedFramebufferData(framebuffer, 1, &attachment);
        }
    });
    return &encoder_;
}

void RenderCommandEncoder::setRenderPipeline(std::shared_ptr<const RenderPipeline> pipeline) {
    auto& owner = owner_;
    if (!owner.encoding_ || !pipeline) return;
    if (pipeline->colorFormat() != owner.recorded_->target->pixelFormat()) {
        owner.fail(std::string("a pipeline for ") + pixelFormatName(pipeline->colorFormat()) + " drew into a " +
                   pixelFormatName(owner.recorded_->target->pixelFormat()) + " target");
        return;
    }
    owner.recorded_->pipelineSet = true;
    owner.record([pipeline] {
        glUseProgram(pipeline->program_);
        const BlendState& blend = pipeline->descriptor().blend;
        if (!blend.enabled) {
            glDisablei(GL_BLEND, 0);
            return;
        }
        glEnablei(GL_BLEND, 0);
        glBlendFuncSeparatei(0, glBlendFactor(blend.sourceRGB), glBlendFactor(blend.destinationRGB),
                             glBlendFactor(blend.sourceAlpha), glBlendFactor(blend.destinationAlpha));
        glBlendEquationSeparatei(0, glBlendOperation(blend.operationRGB), glBlendOperation(blend.operationAlpha));
    });
}

void RenderCommandEncoder::setUniformBytes(int binding, const void* bytes, std::size_t length) {
    owner_.bindCopiedBytes(GL_UNIFORM_BUFFER, binding, bytes, length);
}

void RenderCommandEncoder::setUniformBuffer(int binding, std::shared_ptr<Buffer> buffer, std::size_t offset,
                                            std::size_t length) {
    auto& owner = owner_;
    if (!owner.encoding_ || !buffer || length == 0) return;
    if (buffer->isInMemory()) {
        owner.fail("a buffer in memory was bound");
        return;
    }
    if (offset + length > buffer->length()) {
        owner.fail("a uniform range reaches past its buffer");
        return;
    }
    owner.record([buffer, binding, offset, length] {
        glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), buffer->name_,
                          static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(length));
    });
}

void RenderCommandEncoder::setStorageBytes(int binding, const void* bytes, std::size_t length) {
    owner_.bindCopiedBytes(GL_SHADER_STORAGE_BUFFER, binding, bytes, length);
}

void RenderCommandEncoder::setStorageBuffer(int binding, std::shared_ptr<Buffer> buffer, std::size_t offset) {
    auto& owner = owner_;
    if (!owner.encoding_ || !buffer) return;
    if (buffer->isInMemory()) {
        owner.fail("a buffer in memory was bound");
        return;
    }
    if (offset >= std::max<std::size_t>(buffer->length(), 1)) {
        owner.fail("a storage offset lies past its buffer");
        return;
    }
    owner.record([buffer, binding, offset] {
        glBindBufferRange(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(binding), buffer->name_,
                          static_cast<GLintptr>(offset),
                          static_cast<GLsizeiptr>(std::max<std::size_t>(buffer->length(), 1) - offset));
    });
}

void RenderCommandEncoder::setTexture(int unit, std::shared_ptr<Texture> texture, const SamplerDescriptor& sampler) {
    auto& owner = owner_;
    if (!owner.encoding_ || !texture) return;
    if (texture->device() != owner.device_) {
        owner.fail("a texture of another GPU device was bound");
        return;
    }
    owner.recorded_->reads.push_back(texture);
    owner.record([&owner, texture, unit, sampler] {
        glBindTextureUnit(static_cast<GLuint>(unit), texture->name_);
        glBindSampler(static_cast<GLuint>(unit), owner.device_->impl().sampler(sampler));
    });
}

void RenderCommandEncoder::setViewport(const Region& viewport) {
    if (!owner_.encoding_) return;
    owner_.record([viewport] { glViewport(viewport.x, viewport.y, viewport.width, viewport.height); });
}

void RenderCommandEncoder::setScissorRect(const Region& rect) {
    if (!owner_.encoding_) return;
    owner_.record([rect] {
        glEnable(GL_SCISSOR_TEST);
        glScissor(rect.x, rect.y, std::max(rect.width, 0), std::max(rect.height, 0));
    });
}

void RenderCommandEncoder::draw(PrimitiveType type, int vertexStart, int vertexCount, int instanceCount) {
    auto& owner = owner_;
    if (!owner.encoding_) return;
    if (!owner.recorded_->pipelineSet) {
        owner.fail("a draw had no render pipeline");
        return;
    }
    if (vertexStart < 0 || vertexCount < 0 || instanceCount < 0) {
        owner.fail("a draw had a negative count");
        return;
    }
    if (vertexCount == 0 || instanceCount == 0) return;
    owner.record([type, vertexStart, vertexCount, instanceCount] {
        glDrawArraysInstanced(glPrimitive(type), vertexStart, vertexCount, instanceCount);
    });
}

void RenderCommandEncoder::endEncoding() {
    auto& owner = owner_;
    if (!owner.encoding_) return;
    owner.encoding_ = false;
    CommandBuffer::Recorded& recorded = *owner.recorded_;
    owner.record([&owner, target = std::move(recorded.target), slice = recorded.slice, store = recorded.store,
                  timing = recorded.timing] {
        if (store == StoreAction::dontCare) {
            const GLenum attachment = GL_COLOR_ATTACHMENT0;
            glInvalidateNamedFramebufferData(target->framebuffer(slice), 1, &attachment);
        }
        if (timing >= 0) glQueryCounter(owner.recorded_->timings[static_cast<std::size_t>(timing)].end, GL_TIMESTAMP);
    });
    recorded.target.reset();
    recorded.timing = -1;
}

void CommandBuffer::presentTexture(std::shared_ptr<WindowSurface> surface, std::shared_ptr<Texture> texture,
                                   std::vector<Region> damage) {
    if (status_ != CommandBufferStatus::notCommitted || encoding_ || !surface || !texture) return;
    recorded_->reads.push_back(texture);
    record([this, surface, texture, damage = std::move(damage)] {
        try {
            if (auto work = surface->present(*texture, damage)) recorded_->afterFence.push_back(std::move(work));
        } catch (const GpuError& error) {
            fail(error.what());
        }
    });
}

void CommandBuffer::readBackAfterCompletion(std::shared_ptr<Texture> texture, std::uint8_t* destination,
                                            std::size_t bytesPerRow) {
    if (status_ != CommandBufferStatus::notCommitted || encoding_ || !texture || !destination) return;
    if (texture->pixelFormat() != PixelFormat::bgra8Unorm || bytesPerRow % 4 != 0 ||
        bytesPerRow < 4 * static_cast<std::size_t>(texture->width())) {
        fail("a read-back needs a BGRA8 texture and rows of whole pixels at least as long as the texture's");
        return;
    }
    recorded_->reads.push_back(texture);
    record([this, texture, destination, bytesPerRow] {
        recorded_->afterFence.push_back(std::make_shared<FenceWork>(
            [gl = &device_->impl(), name = texture->name_, width = texture->width(), height = texture->height(),
             destination, bytesPerRow] {
                gl->makeReadContextCurrent();
                glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(bytesPerRow / 4));
                const auto size = static_cast<GLsizei>(bytesPerRow * static_cast<std::size_t>(height - 1) +
                                                       4 * static_cast<std::size_t>(width));
                glGetTextureSubImage(name, 0, 0, 0, 0, width, height, 1, GL_BGRA, GL_UNSIGNED_BYTE, size,
                                     destination);
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            }));
    });
}

void CommandBuffer::addCompletedHandler(CompletionHandler handler) {
    if (handler) handlers_.push_back(std::move(handler));
}

void CommandBuffer::commit() {
    if (status_ != CommandBufferStatus::notCommitted) return;
    if (encoding_) {
        fail("committed while a render pass was still open");
        encoder_.endEncoding();
    }
    Device::Impl& gl = device_->impl();
    gl.makeCurrent();
    Recorded& recorded = *recorded_;
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!recorded.bytes.empty()) {
        std::tie(recorded.bytesBuffer, recorded.bytesCapacity) = gl.takeStreamBuffer(recorded.bytes.size());
        glNamedBufferSubData(recorded.bytesBuffer, 0, static_cast<GLsizeiptr>(recorded.bytes.size()),
                             recorded.bytes.data());
    }
    recorded.startQuery = gl.takeQuery();
    recorded.endQuery = gl.takeQuery();
    glQueryCounter(recorded.startQuery, GL_TIMESTAMP);
    for (auto& command : recorded.commands) {
        try {
            command();
        } catch (const GpuError& error) {
            fail(error.what());
        }
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glQueryCounter(recorded.endQuery, GL_TIMESTAMP);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) fail(glErrorText(error));
    recorded.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();

    std::sort(recorded.reads.begin(), recorded.reads.end());
    recorded.reads.erase(std::unique(recorded.reads.begin(), recorded.reads.end()), recorded.reads.end());
    for (const auto& texture : recorded.reads) ++texture->pendingReads_;
    status_ = CommandBufferStatus::committed;
    gl.addInFlight(shared_from_this(), recorded.afterFence);
}

bool CommandBuffer::finishIfSignalled(bool wait) {
    Recorded& recorded = *recorded_;
    Device::Impl& gl = device_->impl();
    for (;;) {
        const GLenum result = glClientWaitSync(recorded.fence, wait ? GL_SYNC_FLUSH_COMMANDS_BIT : 0,
                                               wait ? 1000000000ull : 0);
        if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) break;
        if (result == GL_WAIT_FAILED) {
            fail("the GPU fence could not be waited on");
            break;
        }
        if (!wait) return false;
    }
    for (const auto& work : recorded.afterFence) {
        if (wait) work->waitUntilDone();
        else if (!work->isDone()) return false;
        if (!work->error().empty()) fail(work->error());
    }
    recorded.afterFence.clear();
    glDeleteSync(recorded.fence);
    recorded.fence = nullptr;

    GLuint64 value = 0;
    glGetQueryObjectui64v(recorded.startQuery, GL_QUERY_RESULT, &value);
    gpuStart_ = value;
    glGetQueryObjectui64v(recorded.endQuery, GL_QUERY_RESULT, &value);
    gpuEnd_ = std::max<std::uint64_t>(value, gpuStart_);
    addProcessGPUTime(gpuEnd_ - gpuStart_);
    gl.giveQuery(recorded.startQuery);
    gl.giveQuery(recorded.endQuery);
    for (auto& timing : recorded.timings) {
        if (!timing.start) continue;
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(timing.start, GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(timing.end, GL_QUERY_RESULT, &end);
        end = std::max(end, start);
        timing.buffer->write(timing.first + 0, start);
        timing.buffer->write(timing.first + 1, start);
        timing.buffer->write(timing.first + 2, start);
        timing.buffer->write(timing.first + 3, end);
        gl.giveQuery(timing.start);
        gl.giveQuery(timing.end);
    }
    recorded.timings.clear();
    if (recorded.bytesBuffer) gl.giveStreamBuffer(recorded.bytesBuffer, recorded.bytesCapacity);
    recorded.bytesBuffer = 0;
    for (const auto& texture : recorded.reads) --texture->pendingReads_;
    recorded.reads.clear();
    recorded.commands.clear();  // releases what the passes used
    status_ = error_.empty() ? CommandBufferStatus::completed : CommandBufferStatus::error;

    if (!handlers_.empty()) {
        dispatchMain([self = shared_from_this(), handlers = std::move(handlers_)] {
            for (const auto& handler : handlers) handler(*self);
        });
        handlers_.clear();
    }
    finishedDevice_ = device_;
    device_.reset();  // the caller on the device's thread keeps the device alive until it returns
    return true;
}

void CommandBuffer::waitUntilCompleted() {
    if (status_ != CommandBufferStatus::committed) return;
    const std::shared_ptr<Device> device = device_;  // finishing drops the buffer's own reference
    Device::Impl& gl = device->impl();
    gl.makeCurrent();
    gl.finishSignalled(false, this);
}

}  // namespace zorvik::gpu
