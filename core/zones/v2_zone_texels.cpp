/*
 * Gives the CPU a zone texture's texels as a Plane of 32-bit words or floats, shared by everyone
 * asking for the same texture id while any of them still holds it. colors and values check the
 * pixel format and pick a converter. cachedPlane then either views the texture's own memory,
 * keeping the texture alive through the plane, or reads the bytes back into the plane's own
 * vector. The cache keeps only weak references, so a plane dies with its last caller's shared_ptr.
 */
#include "core/zones/v2_zone_texels.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/gpu/texture.h"

namespace zorvik::V2ZoneTexels {

namespace {

// The plane of the texture: its own texels when it lies in memory in the plane's layout
// (`sameLayout`), else `convert` of the bytes read back.
template <typename T>
std::shared_ptr<const Plane<T>> cachedPlane(const std::shared_ptr<const gpu::Texture>& texture, bool sameLayout,
                                            void (*convert)(const std::vector<std::uint8_t>&, std::vector<T>&)) {
    static std::mutex mutex;
    // One mutex and one map per T; the map is allocated once and never deleted, so no static
    // destructor ever runs on it.
    static auto* planes = new std::map<std::uint64_t, std::weak_ptr<const Plane<T>>>;
    {
        std::lock_guard lock(mutex);
        // operator[] inserts an empty weak_ptr for an unseen id, whose lock() is null, so the
        // plane gets built.
        if (auto found = (*planes)[texture->id()].lock()) return found;
    }
    // Built outside the lock so a slow read-back does not hold up other textures; two threads may
    // build the same plane here.
    auto plane = std::make_shared<Plane<T>>();
    plane->width = texture->width();
    plane->height = texture->height();
    plane->stride = plane->width;
    const std::span<const std::uint8_t> lying = texture->memoryBytes();
    const std::size_t rowBytes = texture->memoryBytesPerRow();
    // Reading the memory as T needs whole T per row and T-aligned data; empty memory falls back to
    // reading back.
    if (sameLayout && !lying.empty() && rowBytes % sizeof(T) == 0 &&
        reinterpret_cast<std::uintptr_t>(lying.data()) % alignof(T) == 0) {
        // The texels as they lie, read as T (allocations and the rows of a view are aligned for it).
        plane->texture = texture;
        plane->values = {reinterpret_cast<const T*>(lying.data()), lying.size() / sizeof(T)};
        // A 4096-byte row of uint32 texels gives stride 1024, even for a width of 800.
        plane->stride = static_cast<std::ptrdiff_t>(rowBytes / sizeof(T));
    } else {
        convert(texture->readBytes(), plane->converted);
        plane->values = plane->converted;
    }
    std::lock_guard lock(mutex);
    // A plane stored by another thread meanwhile wins, keeping one plane per texture id.
    if (auto found = (*planes)[texture->id()].lock()) return found;
    // Dropping dead entries on each insert keeps the map from growing with every texture ever
    // seen.
    std::erase_if(*planes, [](const auto& entry) { return entry.second.expired(); });
    (*planes)[texture->id()] = plane;
    return plane;
}

void copyWords(const std::vector<std::uint8_t>& bytes, std::vector<std::uint32_t>& out) {
    // Trailing bytes short of a word are dropped: 10 bytes give 2 words.
    out.resize(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
}

void copyFloats(const std::vector<std::uint8_t>& bytes, std::vector<float>& out) {
    out.resize(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
}

void unitFloats(const std::vector<std::uint8_t>& bytes, std::vector<float>& out) {
    out.resize(bytes.size());
    // 255 gives 1.0, and 128 about 0.502.
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<float>(bytes[i]) / 255.0f;
}

}  // namespace

std::shared_ptr<const Plane<std::uint32_t>> colors(const std::shared_ptr<const gpu::Texture>& texture) {
    if (!texture || texture->pixelFormat() != gpu::PixelFormat::bgra8Unorm) return nullptr;
    return cachedPlane<std::uint32_t>(texture, true, copyWords);
}

std::shared_ptr<const Plane<float>> values(const std::shared_ptr<const gpu::Texture>& texture) {
    if (!texture) return nullptr;
    // R8 can never be viewed in place, since each byte widens to a float.
    if (texture->pixelFormat() == gpu::PixelFormat::r8Unorm) return cachedPlane<float>(texture, false, unitFloats);
    if (texture->pixelFormat() == gpu::PixelFormat::r32Float) return cachedPlane<float>(texture, true, copyFloats);
    return nullptr;
}

}  // namespace zorvik::V2ZoneTexels
