#include "platform/gpu/render_backend.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/render_nodes.h"

namespace zorvik::gpu {

bool isSoftwareRasterizer(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (renderer.find(name) != std::string::npos) return true;
    return false;
}

bool RenderBackendChoice::onHardwareGPU() const {
    return backend == RenderBackend::gl && !isSoftwareRasterizer(label);
}

RenderBackendChoice chooseRenderBackend(const std::optional<std::string>& glRenderer,
                                        const std::optional<std::string>& override) {
    const RenderBackendChoice cpu{RenderBackend::cpu, "CPU", {}};
    RenderBackendChoice automatic = cpu;
    if (glRenderer && !isSoftwareRasterizer(*glRenderer)) automatic = {RenderBackend::gl, *glRenderer, {}};
    if (!override || override->empty()) return automatic;
    if (*override == "cpu") return cpu;
    if (*override == "gl") {
        if (glRenderer) return {RenderBackend::gl, *glRenderer, {}};
        RenderBackendChoice noDevice = cpu;
        noDevice.warning = "ZORVIK_RENDERER=gl, but no GL device can be made: rendering on the CPU";
        return noDevice;
    }
    automatic.warning = "ZORVIK_RENDERER=" + *override + " is neither gl nor cpu: rendering with " + automatic.label;
    return automatic;
}

namespace {
std::mutex choiceMutex;
std::optional<RenderBackendChoice> processChoice;
}  // namespace

const RenderBackendChoice& processRenderBackend() {
    std::lock_guard lock(choiceMutex);
    if (processChoice) return *processChoice;
    std::optional<std::string> override;
    if (const char* value = std::getenv("ZORVIK_RENDERER")) override = value;
    std::optional<std::string> renderer;
    // With the CPU asked for, the device is not even opened for the question. Unless GL is
    // asked for, nor is it when the kernel lists no GPU a driver could render on (EGL is not
    // even initialised then: that alone maps the software driver and LLVM for good), or when
    // EGL says without a context that its device is a software rasteriser. No renderer then:
    // the choice is the CPU's, as without a device. The CPU backend makes a GL context only
    // when something needs GL.
    if (override != "cpu") {
        if (override == "gl" ||
            (machineGPUPresence() != GPUPresence::absent && sharedDeviceIsSoftware() != true)) {
            try {
                renderer = sharedDevice()->rendererName();
            } catch (const GpuError&) {
            }
        }
    }
    processChoice = chooseRenderBackend(renderer, override);
    if (!processChoice->warning.empty()) std::fprintf(stderr, "zorvik: %s\n", processChoice->warning.c_str());
    return *processChoice;
}

std::string renderBackendLabel() {
    std::lock_guard lock(choiceMutex);
    return processChoice ? processChoice->label : std::string();
}

}  // namespace zorvik::gpu
