// A theme that is not on disk, applied from its card to one display of two: the real controller
// installs it through the distribution service from a TLS server, the card's controls show the
// wait and the download, and only the chosen display's desktop window changes.

#include "tests/ui/gallery_grid/grid_window_fixture.h"

#include "distribution/theme_distribution_installer.h"

#include <QImage>

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// The desktop windows' area of the grid desktop: LEFT and RIGHT side by side.
constexpr int kDisplayWidth = 640, kDisplayHeight = 800;

// The grid window over a catalog nginx serves, installs going through the service for real.
// "tide" comes from the rate-limited folder in over a second, slowly enough for its
// progress to be seen; "hold-a" and "hold-b" crawl for minutes, so while they run they take both
// of the downloader's slots and a new download waits.
class GridDownloadTest : public GridWindowTest {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        const std::size_t tide = served.addTheme("tide", 1, 1);
        served.themes[tide]["archive"] = waterArchive("slow", "tide", 180);
        for (const char* id : {"hold-a", "hold-b"}) {
            const std::size_t held = served.addTheme(id);
            served.themes[held]["archive"] = waterArchive("crawl", id, 64);
        }
        served.publish();
        GridWindowTest::SetUp();
        // What the application's loop does with exposures: an uncovered desktop window is drawn again.
        desktop().connection->onExpose = [this](unsigned long exposed) {
            for (const auto& shown : controller->windows())
                if (shown->window() == exposed) shown->compositor().invalidate();
        };
        bool started = false;
        service->start([&] { started = true; });
        ASSERT_TRUE(desktop().runUntil([&] { return started && service->catalogTheme("tide"); }, 30));
    }
    void TearDown() override {
        if (desktop().available()) desktop().connection->onExpose = nullptr;
        if (service)
            for (const char* id : {"hold-a", "hold-b", "tide"}) service->cancelDownload(id);
        GridWindowTest::TearDown();
    }
    std::shared_ptr<ThemeDistribution> makeGridService() override { return makeService(served.properties()); }
    std::shared_ptr<ThemeInstaller> gridInstaller() override {
        return std::make_shared<ThemeDistributionInstaller>(service);
    }

    // Serves a playable `id` from `folder` of the server, its water zone's flow field (side² × 8
    // bytes) setting how long the archive takes there; answers its asset record.
    nlohmann::json waterArchive(const std::string& folder, const std::string& id, int side) const {
        const std::string path = folder + "/themes/" + id + ".zvstore";
        const fs::path file = nginx.root() / path;
        fs::create_directories(file.parent_path());
        nlohmann::json asset = makeThemeArchive(file, id, 1, 0, 1, side).record["archive"];
        asset["url"] = nginx.origin() + path;
        return asset;
    }

    // What the two displays show, read from the screen.
    struct Halves {
        QImage left, right;
    };
    Halves screenHalves() const {
        Display* display = desktop().display();
        const auto pixels = windowPixels(display, DefaultRootWindow(display), 2 * kDisplayWidth, kDisplayHeight);
        Halves halves{QImage(kDisplayWidth, kDisplayHeight, QImage::Format_RGB32),
                      QImage(kDisplayWidth, kDisplayHeight, QImage::Format_RGB32)};
        if (pixels.empty()) return halves;
        for (int y = 0; y < kDisplayHeight; ++y)
            for (int x = 0; x < 2 * kDisplayWidth; ++x) {
                QImage& half = x < kDisplayWidth ? halves.left : halves.right;
                half.setPixel(x % kDisplayWidth, y, QRgb(pixels[std::size_t(y) * 2 * kDisplayWidth + std::size_t(x)]));
            }
        return halves;
    }
    // The share of pixels that differ by more than a little between two pictures of one display.
    static double changedShare(const QImage& before, const QImage& after) {
        int changed = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x) {
                const QColor a = before.pixelColor(x, y), b = after.pixelColor(x, y);
                changed += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24;
            }
        return double(changed) / (before.width() * before.height());
    }
    // The compact controls under a card: their text and whether a progress bar shows.
    std::string controlsText(const std::string& id) const {
        QQuickItem* controls = shown(QString::fromStdString("controls:" + id));
        QQuickItem* text = controls ? shownItem(controls, "rowText") : nullptr;
        if (!text && controls) text = shownItem(controls, "text");
        return text ? text->property("text").toString().toStdString() : "";
    }
    QQuickItem* progressBar(const std::string& id) const {
        QQuickItem* controls = shown(QString::fromStdString("controls:" + id));
        return controls ? shownItem(controls, "progress") : nullptr;
    }
    std::string themeOn(std::size_t display) const {
        const auto& views = controller->views();
        return display < views.size() && views[display] ? views[display]->themeID() : "";
    }

    testing::NginxServer nginx;
    ServedCatalog served{nginx.root(), nginx.origin()};
};

TEST_F(GridDownloadTest, ADoubleTappedDownloadWaitsShowsItsProgressAndThenPlaysOnTheChosenDisplayOnly) {
    controller->settings().setSameThemeOnAllDisplays(false);
    startPlaying();
    desktop().settle(0.5);
    const Halves before = screenHalves();

    open();
    ASSERT_EQ(model().displays().size(), 2u);
    const std::string right = model().displays()[1].id;
    model().setSelectedDisplay(right);
    for (const char* id : {"hold-a", "hold-b"}) service->install(id, false, [](Outcome<fs::path>) {});
    ASSERT_TRUE(desktop().runUntil([&] { return progressBar("hold-a") && progressBar("hold-b"); }, 20))
        << "both slots taken";

    doubleClick(card("tide"));
    ASSERT_TRUE(desktop().runUntil([&] { return controlsText("tide") == "Waiting…"; }, 10)) << controlsText("tide");
    settle(0.3);
    EXPECT_EQ(controlsText("tide"), "Waiting…") << "no slot, no start";
    EXPECT_EQ(progressBar("tide"), nullptr);

    service->cancelDownload("hold-a");
    std::string progressText;
    ASSERT_TRUE(desktop().runUntil(
        [&] {
            QQuickItem* bar = progressBar("tide");
            const double fraction = bar ? bar->property("value").toDouble() : 0;
            progressText = controlsText("tide");
            return fraction > 0 && fraction < 1;
        },
        20))
        << "the download's progress: " << progressText;
    ASSERT_FALSE(progressText.empty());
    EXPECT_EQ(progressText.back(), '%') << progressText;

    ASSERT_TRUE(desktop().runUntil([&] { return themeOn(1) == "tide" && controller->state() == "playing"; }, 30))
        << controller->state() << " " << controller->failure().value_or("");
    EXPECT_EQ(themeOn(0), "harbour");
    EXPECT_EQ(controller->settings().themeByDisplay(), (std::map<std::string, std::string>{{right, "tide"}}));
    EXPECT_EQ(controlsText("tide"), "") << "an installed theme's compact controls are empty";

    // The gallery out of the way, the desktop itself is what shows.
    shownWindow()->close();
    Halves after;
    desktop().runUntil(
        [&] {
            after = screenHalves();
            return changedShare(before.left, after.left) < 0.1 && changedShare(before.right, after.right) > 0.5;
        },
        10);
    EXPECT_LT(changedShare(before.left, after.left), 0.1) << "LEFT keeps its theme";
    EXPECT_GT(changedShare(before.right, after.right), 0.5) << "RIGHT shows the new one";
}

}  // namespace
}  // namespace zorvik::test
