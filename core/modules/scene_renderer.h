#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/geometry.h"
#include "core/package/loaded_scene.h"
#include "platform/graphics/image.h"

namespace zorvik {

class V2RainGlass;
class V2Swimmer;
class SceneMesh;
class SignatureEmitter;
struct SceneGradient;

// The CPU compositor's renderer over one scene. This file holds what every renderer shares with
// it: the initial state, where the artwork goes and how many points one dp is, and the
// module-key check the theme loader runs. The drawing passes belong to the compositor.
class SceneRenderer {
public:
    explicit SceneRenderer(std::shared_ptr<const LoadedScene> scene);

    std::shared_ptr<const LoadedScene> scene;
    double tau = 2 * std::numbers::pi;
    std::map<std::string, ImageRef> crops;
    std::map<std::string, std::shared_ptr<const SceneGradient>> gradients;
    std::map<std::string, ImageRef> glowTextures;
    std::int64_t glowTextureBytes = 0;
    bool cacheGlowTextures = true;
    std::map<std::string, std::vector<double>> randomSamples;
    std::shared_ptr<const std::vector<V2RainGlass>> rainModels;  // absent until first use
    std::map<std::string, std::map<int, ImageRef>> rainImages;
    std::shared_ptr<const std::vector<V2Swimmer>> swimmerModels;  // absent until first use
    std::map<int, std::pair<std::vector<ImageRef>, ImageRef>> swimmerImages;  // frames, optional fin
    std::shared_ptr<SceneMesh> mesh;
    std::exception_ptr renderingError;
    double density = 1;          // view points per dp, set by the drawing entry
    bool phoneReference = false;  // version-1 placement by the phone reference
    bool fitArtwork = false;      // version-1 placement by aspect fit instead of fill
    std::shared_ptr<SignatureEmitter> signatureEmitter;
    ImageRef flatBackground;

    // The artwork's rect in view points (origin top left) for a viewport of width × height.
    Rect artworkRect(double width, double height) const;
    // View points per dp for the artwork rect of artworkRect (the height is not used).
    double pointsPerDp(double width, double height, const Rect& artwork) const;

    // The scene's members that name modules this engine does not know, sorted.
    std::vector<std::string> unsupportedModules() const;
    static const std::set<std::string>& supportedModules();

private:
    Size masterSize() const;
};

}  // namespace zorvik
