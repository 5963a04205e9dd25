#pragma once

// A distribution service in a private home: its own resource folder (fallback catalog, built-in
// packages, thumbnails), its own Application Support folder and properties, a recording activity
// sink, a clock the test moves, and a counter of "Zorvik.catalogChanged". The test thread is the
// main queue's thread; waits drain it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/dispatch.h"
#include "base/files.h"
#include "base/notification_center.h"
#include "distribution/catalog_fixture.h"
#include "distribution/downloads/download_harness.h"
#include "distribution/library/library_fixture.h"
#include "distribution/file_digest.h"
#include "distribution/theme_distribution.h"
#include "helpers/package_builder_v2.h"
#include "helpers/temporary_folder.h"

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

// Drains the main queue until `done` holds; fails the test after a minute. The condition is
// also polled, for conditions outside the queue (a server's request log).
inline void runMainUntil(const std::function<bool()>& done, const char* what = "the awaited event") {
    const double deadline = hostTime() + 60;
    while (!MainQueue::shared().runUntil(done, 0.01)) {
        if (hostTime() > deadline) {
            ADD_FAILURE() << "timed out waiting for " << what;
            return;
        }
    }
}

// Calls `operation` with a `done` callback and waits for it.
inline void await(const std::function<void(std::function<void()>)>& operation) {
    bool finished = false;
    operation([&finished] { finished = true; });
    runMainUntil([&] { return finished; });
}

// A signed catalog served from a test server's root: theme archives packed from real packages,
// thumbnails, and "catalog.json" signed with a test key.
class ServedCatalog {
public:
    ServedCatalog(fs::path root, std::string origin) : root_(std::move(root)), origin_(std::move(origin)) {}

    const std::string& origin() const { return origin_; }
    const fs::path& root() const { return root_; }
    std::int64_t version = 1;
    std::vector<nlohmann::json> themes;

    // Serves a valid package of `id` as "themes/<id>-<version>-<variant>.zvstore" and its
    // thumbnail; the record's archive URL carries `archivePrefix` (fault options such as
    // "~drip=50/") before its path. Returns the index of the record in `themes`.
    std::size_t addTheme(const std::string& id, std::int64_t themeVersion = 1, int variant = 0,
                         const std::string& archivePrefix = {}, int waterZones = 0) {
        const std::string name = id + "-" + std::to_string(themeVersion) + "-" + std::to_string(variant) + ".zvstore";
        fs::create_directories(root_ / "themes");
        auto archive = makeThemeArchive(root_ / "themes" / name, id, themeVersion, variant, waterZones);
        nlohmann::json record = archive.record;
        record["archive"]["url"] = origin_ + archivePrefix + "themes/" + name;
        record["thumbnail"] = thumbnail(id + "-" + std::to_string(variant), static_cast<unsigned>(variant + 1));
        record["poster"] = record["thumbnail"];
        themes.push_back(record);
        return themes.size() - 1;
    }

    // A served thumbnail file and its asset record.
    nlohmann::json thumbnail(const std::string& name, unsigned seed, const std::string& prefix = {}) {
        fs::create_directories(root_ / "thumbs");
        const Bytes bytes = testing::patternBytes(3000 + seed, seed);
        testing::writeBytes(root_ / "thumbs" / (name + ".jpg"), bytes);
        return {{"url", origin_ + prefix + "thumbs/" + name + ".jpg"},
                {"bytes", bytes.size()},
                {"sha256", sha256OfFile(root_ / "thumbs" / (name + ".jpg"))}};
    }

    void publish() {
        const nlohmann::json catalog = {
            {"schemaVersion", 1}, {"version", version}, {"publishedAt", "2026-03-01T12:00:00Z"}, {"themes", themes}};
        testing::writeBytes(root_ / "catalog.json", testing::signedCatalogEnvelope(signer_, catalog));
    }

    // Properties that configure a service for this catalog; `originSuffix` adds fault options.
    nlohmann::json properties(const std::string& originSuffix = {}) const {
        return {{"ZorvikCatalogURL", origin_ + originSuffix},
                {"ZorvikCatalogPublicKey", base64Encode(signer_.publicKey())},
                {"CFBundleShortVersionString", "2.0"}};
    }

private:
    fs::path root_;
    std::string origin_;
    testing::Ed25519Signer signer_ = testing::Ed25519Signer::generate();
};

// Stands in for the gallery's card maker: "cards" copies each poster whole into a folder of its
// own, atomically, and remembers which posters it was given and whether that was off the main
// thread.
struct PosterCardRecorder {
    explicit PosterCardRecorder(std::filesystem::path into) : folder(std::move(into)) {}
    std::filesystem::path folder;
    std::mutex mutex;
    std::vector<std::filesystem::path> posters;
    bool onMainThread = false;

    std::filesystem::path cardOf(const std::filesystem::path& poster) const { return folder / poster.filename(); }
    ThemeDistribution::PosterCards maker() {
        return [this](const std::filesystem::path& poster) {
            const Bytes bytes = testing::fileBytes(poster);
            std::lock_guard lock(mutex);
            posters.push_back(poster);
            onMainThread = onMainThread || MainQueue::shared().isMainThread();
            std::filesystem::create_directories(folder);
            writeFileAtomically(cardOf(poster), std::span<const std::uint8_t>(bytes), 0600);
            return true;
        };
    }
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) found.push_back(entry.path());
        return found;
    }
};

class DistributionFixture : public ::testing::Test {
protected:
    TemporaryFolder home{"zorvik-distribution", TemporaryFolder::memoryBase()};
    fs::path resources = home.path() / "resources";
    fs::path distributionFolder = home.path() / "data" / "zorvik" / "Distribution";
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

    // Starts a service for the served catalog and waits for the refresh that start() begins.
    std::shared_ptr<ThemeDistribution> startedService(const ServedCatalog& served, const std::string& originSuffix = {}) {
        auto service = makeService(served.properties(originSuffix));
        const int before = notifications;
        start(service);
        runMainUntil([&] { return notifications >= before + 2; }, "the first refresh");
        return service;
    }

    static void refresh(const std::shared_ptr<ThemeDistribution>& service) {
        await([&](std::function<void()> done) { service->refreshCatalog(std::move(done)); });
    }

    // Installs and waits for the outcome.
    static Outcome<fs::path> install(const std::shared_ptr<ThemeDistribution>& service, const std::string& id,
                                     bool update = false) {
        std::optional<Outcome<fs::path>> result;
        service->install(id, update, [&](Outcome<fs::path> outcome) { result.emplace(std::move(outcome)); });
        runMainUntil([&] { return result.has_value(); }, "the install");
        return result ? *result : Outcome<fs::path>(std::make_exception_ptr(std::runtime_error("no answer")));
    }

    // The files in the downloader's folder.
    std::vector<std::string> downloadsLeft() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(distributionFolder / "Downloads", error))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

}  // namespace zorvik::test
