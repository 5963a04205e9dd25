#pragma once

// Which of the two rendering backends this process runs, decided once:
//   gl  — a hardware GPU: the GL compositor and zone passes, EGL presents;
//   cpu — a software rasteriser (Mesa's llvmpipe, softpipe, swrast), where every GL pixel costs
//         tens of nanoseconds of CPU, or no EGL device at all: layers are composited with pixman
//         straight into the windows' shared-memory images.
// ZORVIK_RENDERER=gl|cpu overrides the choice either way (gl still needs a device). The choice
// itself is a pure function of the renderer string and the override so it can be tested as a
// table; processRenderBackend() feeds it the shared device and the environment, and asks the
// device nothing when the kernel lists no GPU to render on (render_nodes.h). The program's
// entry asks once and makes of it the one Backend object (platform/layers/backend.h) it hands to
// what builds windows, views, zones and previews; nothing below it asks again, so a test or a
// tool can run any of them on the backend it names.

#include <optional>
#include <string>

namespace zorvik::gpu {

enum class RenderBackend { gl, cpu };

struct RenderBackendChoice {
    RenderBackend backend = RenderBackend::cpu;
    // What the resource monitor, the metrics file and the diagnostics show: "CPU", or the GL
    // renderer's name.
    std::string label;
    // Why an override was not followed (an unknown value, gl without a device); empty otherwise.
    std::string warning;

    // Whether the process draws on a hardware GPU: GL on a device that is no software rasteriser.
    bool onHardwareGPU() const;
};

// Whether a GL renderer string names a software rasteriser.
bool isSoftwareRasterizer(const std::string& renderer);

// `glRenderer`: the EGL device's renderer string, none when no device could be made;
// `override`: the value of ZORVIK_RENDERER, none when unset.
RenderBackendChoice chooseRenderBackend(const std::optional<std::string>& glRenderer,
                                        const std::optional<std::string>& override);

// The process's choice, made on first call from the shared device (which must be configured for
// its display before) and ZORVIK_RENDERER; a warning goes to stderr once. Thread-safe.
const RenderBackendChoice& processRenderBackend();
// The process's choice if it has been made; what reports show ("" before that).
std::string renderBackendLabel();

}  // namespace zorvik::gpu
