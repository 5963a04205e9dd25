#include "platform/gpu/buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/gpu/device_impl.h"

namespace zorvik::gpu {

Buffer::Buffer(std::shared_ptr<Device> device, unsigned name, std::size_t length, void* contents)
    : device_(std::move(device)), name_(name), length_(length), contents_(contents) {}

std::shared_ptr<Buffer> Buffer::makeInMemory(const void* bytes, std::size_t length) {
    std::shared_ptr<Buffer> buffer(new Buffer(nullptr, 0, length, nullptr));
    buffer->memory_.assign(std::max<std::size_t>(length, 1), 0);
    if (length) std::memcpy(buffer->memory_.data(), bytes, length);
    buffer->contents_ = buffer->memory_.data();
    return buffer;
}

Buffer::~Buffer() {
    if (!device_) return;
    device_->impl().destroyLater([name = name_] {
        glUnmapNamedBuffer(name);
        glDeleteBuffers(1, &name);
    });
}

}  // namespace zorvik::gpu
