// Whether a GPU could render, read from fake sysfs and /dev trees laid out as the kernel lays
// them out: /sys/class/drm/renderD* -> the device, whose "driver" link names its kernel driver.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "helpers/temporary_folder.h"
#include "platform/gpu/render_nodes.h"

namespace zorvik::gpu {
namespace {

namespace fs = std::filesystem;

struct Node {
    std::string name;                   // "renderD128", "card0"
    std::string device;                 // the device's folder name under /sys/devices
    std::optional<std::string> driver;  // the bound kernel driver; none for a bare device
    bool deviceFile = true;             // /dev/dri/<name> exists here
};

struct Tree {
    bool sysfs = true;    // /sys/class exists
    bool drmClass = true; // /sys/class/drm exists
    bool nvidiaModule = false;
    std::vector<Node> nodes;
};

void lay(const fs::path& root, const Tree& tree) {
    const fs::path sys = root / "sys", dev = root / "dev";
    fs::create_directories(dev / "dri");
    if (!tree.sysfs) return;
    fs::create_directories(sys / "class" / "input");
    if (tree.nvidiaModule) fs::create_directories(sys / "module" / "nvidia");
    if (!tree.drmClass) return;
    fs::create_directories(sys / "class" / "drm");
    for (const Node& node : tree.nodes) {
        const fs::path device = sys / "devices" / node.device;
        fs::create_directories(device / "drm" / node.name);
        if (node.driver && !fs::is_symlink(device / "driver"))
            fs::create_directory_symlink("../../bus/pci/drivers/" + *node.driver, device / "driver");
        fs::create_directory_symlink(device / "drm" / node.name, sys / "class" / "drm" / node.name);
        if (!fs::is_symlink(device / "drm" / node.name / "device"))
            fs::create_directory_symlink(device, device / "drm" / node.name / "device");
        if (node.deviceFile) std::ofstream(dev / "dri" / node.name).put('\0');
    }
}

TEST(RenderNodes, PresenceTable) {
    struct Case {
        const char* name;
        Tree tree;
        GPUPresence expected;
    };
    const Node intel{"renderD128", "pci0000:00/0000:00:02.0", "i915"};
    const Node intelCard{"card0", "pci0000:00/0000:00:02.0", "i915"};
    const Node simpleCard{"card0", "platform/simple-framebuffer.0", "simple-framebuffer"};
    const Node vgem{"renderD128", "platform/vgem", std::nullopt};
    const Node vkms{"renderD129", "platform/vkms", "vkms"};
    const Node amdOnHost{"renderD128", "pci0000:00/0000:03:00.0", "amdgpu", false};
    const Node nouveau{"renderD129", "pci0000:00/0000:01:00.0", "nouveau"};
    const Node unbound{"renderD128", "pci0000:00/0000:04:00.0", std::nullopt};
    const Case cases[] = {
        {"no sysfs to ask", {.sysfs = false, .nodes = {}}, GPUPresence::unknown},
        {"no DRM device at all", {.drmClass = false, .nodes = {}}, GPUPresence::absent},
        {"a display without a render node", {.nodes = {simpleCard}}, GPUPresence::absent},
        {"a hardware render node", {.nodes = {intelCard, intel}}, GPUPresence::possible},
        {"vgem's bare device", {.nodes = {vgem}}, GPUPresence::absent},
        {"virtual drivers only", {.nodes = {vgem, vkms}}, GPUPresence::absent},
        {"a GPU beside vgem", {.nodes = {vgem, nouveau}}, GPUPresence::possible},
        {"the host's GPU, no device file here", {.nodes = {amdOnHost}}, GPUPresence::absent},
        {"an unbound render node counts", {.nodes = {unbound}}, GPUPresence::possible},
        {"NVIDIA's driver without DRM", {.drmClass = false, .nvidiaModule = true, .nodes = {}}, GPUPresence::possible},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder root("zorvik-render-nodes");
        lay(root.path(), c.tree);
        EXPECT_EQ(gpuPresence(root / "sys", root / "dev"), c.expected);
    }
}

}  // namespace
}  // namespace zorvik::gpu
