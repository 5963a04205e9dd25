#pragma once

// The CPU backend: windows composited with pixman by a CpuWindowHost straight into their
// buffers in memory, zones drawn through their CPU passes, no GL context for any of it. Hosts of
// one size showing one picture share its composition (CpuWindowHost::follow).

#include "platform/layers/backend.h"

namespace zorvik {

class CpuBackend : public Backend {
public:
    explicit CpuBackend(gpu::RenderBackendChoice choice) : Backend(std::move(choice)) {}

    std::shared_ptr<FrameHost> makeWindowHost(std::unique_ptr<PresentTarget> target) const override;
    OffscreenHost makeOffscreenHost(int width, int height) const override;
    bool drawsInMemory() const override { return true; }
    // Everything draws on the CPU: so do the toolkit's windows, without a GL device opened to ask.
    bool toolkitDrawsInSoftware() const override { return true; }
    bool canShowFramesOf(const FrameHost& follower, const FrameHost& leader) const override;
    void showFramesOf(FrameHost& follower, FrameHost* leader) const override;
    bool showsFramesOf(const FrameHost& follower, const FrameHost& leader) const override;
};

}  // namespace zorvik
