#pragma once

// Themes for the desktop renderer's tests: a version-1 package written to disk with a painted
// master (and optionally a static backdrop beside it), loaded through DesktopTheme as the
// application loads one.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/layertree/desktop_theme.h"
#include "core/reference/desktop_renderer.h"
#include "platform/graphics/png_encode.h"
#include "helpers/package_builder.h"
#include "helpers/temporary_folder.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik::test {

struct ThemeOnDisk {
    PackageBuilder package;
    TemporaryFolder backdropFolder{"zorvik-backdrop"};
    std::shared_ptr<DesktopTheme> theme;
};

// Writes and loads a version-1 theme whose scene node is `scene` and whose master is `master`;
// a backdrop image, when given, becomes the theme's static backdrop.
inline std::unique_ptr<ThemeOnDisk> themeOnDisk(const nlohmann::json& scene, const ImageRef& master,
                                                const ImageRef& backdrop = nullptr) {
    auto made = std::make_unique<ThemeOnDisk>();
    made->package.manifest["scene"] = scene;
    made->package.addAsset("master.png", encodePNG(*master), master->width(), master->height());
    made->package.writeManifest();
    std::optional<std::filesystem::path> backdropPath;
    if (backdrop) {
        backdropPath = made->backdropFolder.path() / "backdrop.png";
        writeFileAtomically(*backdropPath, encodePNG(*backdrop));
    }
    made->theme = DesktopTheme::load(made->package.directory(), "test-theme", backdropPath);
    return made;
}

}  // namespace zorvik::test
