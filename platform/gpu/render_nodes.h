#pragma once

// Whether this machine has a GPU that could render, learnt from what the kernel lists, without
// loading any GL driver. Initialising EGL only to learn that its device is a software rasteriser
// maps Mesa's driver and LLVM (about 50 MiB) for the rest of the process, though the CPU backend
// never draws with them; the kernel already knows whether any rendering device is there.
//
// Every GPU a userspace driver renders on is a DRM render node (/sys/class/drm/renderD*, opened
// as /dev/dri/renderD*) bound to a kernel driver, except the NVIDIA proprietary driver, which can
// run without its DRM module. A node bound to a virtual driver (vgem, vkms) renders nothing; a
// node whose device file is missing here (a container that sees the host's sysfs) or that this
// user may not open, Mesa cannot use either.

#include <filesystem>

namespace zorvik::gpu {

enum class GPUPresence {
    absent,   // no render node a driver could use: GL would be a software rasteriser
    possible, // a render node of a real driver (Mesa may still fall back to software)
    unknown,  // sysfs is not there to ask
};

// What the sysfs tree under `sys` and the device files under `dev` say.
GPUPresence gpuPresence(const std::filesystem::path& sys, const std::filesystem::path& dev);
// The same for this machine ("/sys", "/dev").
GPUPresence machineGPUPresence();

}  // namespace zorvik::gpu
