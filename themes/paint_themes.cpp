// zv-paint-themes <folder>: paints the built-in themes into <folder>/<id>.zvdesktop. Every run
// writes the same bytes, so the packages need not be committed and their digests never drift.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "themes/seaside_daisies.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-paint-themes <folder>\n");
        return 1;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        zorvik::themes::ThemeWriter writer({{"schemaVersion", 2},
                                            {"product", "zorvik"},
                                            {"id", "living_seaside_daisies_v2"},
                                            {"focus", {{"u", 0.5}, {"v", 0.62}}},
                                            {"loopSeconds", 12},
                                            {"period", 24},
                                            {"assets", nlohmann::json::object()}});
        zorvik::themes::paintSeasideDaisies(writer, zorvik::themes::SeasideEffects{});
        writer.write(folder / "living_seaside_daisies_v2.zvdesktop");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zv-paint-themes: %s\n", e.what());
        return 1;
    }
}
