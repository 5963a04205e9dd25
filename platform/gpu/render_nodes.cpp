#include "platform/gpu/render_nodes.h"

#include <unistd.h>

#include <array>
#include <string>
#include <system_error>

namespace zorvik::gpu {

namespace {

namespace fs = std::filesystem;

// Kernel drivers that make render nodes without any hardware behind them.
bool isVirtualDriver(const std::string& name) {
    constexpr std::array<const char*, 2> virtualDrivers = {"vgem", "vkms"};
    for (const char* known : virtualDrivers)
        if (name == known) return true;
    return false;
}

// The name of a symbolic link's target, or "" when it is not a readable link.
std::string linkTargetName(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

// Whether the render node `node` (a /sys/class/drm entry) belongs to a device that can render:
// its driver's name, or the device's own where no driver is bound (vgem registers a bare device).
bool rendersOnHardware(const fs::path& node) {
    std::string driver = linkTargetName(node / "device" / "driver");
    if (driver.empty()) driver = linkTargetName(node / "device");
    return !isVirtualDriver(driver);
}

}  // namespace

GPUPresence gpuPresence(const fs::path& sys, const fs::path& dev) {
    std::error_code error;
    if (!fs::is_directory(sys / "class", error)) return GPUPresence::unknown;
    if (fs::exists(sys / "module" / "nvidia", error)) return GPUPresence::possible;
    for (fs::directory_iterator entry(sys / "class" / "drm", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind("renderD", 0) != 0) continue;
        const fs::path deviceFile = dev / "dri" / name;
        if (::access(deviceFile.c_str(), R_OK | W_OK) != 0) continue;
        if (rendersOnHardware(entry->path())) return GPUPresence::possible;
    }
    // Without a drm class the kernel has no DRM device at all (or none this namespace may see).
    return GPUPresence::absent;
}

GPUPresence machineGPUPresence() { return gpuPresence("/sys", "/dev"); }

}  // namespace zorvik::gpu
