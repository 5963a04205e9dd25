#include "platform/layers/cpu/backend.h"

#include <cstdint>
#include <cstring>

#include "platform/layers/cpu/memory_target.h"
#include "platform/layers/cpu/window_host.h"

namespace zorvik {

namespace {

// The memory target's pixels, held through its host.
class CpuMemoryReadback : public FrameReadback {
public:
    CpuMemoryReadback(std::shared_ptr<const CpuWindowHost> host, const CpuMemoryTarget& target)
        : host_(std::move(host)), target_(target) {}
    int width() const override { return target_.width(); }
    int height() const override { return target_.height(); }
    void getBytes(void* bytes, std::size_t bytesPerRow, const gpu::Region& region) const override {
        const auto sourceRow = static_cast<std::size_t>(target_.width()) * 4;
        for (int y = 0; y < region.height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(bytes) + static_cast<std::size_t>(y) * bytesPerRow,
                        target_.bytes() + static_cast<std::size_t>(region.y + y) * sourceRow +
                            static_cast<std::size_t>(region.x) * 4,
                        static_cast<std::size_t>(region.width) * 4);
    }

private:
    std::shared_ptr<const CpuWindowHost> host_;
    const CpuMemoryTarget& target_;
};

}  // namespace

std::shared_ptr<FrameHost> CpuBackend::makeWindowHost(std::unique_ptr<PresentTarget> target) const {
    return CpuWindowHost::make(std::move(target));
}

OffscreenHost CpuBackend::makeOffscreenHost(int width, int height) const {
    auto target = std::make_unique<CpuMemoryTarget>(width, height);
    const CpuMemoryTarget& pixels = *target;
    auto host = CpuWindowHost::make(std::move(target));
    return {host, std::make_shared<CpuMemoryReadback>(host, pixels)};
}

bool CpuBackend::canShowFramesOf(const FrameHost& follower, const FrameHost& leader) const {
    const auto* a = dynamic_cast<const CpuWindowHost*>(&follower);
    const auto* b = dynamic_cast<const CpuWindowHost*>(&leader);
    return a && b && a->width() == b->width() && a->height() == b->height();
}

void CpuBackend::showFramesOf(FrameHost& follower, FrameHost* leader) const {
    auto* host = dynamic_cast<CpuWindowHost*>(&follower);
    if (!host) return;
    auto* shown = dynamic_cast<CpuWindowHost*>(leader);
    host->follow(shown ? shown->shared_from_this() : nullptr);
}

bool CpuBackend::showsFramesOf(const FrameHost& follower, const FrameHost& leader) const {
    const auto* host = dynamic_cast<const CpuWindowHost*>(&follower);
    return host && host->leader().get() == &leader;
}

}  // namespace zorvik
