// zv-paint-themes <folder> <previews-folder>: paints the built-in themes into <folder>/<id>.zvdesktop
// and a preview of each into <previews-folder>/<id>.webp. Every run writes the same bytes, so
// the packages need not be committed and their digests never drift.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "themes/builtin_themes.h"

namespace {

using namespace zorvik::themes;

// The layer tree builds every effect module, so the themes use them.
constexpr ThemeEffects kEffects{.treeModules = true};

struct BuiltInTheme {
    const char* id;
    double loopSeconds;
    double period;
    double focusU, focusV;
    void (*paint)(ThemeWriter&, const ThemeEffects&);
};

constexpr BuiltInTheme kThemes[] = {
    {"living_seaside_daisies_v2", 12, 48, 0.5, 0.62, paintSeasideDaisies},
    {"living_jungle_pond_v2", 12, 24, 0.5, 0.6, paintJunglePond},
    {"living_blossom_peek_v2", 12, 24, 0.5, 0.55, paintBlossomPeek},
    {"living_firefly_lake_v2", 12, 24, 0.5, 0.5, paintFireflyLake},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zv-paint-themes <folder> <previews-folder>\n");
        return 1;
    }
    try {
        const std::filesystem::path folder = argv[1];
        const std::filesystem::path previews = argv[2];
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(previews);
        for (const BuiltInTheme& theme : kThemes) {
            ThemeWriter writer({{"schemaVersion", 2},
                                {"product", "zorvik"},
                                {"id", theme.id},
                                {"focus", {{"u", theme.focusU}, {"v", theme.focusV}}},
                                {"loopSeconds", theme.loopSeconds},
                                {"period", theme.period},
                                {"assets", nlohmann::json::object()}});
            theme.paint(writer, kEffects);
            writer.write(folder / (std::string(theme.id) + ".zvdesktop"));
            writer.writePreview(previews / (std::string(theme.id) + ".webp"), 640, 360);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zv-paint-themes: %s\n", e.what());
        return 1;
    }
}
