// zv-render <package-dir> <width>x<height> <scene-time> <out.png> [--variant NAME]: loads a theme
// package the way the application does, builds its layer tree for a display of that size in
// points (scale 1), renders the frame at that scene time headless and writes it as a PNG. Theme
// authors use it to check looks and loop closure (the frames at t and t + period should match).
// The variant is translated as the application translates its own ("full" and "no-rain" play
// on the 24 fps grid, "reference-c3" is the keyframed tree). Field zones render through a frame
// batch at that time before the tree is drawn; other GPU zones are refused. Exit status 0, or 1
// after printing the refusal's text.
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "core/base/dispatch.h"
#include "core/base/files.h"
#include "core/base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_zone_services.h"
#include "core/package/json/scene_node.h"
#include "core/package/loaded_scene.h"
#include "core/zones/v2_frame_batch.h"
#include "platform/gpu/device.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/layer_renderer.h"

namespace {

using namespace zorvik;

int usage() {
    std::fprintf(stderr, "usage: zv-render <package-dir> <width>x<height> <scene-time> <out.png> [--variant NAME]\n");
    return 2;
}

// Renders every zone of the tree at t and waits until each shows its frame.
void renderZones(const V2LayerTree& tree, double t) {
    if (tree.zones().empty()) return;
    MainQueue::shared().adoptCurrentThread();
    auto batch = V2FrameBatch::make();
    std::vector<V2FrameBatch::ZoneRender> renders;
    for (const V2ZoneRef& zone : tree.zones()) renders.emplace_back(zone, t);
    const auto published = [&] {
        for (const V2ZoneRef& zone : tree.zones())
            if (zone->publishedTime != t) return false;
        return true;
    };
    if (!batch->submit(renders, true, false, {}) || !MainQueue::shared().runUntil(published, 5))
        throw Error("zones did not render at " + std::to_string(t));
}

std::string treeVariant(const std::string& variant) {
    if (variant == "full" || variant == "no-rain") return "grid24";
    if (variant == "reference-c3") return "full";
    return variant;
}

// The identifier the package gives itself: the tool checks a package, not a catalog entry.
std::string packageId(const std::filesystem::path& directory) {
    const Bytes bytes = readFileCapped(directory / "manifest.json", kMaxManifestBytes + 1);
    return SceneNode::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .member("id")
        .stringValue();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) return usage();
    std::string variant = "full";
    if (argc == 7) {
        if (std::string(argv[5]) != "--variant") return usage();
        variant = argv[6];
    }
    int width = 0, height = 0;
    char tail = 0;
    if (std::sscanf(argv[2], "%dx%d%c", &width, &height, &tail) != 2 || width < 1 || height < 1 || width > 16384 ||
        height > 16384)
        return usage();
    char* end = nullptr;
    const double sceneTime = std::strtod(argv[3], &end);
    if (end == argv[3] || *end != '\0' || !std::isfinite(sceneTime)) return usage();

    try {
        const std::filesystem::path directory = argv[1];
        const auto theme = DesktopTheme::load(directory, packageId(directory));
        V2SceneResources resources;
        V2LayerTree::Arguments a;
        a.theme = theme;
        a.still = V2LayerTree::stillImage(*theme, false, width, height, 1);
        a.variant = treeVariant(variant);
        a.metalFireflyZones = variant == "metal-fireflies";
        a.rainEnabled = variant != "no-rain";
        a.resources = &resources;
        a.width = width;
        a.height = height;
        a.epoch = hostTime();
        a.services = V2ZoneServices::standard();
        const auto tree = V2LayerTree::make(a);
        tree->pause(sceneTime);
        renderZones(*tree, sceneTime);

        auto host = Layer::make();
        host->setAnchorPoint({0, 0});
        host->setBounds({0, 0, double(width), double(height)});
        host->setGeometryFlipped(true);
        host->addSublayer(tree->root());
        LayerRenderer renderer(gpu::sharedDevice(), width, height);
        renderer.render(*host, hostTime());
        writePNG(argv[4], *renderer.readImage());
        return 0;
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
}
