#include "core/layertree/desktop_theme.h"

#include "base/files.h"
#include "core/layertree/module_keys.h"
#include "core/package/motion_error.h"
#include "platform/graphics/image_decoder.h"

namespace zorvik {

namespace {

// A backdrop is one still picture; anything larger than this is not one we can show.
constexpr std::size_t kMaxBackdropBytes = 100'000'000;

ImageRef decodeBackdrop(const std::filesystem::path& url) {
    try {
        const Bytes bytes = readFileCapped(url, kMaxBackdropBytes);
        return ImageSource::open(bytes).createImage();
    } catch (const Error&) {
        // Missing, unreadable, too large or not an image: all the same failure to the user.
        throw MotionError::exportFailed();
    }
}

}  // namespace

std::shared_ptr<DesktopTheme> DesktopTheme::load(const std::filesystem::path& packageURL, const std::string& id,
                                                 const std::optional<std::filesystem::path>& staticBackdropURL) {
    std::shared_ptr<LoadedScene> scene = LoadedScene::load(packageURL, id);
    ImageRef backdrop = staticBackdropURL ? decodeBackdrop(*staticBackdropURL) : nullptr;
    // The same key test the CPU compositor's renderer answers, run on the scene node directly.
    checkModuleKeys(scene->manifest().scene);
    return std::shared_ptr<DesktopTheme>(new DesktopTheme(std::move(scene), std::move(backdrop)));
}

const std::string& DesktopTheme::id() const { return scene_->manifest().id; }

bool DesktopTheme::isV2() const { return scene_->v2() != nullptr; }

bool DesktopTheme::hasWarps() const {
    const SceneNode warps = scene_->manifest().scene.member("warps");
    return warps.isArray() && !warps.arrayValue().empty();
}

bool DesktopTheme::hasLight() const {
    const SceneNode& scene = scene_->manifest().scene;
    return scene.isObject() && !scene.member("light").isNull();
}

void DesktopTheme::releaseMaster() { scene_->purgeBackgroundImage(); }

void DesktopTheme::releaseImages() { scene_->purgeImages(); }

}  // namespace zorvik
