/*
 * Places the artwork and lists the scene's modules for the renderer. The master's size comes from
 * its decoded image or, once that is released, from the manifest's declared asset size. Version-2
 * scenes frame the artwork by the package's focus and measure dp against its reference width.
 * Version-1 scenes use the phone reference, an aspect fit or an aspect fill of the desktop node.
 * artworkRect's result is the rect that pointsPerDp expects.
 */
#include "core/reference/scene_renderer.h"

#include "core/layertree/focus_geometry.h"
#include "core/layertree/module_keys.h"
#include "core/reference/scene_mesh.h"
#include "core/package/manifest_v2.h"

namespace zorvik {

SceneRenderer::SceneRenderer(std::shared_ptr<const LoadedScene> scene) : scene(std::move(scene)) {}

SceneRenderer::~SceneRenderer() = default;

Size SceneRenderer::masterSize() const {
    const SceneManifest& manifest = scene->manifest();
    if (const auto image = scene->images().find(manifest.background); image != scene->images().end())
        return {static_cast<double>(image->second->width()), static_cast<double>(image->second->height())};
    // Loading checked the decoded master against its declared size, so after the master is
    // released the declaration still places the artwork exactly where the pixels were.
    if (const auto asset = manifest.assets.find(manifest.background); asset != manifest.assets.end())
        return {static_cast<double>(asset->second.width), static_cast<double>(asset->second.height)};
    // Neither a decoded image nor a declared asset: an empty size, which the placements below
    // receive as it is.
    return {};
}

Rect SceneRenderer::artworkRect(double width, double height) const {
    const Size viewport{width, height};
    const Size master = masterSize();
    if (const ManifestV2* v2 = scene->v2()) return FocusGeometry::frame(master, viewport, v2->focus);
    const SceneNode& desktop = scene->manifest().desktop;
    // The phone reference needs a desktop node; without one the switch is passed over and fit or
    // fill decides.
    if (phoneReference && !desktop.isNull()) return LegacyPlacement::phoneReference(desktop, viewport);
    if (fitArtwork) return LegacyPlacement::aspectFit(master, viewport);
    // Fill is the default and takes its vertical focus from the desktop node.
    return LegacyPlacement::aspectFill(master, viewport, LegacyPlacement::focusV(desktop));
}

double SceneRenderer::pointsPerDp(double width, double height, const Rect& artwork) const {
    (void)height;
    // Version 2 scales dp to the drawn artwork, e.g. an artwork 1170 points wide over a reference
    // width of 390 gives 3 points per dp.
    if (const ManifestV2* v2 = scene->v2()) return artwork.width / v2->referenceWidth;
    const SceneNode& desktop = scene->manifest().desktop;
    // Without a desktop node the viewport width alone sets the version-1 scale.
    if (desktop.isNull()) return LegacyPlacement::phonePointsPerDp(width);
    return LegacyPlacement::desktopPointsPerDp(desktop, artwork.width);
}

std::vector<std::string> SceneRenderer::unsupportedModules() const {
    return unsupportedModuleKeys(scene->manifest().scene);
}

const std::set<std::string>& SceneRenderer::supportedModules() { return supportedModuleKeys(); }

}  // namespace zorvik
