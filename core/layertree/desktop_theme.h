#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/package/loaded_scene.h"
#include "platform/graphics/image.h"

namespace zorvik {

// The engine's handle on one loaded theme: the verified scene, an optional static backdrop, and
// the few questions and clean-ups the rest of the system needs. Loading is the single gate every
// package passes to enter the running system. Shared read-only by one apply's trees and
// renderers; only the two releases change it, called from one thread at a time.
class DesktopTheme {
public:
    // Loads and verifies the package (LoadedScene's errors pass through unchanged), decodes the
    // backdrop when one is given (MotionError export when it cannot be read or decoded), then
    // refuses a scene that names a module this engine does not know (MotionError unsupported).
    // Runs on the caller's thread; a failure leaves nothing behind.
    static std::shared_ptr<DesktopTheme> load(const std::filesystem::path& packageURL, const std::string& id,
                                              const std::optional<std::filesystem::path>& staticBackdropURL =
                                                  std::nullopt);

    const std::shared_ptr<LoadedScene>& scene() const { return scene_; }
    const ImageRef& staticBackdrop() const { return staticBackdrop_; }
    bool hasStaticBackdrop() const { return staticBackdrop_ != nullptr; }

    // These read the manifest only, so they answer the same after both releases.
    const std::string& id() const;
    bool isV2() const;
    // The scene's "warps" is an array with at least one element.
    bool hasWarps() const;
    // The scene has a "light" member that is not null (false and {} count as light).
    bool hasLight() const;

    // Drops the decoded master once the stills that need it exist.
    void releaseMaster();
    // Drops every decoded image once the trees hold what they draw.
    void releaseImages();

private:
    DesktopTheme(std::shared_ptr<LoadedScene> scene, ImageRef backdrop)
        : scene_(std::move(scene)), staticBackdrop_(std::move(backdrop)) {}

    std::shared_ptr<LoadedScene> scene_;
    ImageRef staticBackdrop_;
};

}  // namespace zorvik
