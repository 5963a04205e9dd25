#pragma once

// GPU memory the CPU writes directly (a persistent, coherent mapping), read by shaders as a
// uniform block or a storage buffer. Like shared storage: a write lands at once, so a buffer a
// committed command buffer still reads must not be rewritten before that buffer completes.
// A buffer made in memory (makeInMemory) has no device: the CPU backend's zones keep their
// constant records in one, which their passes read and no GPU ever does.

#include <cstddef>
#include <memory>
#include <vector>

namespace zorvik::gpu {

class Device;

class Buffer {
public:
    // A copy of the bytes (at least one byte long, zeroed, when there are none).
    static std::shared_ptr<Buffer> makeInMemory(const void* bytes, std::size_t length);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::size_t length() const { return length_; }
    void* contents() const { return contents_; }
    bool isInMemory() const { return device_ == nullptr; }

private:
    friend class Device;
    friend class CommandBuffer;
    friend class RenderCommandEncoder;
    Buffer(std::shared_ptr<Device> device, unsigned name, std::size_t length, void* contents);

    std::shared_ptr<Device> device_;
    unsigned name_;
    std::size_t length_;
    void* contents_;
    std::vector<unsigned char> memory_;  // a buffer in memory: its bytes
};

}  // namespace zorvik::gpu
