#pragma once

// A distribution service in a private home: its own resource folder (fallback catalog, built-in
// packages, thumbnails), its own Application Support folder and properties, a recording activity
// sink, a clock the test moves, and a counter of "Zorvik.catalogChanged". The test thread is the
// main queue's thread; waits drain it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/base64.h"
#include "core/base/dispatch.h"
#include "core/base/notification_center.h"
#include "distribution/catalog_fixture.h"
#include "distribution/downloads/download_harness.h"
#include "distribution/library/library_fixture.h"
#include "distribution/theme_distribution.h"
#include "support/package_builder_v2.h"
#include "support/temporary_folder.h"

namespace zorvik::test {

namespace fs = std::filesystem;

// Records what the service reports to the support services.
struct RecordingSink : DistributionActivitySink {
    std::vector<UsageEvent> events;
    std::vector<std::string> breadcrumbs;  // "category/message[/theme]"
    void recordActivity(std::optional<UsageEvent> event) override {
        if (event) events.push_back(*event);
    }
    void breadcrumb(const std::string& category, const std::string& message,
                    const std::optional<std::string>& themeID) override {
        breadcrumbs.push_back(category + "/" + message + (themeID ? "/" + *themeID : ""));
    }
    std::size_t count(UsageEvent event) const { return std::count(events.begin(), events.end(), event); }
};

// Drains the main queue until `done` holds; fails the test after a minute.
inline void runMainUntil(const std::function<bool()>& done, const char* what = "the awaited event") {
    if (!MainQueue::shared().runUntil(done, 60)) ADD_FAILURE() << "timed out waiting for " << what;
}

// Calls `operation` with a `done` callback and waits for it.
inline void await(const std::function<void(std::function<void()>)>& operation) {
    bool finished = false;
    operation([&finished] { finished = true; });
    runMainUntil([&] { return finished; });
}

class DistributionFixture : public ::testing::Test {
protected:
    TemporaryFolder home{"zorvik-distribution", TemporaryFolder::memoryBase()};
    fs::path resources = home.path() / "resources";
    fs::path distributionFolder = home.path() / "data" / "ZorvikMac" / "Distribution";
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    double clock = 1000;
    int notifications = 0;
    NotificationCenter::Token counter;

    void SetUp() override {
        MainQueue::shared().adoptCurrentThread();
        fs::create_directories(resources / "Gallery");
        fs::create_directories(resources / "Themes");
        counter = NotificationCenter::defaultCenter().addObserver(ThemeDistribution::catalogChangedNotification,
                                                                  [this](const Notification&) { ++notifications; });
    }

    // A plain (unsigned) catalog of these theme records as the built-in fallback.
    void writeFallback(const std::vector<nlohmann::json>& themes) {
        const nlohmann::json catalog = {
            {"schemaVersion", 1}, {"version", 1}, {"publishedAt", "2026-01-01T00:00:00Z"}, {"themes", themes}};
        testing::writeBytes(resources / "Gallery" / "catalog-fallback.json", testing::bytesOf(catalog.dump()));
    }

    // A valid package for `id` as the built-in "Themes/<id>.zvdesktop".
    fs::path addBuiltInPackage(const std::string& id) {
        V2PackageBuilder package;
        package.document["id"] = id;
        package.setWebPMaster(16, 9);
        package.write();
        const fs::path target = resources / "Themes" / (id + ".zvdesktop");
        fs::copy(package.directory(), target, fs::copy_options::recursive);
        return target;
    }

    ThemeDistribution::Environment environment(nlohmann::json properties = nlohmann::json::object()) {
        ThemeDistribution::Environment environment;
        environment.distributionFolder = distributionFolder;
        environment.resources = resources;
        environment.properties = ApplicationProperties(std::move(properties));
        environment.session = testing::trustingTestCA();
        environment.activity = sink;
        environment.clock = [this] { return clock; };
        return environment;
    }

    std::shared_ptr<ThemeDistribution> makeService(nlohmann::json properties = nlohmann::json::object()) {
        return ThemeDistribution::make(environment(std::move(properties)));
    }

    static void start(const std::shared_ptr<ThemeDistribution>& service) {
        await([&](std::function<void()> done) { service->start(std::move(done)); });
    }
};

}  // namespace zorvik::test
