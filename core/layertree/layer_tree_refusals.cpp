#include "core/layertree/layer_tree_refusals.h"

#include <cstdint>
#include <string>

#include "base/error.h"
#include "core/layertree/module_keys.h"
#include "core/layertree/v2_blink_timing.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_version1_ranges.h"
#include "core/package/loaded_scene.h"
#include "core/package/motion_error.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_particles.h"

namespace zorvik {

namespace {

const std::vector<SceneNode>& entries(const LayerTreeScene& s, const char* section) {
    return s.node.member(section).arrayValue();
}

void modules(const LayerTreeScene& s) {
    checkLayerTreeModules(s.node, s.isV2);
}

// A flipbook cut from one sprite sheet names no frame files; only flipbooks of files are drawn.
void spriteSheetFlipbooks(const LayerTreeScene& s) {
    for (const SceneNode& flipbook : entries(s, "flipbooks"))
        if (flipbook.member("files").arrayValue().empty())
            throw DomainError("Zorvik.V2", 1,
                              "Engine v2: sprite-sheet flipbooks are not supported. No effects were dropped.");
}

void version1Ranges(const LayerTreeScene& s) {
    if (!s.isV2) checkVersion1Ranges(s.node, s.scene.loopSeconds());
}

void unknownAtmosphereKinds(const LayerTreeScene& s) {
    for (const SceneNode& entry : entries(s, "atmosphere")) {
        const std::string& kind = entry.member("kind").stringValue();
        if (kind != "FIREFLY" && kind != "LEAF" && kind != "SMOKE" && !V2Particles::isParticleKind(kind))
            throw MotionError::unsupported();
    }
}

// Without a grid smoke falls to the keyframed particles, which refuse it as they refuse every
// kind they do not draw.
void smokeWithoutGrid(const LayerTreeScene& s) {
    if (s.sceneGrid) return;
    for (const SceneNode& entry : entries(s, "atmosphere"))
        if (entry.member("kind").stringValue() == "SMOKE") throw MotionError::unsupported();
}

// Falling leaves read their sheet and cells as only the version-2 reader checks them.
void version1Leaves(const LayerTreeScene& s) {
    if (s.isV2) return;
    for (const SceneNode& entry : entries(s, "atmosphere"))
        if (entry.member("kind").stringValue() == "LEAF") throw MotionError::invalid();
}

// The images a tree draws by name: a blink's closed-eye patch, a flipbook's frames, the sheet of
// a sprite that is placed and of a drifter. (The version-2 reader already holds its packages to
// this; a version-1 scene names them freely.)
void missingImages(const LayerTreeScene& s) {
    const auto require = [&](const SceneNode& name) {
        const auto found = s.scene.images().find(name.isString() ? name.stringValue() : std::string());
        if (found == s.scene.images().end() || !found->second) throw MotionError::invalid();
    };
    for (const SceneNode& blink : entries(s, "blinks")) require(blink.member("closedPatchRes"));
    for (const SceneNode& flipbook : entries(s, "flipbooks"))
        for (const SceneNode& file : flipbook.member("files").arrayValue()) require(file);
    for (const SceneNode& sprite : entries(s, "sprites"))
        if (!sprite.member("placements").arrayValue().empty()) require(sprite.member("sheet").member("res"));
    for (const SceneNode& drifter : entries(s, "drifters")) require(drifter.member("sheet").member("res"));
}

// A placed sprite is cut from its sheet; a cell that holds no pixel of it (of no size, or off the
// sheet) leaves nothing to draw. A drifter's empty cell only leaves its copies blank.
void emptySpriteCells(const LayerTreeScene& s) {
    for (const SceneNode& sprite : entries(s, "sprites")) {
        const SceneNode sheet = sprite.member("sheet");
        for (const SceneNode& placement : sprite.member("placements").arrayValue()) {
            const auto image = s.scene.images().find(sheet.member("res").stringValue());
            if (image == s.scene.images().end() || !image->second) continue;  // a missing image
            if (!V2Particles::cellImage(image->second, V2LayerTree::cellCrop(sheet, placement, *image->second)))
                throw MotionError::exportFailed();
        }
    }
}

// Without a grid the tree bakes keyframe tracks: a sprite's sway over its whole gust span at 120
// values a loop, a firefly's glow over its span at 12 a second, a blink's lids around its windows
// at 30 a second and the light over the loop at 5 a second. A track longer than one holds is
// refused.
void tracksTooLongToBake(const LayerTreeScene& s) {
    if (s.sceneGrid) return;
    const double loop = s.scene.loopSeconds();
    for (const SceneNode& sprite : entries(s, "sprites"))
        for (const SceneNode& placement : sprite.member("placements").arrayValue())
            if (placement.member("gust").isObject() && !V2LayerTree::spriteGustSteps(placement.member("gust")))
                throw MotionError::invalid();
    for (const SceneNode& entry : entries(s, "atmosphere"))
        if (entry.member("kind").stringValue() == "FIREFLY")
            V2LayerTree::keyframedFireflyTimes(entry, loop, s.scene.period());
    for (const SceneNode& blink : entries(s, "blinks"))
        if (V2BlinkTiming::of(blink, loop).trackTimeCount() > static_cast<std::int64_t>(V2LayerTree::maxTrackValues))
            throw MotionError::invalid();
    V2LayerTree::lightTrackTimes(s.node.member("light"), loop);
}

}  // namespace

const std::vector<LayerTreeRefusal>& layerTreeRefusals() {
    static const std::vector<LayerTreeRefusal> refusals{
        {"modules it does not build", &modules},
        {"sprite-sheet flipbooks (a flipbook without \"files\")", &spriteSheetFlipbooks},
        {"version-1 numbers outside the range a version-2 manifest allows them", &version1Ranges},
        {"atmosphere kinds no layer draws", &unknownAtmosphereKinds},
        {"smoke in a scene without a scene grid (every version-1 scene): the keyframed particles do not draw "
         "it",
         &smokeWithoutGrid},
        {"falling leaves (\"LEAF\") in a version-1 scene", &version1Leaves},
        {"image names the package does not hold (a blink's closed-eye patch, a flipbook's frames, the sheet "
         "of a placed sprite or of a drifter)",
         &missingImages},
        {"sprite cells that hold no pixel of their sheet", &emptySpriteCells},
        {"keyframe tracks longer than one holds (43,201 values), which a tree without a scene grid would bake: "
         "a sprite's gust span, a firefly's span, a blink's windows or the light's loop",
         &tracksTooLongToBake},
    };
    return refusals;
}

void checkLayerTreeAccepts(const LoadedScene& scene, bool sceneGrid, const LayerTreeRefusal** refused) {
    const LayerTreeScene s{scene, scene.manifest().scene, scene.v2() != nullptr, sceneGrid};
    for (const LayerTreeRefusal& refusal : layerTreeRefusals()) {
        if (refused) *refused = &refusal;
        refusal.check(s);
    }
    if (refused) *refused = nullptr;
}

void checkLayerTreeAccepts(const LoadedScene& scene, const LayerTreeRefusal** refused) {
    checkLayerTreeAccepts(scene, scene.v2() != nullptr, refused);
}

}  // namespace zorvik
