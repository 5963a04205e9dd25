#pragma once

// Test themes for the library: real version-2 packages packed as archives, with the catalog
// record that announces them.

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/layertree/desktop_theme.h"
#include "core/layertree/layer_tree_refusals.h"
#include "distribution/catalog_records.h"
#include "distribution/file_digest.h"
#include "distribution/theme_library.h"
#include "helpers/archive_builder.h"
#include "helpers/package_builder_v2.h"

namespace zorvik::test {

// The application version the tests install with.
inline constexpr std::string_view kAppVersion = "99.0";

// The catalog record of an archive file: its true size and digest unless changed afterwards.
inline nlohmann::json catalogThemeJSON(const std::string& id, std::int64_t version, const std::filesystem::path& archive) {
    const nlohmann::json asset = {{"url", "https://themes.example.com/" + id + ".zvstore"},
                                  {"bytes", std::filesystem::file_size(archive)},
                                  {"sha256", sha256OfFile(archive)}};
    return {{"id", id},           {"titles", {{"en", "Test"}}}, {"collection", "test"}, {"light", "day"},
            {"version", version}, {"archive", asset},           {"minAppVersion", "1.0"}, {"poster", asset},
            {"thumbnail", asset}};
}

struct TestThemeArchive {
    std::filesystem::path file;
    nlohmann::json record;
    CatalogTheme theme() const { return CatalogTheme::fromJSON(record); }
};

// A valid package for `id` packed into `file`. Different variants give different archives (and
// digests); each water zone adds a flow field of flowSide² × 8 bytes (2 MiB by default), for
// large installs.
inline TestThemeArchive makeThemeArchive(const std::filesystem::path& file, const std::string& id, std::int64_t version,
                                         int variant = 0, int waterZones = 0, int flowSide = 512) {
    V2PackageBuilder package;
    package.document["id"] = id;
    package.setWebPMaster(16 + variant, 9);
    for (int i = 0; i < waterZones; ++i) {
        const auto flow = "flow" + std::to_string(i) + ".rg32float";
        package.addFlowField(flow, flowSide, flowSide);
        package.document["zones"].push_back(
            {{"id", "pond" + std::to_string(i)},
             {"mode", "water"},
             {"region", {{"left", 0.1}, {"top", 0.1}, {"right", 0.9}, {"bottom", 0.9}}},
             {"fps", 24},
             {"displacementPx", 2},
             {"bands", nlohmann::json::array()},
             {"ripples", nlohmann::json::array()},
             {"flow", {{"file", flow}}}});
    }
    package.write();
    ArchiveBuilder archive;
    archive.addFolder(package.directory());
    archive.write(file);
    return {file, catalogThemeJSON(id, version, file)};
}

// The validation the product uses: load the package as a theme and refuse what no layer tree
// would play.
inline ThemeLibrary::ValidatePackage loadAsTheme() {
    return [](const std::filesystem::path& package, const std::string& id) {
        checkLayerTreeAccepts(*DesktopTheme::load(package, id)->scene());
    };
}

}  // namespace zorvik::test
