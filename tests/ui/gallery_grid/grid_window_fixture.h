#pragma once

// The real gallery window on the grid tests' desktop (split into LEFT and RIGHT): a playing
// controller over a distribution service whose built-in catalog holds twelve themes with
// generated posters, theme installs that finish when the test says, and the user defaults in a
// folder of the test's own.

// Qt's headers (through the model and the window) before Xlib's (through the desktop).
#include "tests/ui/gallery/gallery_fixture.h"
#include "ui/gallery/gallery_window_controller.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include "tests/ui/gallery_grid/view_host.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/theme_links.h"
#include "tests/app/app_test_support.h"
#include "tests/app/held_installer.h"

namespace zorvik::test {

// A theme of the fixed catalog: id, title, collection, light, and a resource figure (CPU
// percent) or none.
struct GridTheme {
    const char* id;
    const char* title;
    const char* collection;
    const char* light;
    double cpu;  // negative: no reading
};

inline const std::vector<GridTheme>& gridThemes() {
    static const std::vector<GridTheme> themes = {
        {"harbour", "Harbour at Dusk", "Landscapes", "Twilight", 4.2},
        {"meadow", "Meadow Noon", "Landscapes", "Day", 2.5},
        {"owls", "Owls in the Pines", "Animals", "Night", 12.0},
        {"foxes", "Fox Den", "Animals", "Day", -1},
        {"cocoa", "Cocoa by the Window", "Cozy", "Twilight", 6.8},
        {"candle", "Candlelight", "Cozy", "Night", 3.1},
        {"chapel", "Hill Chapel", "Faith", "Day", 1.4},
        {"lanterns", "Lanterns", "Faith", "Night", -1},
        {"waves", "Waves", "Abstract", "Day", 22.5},
        {"prism", "Prism", "Abstract", "Twilight", 9.4},
        {"dunes", "Dunes", "Landscapes", "Day", 5.0},
        {"koi", "Koi Pond", "Animals", "Day", 14.0},
    };
    return themes;
}

// A poster of its own colour with a diagonal band, so crops and corners show.
inline void writeGridPoster(const std::filesystem::path& file, int index, QSize size = QSize(640, 360)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 31) % 360, 150, 200));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((index * 31 + 180) % 360, 120, 230));
    painter.drawPolygon(QPolygon({QPoint(0, size.height()), QPoint(size.width() / 3, size.height()),
                                  QPoint(size.width(), size.height() / 3), QPoint(size.width(), 0)}));
    painter.end();
    std::filesystem::create_directories(file.parent_path());
    image.save(QString::fromStdString(file.string()), "JPEG", 90);
}

class GridWindowTest : public DistributionFixture {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        DistributionFixture::SetUp();
        desktop().splitIntoTwoMonitors();
        std::vector<nlohmann::json> records;
        int index = 0;
        for (const GridTheme& theme : gridThemes()) {
            nlohmann::json record = galleryRecord(theme.id, theme.title, theme.collection, theme.light);
            if (theme.cpu >= 0)
                record["resources"] = {{"cpu", theme.cpu}, {"gpu", theme.cpu * 1.5}, {"memoryMB", 120 + 40 * index},
                                       {"seconds", 60},    {"megapixels", 8.3},     {"fps", 30},
                                       {"displays", 1}};
            records.push_back(record);
            writeGridPoster(resources / "Gallery" / "thumbs" / (std::string(theme.id) + ".jpg"), index++);
        }
        writeFallback(records);
        writeTestResources(resources, "harbour");  // a playable scene, built in
        // The controller reads the engine's own resources from here too.
        setenv("ZORVIK_RESOURCES", resources.c_str(), 1);
        service = makeGridService();
        defaults = std::make_unique<UserDefaults>(folder.path() / "zorvik" / "defaults.json");
        DesktopEnvironment environment =
            DesktopEnvironment::of(*desktop().connection, Backend::make(gpu::processRenderBackend()));
        controller = WallpaperController::make(
            std::make_shared<DistributionThemeSource>(service), &shell, environment,
            std::make_unique<LivingSettings>(*defaults, LoginItem(folder.path() / "autostart", "/usr/bin/zorvik")));
        WallpaperController::LinkServices links;
        links.installer = gridInstaller();
        links.updates = std::make_shared<UpdatesNotConfigured>();
        links.defaults = defaults.get();
        controller->connectLinks(links);
        window =
            std::make_shared<GalleryWindowController>(GalleryWindowController::Services{service, defaults.get(), {}});
        controller->setGalleryWindow(window);
    }
    void TearDown() override {
        // An open gallery's model holds the controller, which holds the gallery: the controller
        // lets go of it first, so neither outlives the user defaults this fixture frees (a late
        // move event or launch timer would write into them).
        if (controller) {
            controller->stop();
            controller->setGalleryWindow(nullptr);
        }
        window.reset();
        controller.reset();
        service.reset();
        if (desktop().available()) desktop().settle(0.05);
    }
    static QuickDesktop& desktop() { return gridDesktop(); }

    // The service over the built-in catalog and the held installer, unless a test serves its own.
    virtual std::shared_ptr<ThemeDistribution> makeGridService() { return makeService(); }
    virtual std::shared_ptr<ThemeInstaller> gridInstaller() { return installer; }

    // Plays "harbour" on both displays.
    void startPlaying() {
        controller->settings().setTheme("harbour");
        controller->setUp();
        ASSERT_TRUE(desktop().runUntil(
            [&] { return controller->state() == "playing" && controller->applied() == std::optional<std::string>("harbour"); },
            30))
            << controller->state() << " " << controller->failure().value_or("");
    }
    void open() {
        controller->openGallery();
        ASSERT_NE(window->window(), nullptr);
        ASSERT_NE(window->view(), nullptr) << "the view was built";
        ASSERT_TRUE(desktop().runUntil([&] { return window->window()->isExposed(); }, 10));
        settle();
    }
    // Serves the window until the model's announcements and the posters have arrived.
    void settle(double seconds = 0.3) const { desktop().settle(seconds); }
    GalleryModel& model() const { return *window->model(); }
    QQuickWindow* shownWindow() const { return window->window(); }

    QQuickItem* shown(const QString& name) const { return shownItem(window->view(), name); }
    QQuickItem* card(const std::string& id) const { return shown(QString::fromStdString("card:" + id)); }
    // A part of a card by object name.
    QQuickItem* partOf(const std::string& id, const char* name) const {
        QQuickItem* found = card(id);
        return found ? shownItem(found, name) : nullptr;
    }
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) const {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(shownWindow(), button, {}, centreOf(item));
    }
    void doubleClick(QQuickItem* item) const {
        ASSERT_NE(item, nullptr);
        QTest::mouseDClick(shownWindow(), Qt::LeftButton, {}, centreOf(item));
    }
    void hover(QPoint at) const {
        QTest::mouseMove(shownWindow(), at);
        settle(0.2);
    }
    QImage grab() const {
        settle(0.2);
        return shownWindow()->grabWindow();
    }

    TemporaryFolder folder{"zorvik-gallery-grid"};
    std::shared_ptr<ThemeDistribution> service;
    std::unique_ptr<UserDefaults> defaults;
    RecordingShell shell;
    std::shared_ptr<HeldInstaller> installer = std::make_shared<HeldInstaller>();
    std::shared_ptr<WallpaperController> controller;
    std::shared_ptr<GalleryWindowController> window;
};

}  // namespace zorvik::test
