/*
 * Builds the GL backend's hosts on the shared GPU device: window hosts around a present target,
 * and offscreen hosts paired with a readback of their target texture. It also tells whether that
 * device rasterises in software.
 */
#include "platform/layers/gl/backend.h"

#include <cstdio>
#include <exception>

#include "base/display_text.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "platform/layers/gl/window_host.h"

namespace zorvik {

namespace {

// The host's target texture, read back through the device.
class GlTextureReadback : public FrameReadback {
public:
    explicit GlTextureReadback(std::shared_ptr<const GlWindowHost> host) : host_(std::move(host)) {}
    int width() const override { return texture().width(); }
    int height() const override { return texture().height(); }
    void getBytes(void* bytes, std::size_t bytesPerRow, const gpu::Region& region) const override {
        texture().getBytes(bytes, bytesPerRow, region);
    }

private:
    // The texture is looked up on each call, so reads follow whichever texture the host's renderer
    // targets at that moment.
    const gpu::Texture& texture() const { return *host_->renderer().target(); }
    std::shared_ptr<const GlWindowHost> host_;
};

}  // namespace

std::shared_ptr<FrameHost> GlBackend::makeWindowHost(std::unique_ptr<PresentTarget> target) const {
    return GlWindowHost::make(gpu::sharedDevice(), std::move(target));
}

OffscreenHost GlBackend::makeOffscreenHost(int width, int height) const {
    auto host = GlWindowHost::make(gpu::sharedDevice(), width, height);
    return {host, std::make_shared<GlTextureReadback>(host)};
}

bool GlBackend::toolkitDrawsInSoftware() const {
    // Any exception while reaching the device or its renderer name is reported, shortened for
    // display, and answered as drawing in software.
    try {
        return gpu::isSoftwareRasterizer(gpu::sharedDevice()->rendererName());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zorvik: windows draw in software: %s\n",
                     displayText(error.what(), kDisplayLineMaxCharacters).c_str());
        return true;
    }
}

}  // namespace zorvik
