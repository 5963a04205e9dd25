#pragma once

// A gallery model over real services in a private home: a distribution service with its own
// resources and folders (the distribution tests' fixture), a playback controller with its own
// settings store, and screens the test sets. The test thread is the main queue's thread.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <memory>
#include <vector>

#include "app/theme_source.h"
#include "app/wallpaper_controller.h"
#include "distribution/service/distribution_fixture.h"
#include "tests/app/private_settings.h"
#include "ui/gallery/gallery_model.h"

namespace zorvik::test {

inline void ensureQtApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_gallery";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // kept for the life of the process
}

inline desktop::Screen galleryScreen(const std::string& key, Rect frame) {
    desktop::Screen screen;
    screen.monitorName = key;
    screen.displayKey = key;
    screen.localizedName = key + " Panel";
    screen.frame = frame;
    screen.pixelFrame = frame;
    return screen;
}

// A theme record of the fallback catalog with the given title, collection and light.
inline nlohmann::json galleryRecord(const std::string& id, const std::string& title,
                                    const std::string& collection = "Landscapes", const std::string& light = "Day") {
    nlohmann::json record = testing::themeJSON(id);
    record["titles"] = {{"en", title}};
    record["collection"] = collection;
    record["light"] = light;
    record["minAppVersion"] = "0.1";
    record.erase("resources");
    return record;
}

class GalleryFixture : public DistributionFixture {
protected:
    PrivateSettings settings;
    std::vector<desktop::Screen> screens = {galleryScreen("LEFT", {0, 0, 320, 360})};
    std::shared_ptr<ThemeDistribution> service;
    std::shared_ptr<WallpaperController> controller;
    std::unique_ptr<GalleryModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    int announcements = 0;

    void SetUp() override {
        ensureQtApplication();
        DistributionFixture::SetUp();
    }
    void TearDown() override {
        tester.reset();
        model.reset();
        controller.reset();
        service.reset();
        MainQueue::shared().runPending();
    }

    // The controller and the model over `distribution` (a new service of the fixture when none).
    void makeModel(std::shared_ptr<ThemeDistribution> distribution = nullptr) {
        service = distribution ? std::move(distribution) : makeService();
        DesktopEnvironment environment;
        environment.screens = [this] { return screens; };
        controller = WallpaperController::make(std::make_shared<DistributionThemeSource>(service), nullptr,
                                               environment, settings.load());
        makeModelOnly();
    }
    void makeModelOnly() {
        tester.reset();
        model = std::make_unique<GalleryModel>(GalleryServices{controller, service, [this] { return screens; }, {}});
        tester = std::make_unique<QAbstractItemModelTester>(model->itemList(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        QObject::connect(model.get(), &GalleryModel::changed, [this] { ++announcements; });
    }

    std::vector<std::string> rowIDs() const {
        std::vector<std::string> ids;
        auto* rows = model->itemList();
        for (int row = 0; row < rows->rowCount(); ++row)
            ids.push_back(rows->data(rows->index(row), GalleryItemList::IdRole).toString().toStdString());
        return ids;
    }
    static std::vector<std::string> idsOfItems(const std::vector<GalleryItem>& items) {
        std::vector<std::string> ids;
        for (const auto& item : items) ids.push_back(item.id);
        return ids;
    }
    static void drain() { MainQueue::shared().runPending(); }
};

}  // namespace zorvik::test
