#include "core/zones/v2_zone_texels.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/gpu/texture.h"

namespace zorvik::V2ZoneTexels {

namespace {

template <typename T>
std::shared_ptr<const Plane<T>> cachedPlane(const gpu::Texture& texture, void (*convert)(const std::vector<std::uint8_t>&, std::vector<T>&)) {
    static std::mutex mutex;
    static auto* planes = new std::map<std::uint64_t, std::weak_ptr<const Plane<T>>>;
    {
        std::lock_guard lock(mutex);
        if (auto found = (*planes)[texture.id()].lock()) return found;
    }
    auto plane = std::make_shared<Plane<T>>();
    plane->width = texture.width();
    plane->height = texture.height();
    convert(texture.readBytes(), plane->values);
    std::lock_guard lock(mutex);
    if (auto found = (*planes)[texture.id()].lock()) return found;
    (*planes)[texture.id()] = plane;
    return plane;
}

}  // namespace

std::shared_ptr<const Plane<std::uint32_t>> colors(const gpu::Texture& texture) {
    if (texture.pixelFormat() != gpu::PixelFormat::bgra8Unorm) return nullptr;
    return cachedPlane<std::uint32_t>(texture, [](const std::vector<std::uint8_t>& bytes, std::vector<std::uint32_t>& out) {
        out.resize(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
    });
}

std::shared_ptr<const Plane<float>> values(const gpu::Texture& texture) {
    if (texture.pixelFormat() == gpu::PixelFormat::r8Unorm)
        return cachedPlane<float>(texture, [](const std::vector<std::uint8_t>& bytes, std::vector<float>& out) {
            out.resize(bytes.size());
            for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<float>(bytes[i]) / 255.0f;
        });
    if (texture.pixelFormat() == gpu::PixelFormat::r32Float)
        return cachedPlane<float>(texture, [](const std::vector<std::uint8_t>& bytes, std::vector<float>& out) {
            out.resize(bytes.size() / 4);
            std::memcpy(out.data(), bytes.data(), out.size() * 4);
        });
    return nullptr;
}

}  // namespace zorvik::V2ZoneTexels
