#include "platform/gpu/buffer.h"

#include "platform/gpu/device_impl.h"

namespace zorvik::gpu {

Buffer::Buffer(std::shared_ptr<Device> device, unsigned name, std::size_t length, void* contents)
    : device_(std::move(device)), name_(name), length_(length), contents_(contents) {}

Buffer::~Buffer() {
    device_->impl().destroyLater([name = name_] {
        glUnmapNamedBuffer(name);
        glDeleteBuffers(1, &name);
    });
}

}  // namespace zorvik::gpu
