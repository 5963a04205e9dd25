#pragma once

// GPU memory the CPU writes directly (a persistent, coherent mapping), read by shaders as a
// uniform block or a storage buffer. Like shared storage: a write lands at once, so a buffer a
// committed command buffer still reads must not be rewritten before that buffer completes.

#include <cstddef>
#include <memory>

namespace zorvik::gpu {

class Device;

class Buffer {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::size_t length() const { return length_; }
    void* contents() const { return contents_; }

private:
    friend class Device;
    friend class CommandBuffer;
    friend class RenderCommandEncoder;
    Buffer(std::shared_ptr<Device> device, unsigned name, std::size_t length, void* contents);

    std::shared_ptr<Device> device_;
    unsigned name_;
    std::size_t length_;
    void* contents_;
};

}  // namespace zorvik::gpu
