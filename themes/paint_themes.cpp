// zv-paint-themes <resources-folder>: paints the built-in themes into
// <resources-folder>/Themes/<id>.zvdesktop, a gallery thumbnail of each into
// <resources-folder>/Gallery/thumbs/<id>.jpg (and the same picture as <resources-folder>/<id>.webp,
// the built-in theme record's resource image), and the built-in catalog that lists them into
// <resources-folder>/Gallery/catalog-fallback.json. Every run writes the same bytes, so nothing
// of it is committed and the catalog's sizes and digests always match what the build ships.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/sha256.h"
#include "themes/builtin_themes.h"

namespace {

using namespace zorvik::themes;

// The layer tree builds every effect module, so the themes use them.
constexpr ThemeEffects kEffects{.treeModules = true};

struct BuiltInTheme {
    const char* id;
    const char* title;
    const char* collection;
    const char* light;
    double loopSeconds;
    double period;
    double focusU, focusV;
    void (*paint)(ThemeWriter&, const ThemeEffects&);
};

constexpr BuiltInTheme kThemes[] = {
    {"living_seaside_daisies_v2", "Seaside Daisies", "Landscapes", "Day", 12, 48, 0.5, 0.62, paintSeasideDaisies},
    {"living_jungle_pond_v2", "Jungle Pond", "Animals", "Day", 12, 24, 0.5, 0.6, paintJunglePond},
    {"living_blossom_peek_v2", "Blossom Peek", "Animals", "Day", 12, 24, 0.5, 0.55, paintBlossomPeek},
    {"living_firefly_lake_v2", "Firefly Lake", "Landscapes", "Night", 12, 24, 0.5, 0.5, paintFireflyLake},
};

// Built-in themes are version 1 of themselves; a catalog that lists a higher version offers
// the update.
constexpr int kThemeVersion = 1;
constexpr int kThumbnailWidth = 640;
constexpr int kThumbnailHeight = 360;

struct PaintedTheme {
    zorvik::Bytes thumbnail;
    zorvik::Bytes archive;
    std::exception_ptr failure;
};

nlohmann::json asset(const std::string& url, const zorvik::Bytes& bytes) {
    return {{"url", url}, {"bytes", bytes.size()}, {"sha256", zorvik::sha256HexOf(bytes)}};
}

// The catalog entry of a painted theme. Its files are the application's own resources, so the
// addresses are relative to the resource folder; the archive's size and digest are those of
// the package as a catalog would serve it.
nlohmann::json catalogEntry(const BuiltInTheme& theme, const PaintedTheme& painted) {
    const std::string id = theme.id;
    const std::string thumbnail = "Gallery/thumbs/" + id + ".jpg";
    return {{"id", id},
            {"titles", {{"en", theme.title}}},
            {"collection", theme.collection},
            {"light", theme.light},
            {"version", kThemeVersion},
            {"archive", asset("Themes/" + id + ".zvstore", painted.archive)},
            {"minAppVersion", "0.1.0"},
            {"poster", asset(thumbnail, painted.thumbnail)},
            {"thumbnail", asset(thumbnail, painted.thumbnail)}};
}

void paintOne(const BuiltInTheme& theme, const std::filesystem::path& resources, PaintedTheme& out) {
    try {
        ThemeWriter writer({{"schemaVersion", 2},
                            {"product", "zorvik"},
                            {"id", theme.id},
                            {"focus", {{"u", theme.focusU}, {"v", theme.focusV}}},
                            {"loopSeconds", theme.loopSeconds},
                            {"period", theme.period},
                            {"assets", nlohmann::json::object()}});
        theme.paint(writer, kEffects);
        writer.write(resources / "Themes" / (std::string(theme.id) + ".zvdesktop"));
        out.thumbnail = writer.thumbnailJPEG(kThumbnailWidth, kThumbnailHeight);
        zorvik::writeFileAtomically(resources / "Gallery" / "thumbs" / (std::string(theme.id) + ".jpg"),
                                    out.thumbnail);
        zorvik::writeFileAtomically(resources / (std::string(theme.id) + ".webp"),
                                    writer.previewWebP(kThumbnailWidth, kThumbnailHeight));
        out.archive = writer.archive();
    } catch (...) {
        out.failure = std::current_exception();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-paint-themes <resources-folder>\n");
        return 1;
    }
    try {
        const std::filesystem::path resources = argv[1];
        std::filesystem::create_directories(resources / "Themes");
        std::filesystem::create_directories(resources / "Gallery" / "thumbs");
        // One thread per theme: each paints its own surfaces and writes its own files.
        std::vector<PaintedTheme> painted(std::size(kThemes));
        {
            std::vector<std::jthread> painters;
            for (std::size_t i = 0; i < std::size(kThemes); ++i)
                painters.emplace_back([&, i] { paintOne(kThemes[i], resources, painted[i]); });
        }
        nlohmann::json themes = nlohmann::json::array();
        for (std::size_t i = 0; i < std::size(kThemes); ++i) {
            if (painted[i].failure) std::rethrow_exception(painted[i].failure);
            themes.push_back(catalogEntry(kThemes[i], painted[i]));
        }
        const nlohmann::json catalog = {
            {"schemaVersion", 1}, {"version", 1}, {"publishedAt", "2026-12-01T00:00:00Z"}, {"themes", themes}};
        zorvik::writeFileAtomically(resources / "Gallery" / "catalog-fallback.json", catalog.dump(2) + "\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zv-paint-themes: %s\n", e.what());
        return 1;
    }
}
