// The gallery model's two hot paths.
//
// 1. A download's progress report with 1,000 themes listed: the model's whole reaction (the
//    service's change, the displays' themes, the recomputed rows and their diff, the announcement)
//    against the floor of reading the catalog as items, catalogItems() alone. Goal <= 3x.
// 2. A 1920 x 1080 JPEG poster made at card size (320 x 180, corners cut) against decoding the
//    same file at full size. Goal <= 0.5x.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <memory>

#include "app/theme_source.h"
#include "app/wallpaper_controller.h"
#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "distribution/service/distribution_fixture.h"
#include "tests/app/private_settings.h"
#include "ui/gallery/gallery_model.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// A started service whose catalog has 1,000 themes, one of them being downloaded (its archive
// held at the fault server's gate), and a gallery model over it.
struct ListedThemes {
    test::TemporaryFolder home{"zorvik-gallery-bench", test::TemporaryFolder::memoryBase()};
    testing::FaultServer server;
    // Built from the fault server's root and origin, so it must stay declared after `server`:
    // members are initialised in declaration order.
    test::ServedCatalog served{server.root(), server.origin()};
    test::PrivateSettings settings;
    std::shared_ptr<ThemeDistribution> service;
    std::shared_ptr<WallpaperController> controller;
    std::unique_ptr<GalleryModel> model;
    std::vector<desktop::Screen> screens;
    // Bumped by each `changed` signal of the model; BM_ProgressReaction requires exactly one per
    // progress report.
    int announcements = 0;

    ListedThemes() {
        // Adopted first, so every later `runUntil` and `runPending` drains work queued on this
        // thread.
        MainQueue::shared().adoptCurrentThread();
        served.addTheme("downloading", 1, 0, "~gate=never/");
        // Together with "downloading" above, 999 more make the 1,000 themes the start waits for.
        for (int i = 0; i < 999; ++i) {
            const std::string id = "theme-" + std::to_string(i);
            nlohmann::json record = testing::themeJSON(id);
            record["titles"] = {{"en", "Quiet harbour " + std::to_string(i)}, {"de", "Stiller Hafen"}};
            // Each asset gets its own URL under the served origin, e.g. theme-3's poster at origin
            // + "themes/theme-3/poster".
            for (const char* asset : {"archive", "poster", "thumbnail"})
                record[asset]["url"] = served.origin() + "themes/" + id + "/" + asset;
            served.themes.push_back(record);
        }
        // Published only after all 1,000 records are added, so the service's first catalog read
        // already sees every theme.
        served.publish();
        ThemeDistribution::Environment environment;
        environment.distributionFolder = home.path() / "Distribution";
        environment.resources = home.path() / "resources";
        environment.properties = ApplicationProperties(served.properties());
        environment.session = testing::trustingTestCA();
        service = ThemeDistribution::make(environment);
        bool started = false;
        service->start([&] { started = true; });
        // If the catalog never reaches 1,000, the wait ends at its limit and BM_ProgressReaction
        // skips with an error instead of timing a partial list.
        MainQueue::shared().runUntil([&] { return started && service->catalog().size() == 1000; }, 60);
        service->install("downloading", false, [](const Outcome<fs::path>&) {});
        // Waits until the download is under way, so the reports in BM_ProgressReaction target a
        // live download.
        MainQueue::shared().runUntil([&] { return service->states().contains("downloading"); }, 10);

        desktop::Screen screen;
        screen.displayKey = screen.monitorName = screen.localizedName = "LEFT";
        screen.frame = {0, 0, 1920, 1080};
        screens = {screen, screen};
        screens[1].displayKey = screens[1].monitorName = screens[1].localizedName = "RIGHT";
        // The copy keeps 1920x1080; moving it to x = 1920 puts the two displays side by side
        // without overlap.
        screens[1].frame.x = 1920;
        DesktopEnvironment desktopEnvironment;
        // Captures `this`; the struct lives behind a unique_ptr, so its address stays fixed while
        // the controller and model hold this lambda.
        desktopEnvironment.screens = [this] { return screens; };
        controller = WallpaperController::make(std::make_shared<DistributionThemeSource>(service), nullptr,
                                               desktopEnvironment, settings.load());
        model = std::make_unique<GalleryModel>(GalleryServices{controller, service, [this] { return screens; }, {}});
        QObject::connect(model.get(), &GalleryModel::changed, [this] { ++announcements; });
    }
    ~ListedThemes() {
        // The held download is cancelled and the queue drained until no state remains, before the
        // members are destroyed in reverse order.
        service->cancelDownload("downloading");
        MainQueue::shared().runUntil([&] { return service->states().empty(); }, 10);
    }
};

// One server and service for the process, ended by main() so the server does not outlive it.
std::unique_ptr<ListedThemes> listedThemes;

ListedThemes& listed() {
    // Made lazily by the first benchmark that needs it, then shared by both, so the 1,000-theme
    // setup is never timed.
    if (!listedThemes) listedThemes = std::make_unique<ListedThemes>();
    return *listedThemes;
}

void BM_ProgressReaction(benchmark::State& state) {
    auto& themes = listed();
    if (themes.model->itemList()->rowCount() != 1000) {
        state.SkipWithError("the catalog did not load");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        const int before = themes.announcements;
        // Progress cycles 0.01, 0.02, … 0.99, then 0.0 at step 100, so no two consecutive reports
        // carry the same value.
        themes.service->reportProgress("downloading", (++step % 100) / 100.0);
        // The model's reaction is queued by the report; draining it here keeps the whole reaction
        // inside the timed iteration.
        MainQueue::shared().runPending();
        if (themes.announcements != before + 1) {
            state.SkipWithError("the report was not announced once");
            return;
        }
    }
}

void BM_CatalogItemsFloor(benchmark::State& state) {
    auto& themes = listed();
    for (auto _ : state) benchmark::DoNotOptimize(catalogItems(*themes.service));
}

// A 1920 x 1080 photo-like JPEG: smooth gradients with some detail, as posters are.
const QByteArray& posterBytes() {
    // Built once per process; red spans 0..254, green 0..254, and blue 40..229 from the XOR
    // pattern's 0..63 times 3 plus 40.
    static const QByteArray bytes = [] {
        QImage image(1920, 1080, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 255) / 1920, (y * 255) / 1080, ((x ^ y) & 63) * 3 + 40);
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 88);
        return out;
    }();
    return bytes;
}

const fs::path& posterFile() {
    // Static, so the folder and its file outlive every iteration of both poster benchmarks.
    static test::TemporaryFolder folder{"zorvik-poster-bench"};
    static const fs::path file = [] {
        const fs::path path = folder.path() / "poster.jpg";
        testing::writeBytes(path, Bytes(posterBytes().begin(), posterBytes().end()));
        return path;
    }();
    return file;
}

void BM_PosterAtCardSize(benchmark::State& state) {
    const fs::path& file = posterFile();
    // Loads the same file each iteration at card size, the numerator of the 0.5 goal.
    for (auto _ : state) benchmark::DoNotOptimize(ThumbnailStore::load(file, {320, 180}, 10));
}

void BM_PosterFullDecode(benchmark::State& state) {
    const fs::path& file = posterFile();
    for (auto _ : state) {
        // A new reader each iteration, so every pass decodes the whole file at full size.
        QImageReader reader(QString::fromStdString(file.string()));
        benchmark::DoNotOptimize(reader.read());
    }
}

BENCHMARK(BM_ProgressReaction)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_CatalogItemsFloor)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_PosterAtCardSize)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PosterFullDecode)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    // The application object must exist before any benchmark runs and stay alive until the shared
    // fixture is destroyed below.
    QCoreApplication application(argc, argv);
    const int status =
        runWithRatios(argc, argv,
                      {{"BM_ProgressReaction", "BM_CatalogItemsFloor", "progress reaction / catalogItems()", 3},
                       {"BM_PosterAtCardSize", "BM_PosterFullDecode", "card-size poster / full decode", 0.5}});
    // Destroys the shared fixture while the application still exists, instead of at static
    // destruction after main returns.
    zorvik::listedThemes.reset();
    return status;
}
