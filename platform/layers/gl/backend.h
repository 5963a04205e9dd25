#pragma once

// The GL backend: windows composited by a GlWindowHost on the shared GPU device and presented
// through EGL, zones drawn through their GLSL passes. Each window composites its own frames.

#include "platform/layers/backend.h"

namespace zorvik {

class GlBackend : public Backend {
public:
    explicit GlBackend(gpu::RenderBackendChoice choice) : Backend(std::move(choice)) {}

    std::shared_ptr<FrameHost> makeWindowHost(std::unique_ptr<PresentTarget> target) const override;
    OffscreenHost makeOffscreenHost(int width, int height) const override;
    bool drawsInMemory() const override { return false; }
    // The toolkit's windows draw on the same device, in software only when it is a software
    // rasteriser (GL forced on llvmpipe) or cannot be made.
    bool toolkitDrawsInSoftware() const override;
};

}  // namespace zorvik
