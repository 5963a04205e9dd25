#include "distribution/theme_distribution.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/base64.h"
#include "base/dispatch.h"
#include "base/data_folder.h"
#include "base/files.h"
#include "base/notification_center.h"
#include "base/private_folder.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/layer_tree_refusals.h"
#include "distribution/catalog_repository.h"
#include "distribution/distribution_error.h"
#include "distribution/network_policy.h"
#include "distribution/theme_downloader.h"
#include "distribution/theme_id.h"
#include "distribution/version_number.h"

namespace zorvik {

namespace fs = std::filesystem;

namespace {

// The built-in catalog lists a handful of themes; anything near this size is not ours.
constexpr std::size_t kMaxFallbackBytes = 6'000'000;

std::vector<CatalogTheme> readFallbackCatalog(const std::optional<fs::path>& resources) {
    if (!resources) return {};
    try {
        return ThemeCatalog::decode(readFileCapped(*resources / "Gallery" / "catalog-fallback.json", kMaxFallbackBytes))
            .themes;
    } catch (const std::exception&) {
        return {};  // an application without a usable fallback simply starts with an empty catalog
    }
}

}  // namespace

const std::string ThemeDistribution::catalogChangedNotification = "Zorvik.catalogChanged";

bool operator==(const ThemeDistribution::State& a, const ThemeDistribution::State& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case ThemeDistribution::State::Kind::downloading:
            return a.fraction == b.fraction;
        case ThemeDistribution::State::Kind::failed:
            return a.message == b.message;
        case ThemeDistribution::State::Kind::queued:
        case ThemeDistribution::State::Kind::installing:
            return true;
    }
    return false;
}

ThemeDistribution::Environment ThemeDistribution::Environment::fromProcess() {
    Environment environment;
    environment.distributionFolder = applicationDataFolder() / "Distribution";
    environment.resources = resourceFolder();
    environment.properties = ApplicationProperties::main();
    return environment;
}

std::shared_ptr<ThemeDistribution> ThemeDistribution::make(Environment environment) {
    return std::make_shared<ThemeDistribution>(std::move(environment));
}

const std::shared_ptr<ThemeDistribution>& ThemeDistribution::shared() {
    static const std::shared_ptr<ThemeDistribution> instance = make(Environment::fromProcess());
    return instance;
}

ThemeDistribution::ThemeDistribution(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.activity) environment_.activity = std::make_shared<DistributionActivitySink>();
    if (!environment_.clock) environment_.clock = bootClockSeconds;
    bundledFallback_ = readFallbackCatalog(environment_.resources);
    catalog_ = bundledFallback_;  // nobody observes yet: no signal, no notification
    indexCatalog();
}

ThemeDistribution::~ThemeDistribution() = default;

// Published fields.

void ThemeDistribution::setCatalog(std::vector<CatalogTheme> catalog) {
    catalog_ = std::move(catalog);
    indexCatalog();
    changed_.send();
}

void ThemeDistribution::setCatalogError(std::optional<std::string> error) {
    catalogError_ = std::move(error);
    changed_.send();
}

void ThemeDistribution::setState(const std::string& id, std::optional<State> state) {
    if (state) states_[id] = std::move(*state);
    else if (states_.erase(id) == 0) return;
    changed_.send();
}

void ThemeDistribution::postCatalogChanged() const {
    NotificationCenter::defaultCenter().post(catalogChangedNotification);
}

double ThemeDistribution::now() const { return environment_.clock(); }

void ThemeDistribution::setActivity(std::shared_ptr<DistributionActivitySink> activity) {
    environment_.activity = activity ? std::move(activity) : std::make_shared<DistributionActivitySink>();
}

std::string ThemeDistribution::appShortVersion() const { return zorvik::appShortVersion(environment_.properties); }

// Start and refresh.

void ThemeDistribution::start(std::function<void()> done) {
    if (started_) {
        if (done) done();
        return;
    }
    started_ = true;
    // The library sweeps what interrupted installs left, so it is built off the main thread.
    libraryQueue_.post([weak = weak_from_this(), root = place("Packages"),
                        dataFolder = environment_.distributionFolder.parent_path(), done = std::move(done)] {
        std::shared_ptr<ThemeLibrary> library;
        std::exception_ptr error;
        try {
            // Installed packages are trusted as they lie, so no other user may write to any
            // folder from the application's data folder down to them.
            createPrivateDirectory(root, dataFolder);
            library = std::make_shared<ThemeLibrary>(root, &ThemeDistribution::validatePackage);
        } catch (...) {
            error = std::current_exception();
        }
        dispatchMain([weak, library, error, done] {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                self->startFailed(error, done);
                return;
            }
            self->library_ = library;
            self->reloadInstalled([weak, done] {
                if (auto self = weak.lock()) self->startWithLibrary(done);
            });
        });
    });
}

void ThemeDistribution::startFailed(const std::exception_ptr& error, const std::function<void()>& done) {
    setCatalogError(message(error));
    postCatalogChanged();
    if (done) done();
}

void ThemeDistribution::startWithLibrary(const std::function<void()>& done) {
    const std::string originText = environment_.properties.string("ZorvikCatalogURL").value_or("");
    const std::string keyText = environment_.properties.string("ZorvikCatalogPublicKey").value_or("");
    const auto origin = Url::parse(originText);
    const auto key = base64DecodeStrict(keyText);
    if (!origin || !key || key->size() != 32) {
        startFailed(std::make_exception_ptr(DistributionError(DistributionError::Kind::unconfigured)), done);
        return;
    }
    const NetworkPolicy policy(*origin);
    try {
        policy.validate(*origin);
        repository_ = CatalogRepository::make(place("Catalog"), *key, policy, environment_.session);
    } catch (...) {
        startFailed(std::current_exception(), done);
        return;
    }
    try {
        downloader_ = ThemeDownloader::make(place("Downloads"), policy, environment_.session);
    } catch (...) {
        startFailed(std::current_exception(), done);  // the repository stays: refreshes still run
        return;
    }
    repository_->currentCatalog([weak = weak_from_this(), done](Outcome<std::optional<ThemeCatalog>> outcome) {
        dispatchMain([weak, outcome = std::move(outcome), done] {
            auto self = weak.lock();
            if (!self) return;
            if (outcome.ok() && outcome.value()) self->setCatalog(self->mergeFallback(outcome.value()->themes));
            self->postCatalogChanged();
            // The refresh runs on its own; start() does not wait for the network.
            dispatchMain([weak] {
                if (auto self = weak.lock()) self->refreshCatalog();
            });
            if (done) done();
        });
    });
}

double ThemeDistribution::refreshIfDue() {
    if (repository_ && (!lastRefresh_ || now() - *lastRefresh_ >= refreshInterval)) {
        lastRefresh_ = now();
        dispatchMain([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->refreshCatalog();
        });
    }
    return refreshInterval;
}

void ThemeDistribution::refreshCatalog(std::function<void()> done) {
    lastRefresh_ = now();
    if (!repository_) {
        if (done) done();
        return;
    }
    ++refreshesRunning_;
    repository_->refreshCatalog({}, [weak = weak_from_this(), done = std::move(done)](Outcome<ThemeCatalog> outcome) {
        dispatchMain([weak, outcome = std::move(outcome), done] {
            auto self = weak.lock();
            if (!self) return;
            --self->refreshesRunning_;  // before the fields announce the outcome
            if (outcome.ok()) {
                self->setCatalog(self->mergeFallback(outcome.value().themes));
                self->setCatalogError(std::nullopt);
                self->environment_.activity->breadcrumb("catalog", "refreshed", std::nullopt);
            } else {
                // The catalog shown so far stays.
                self->setCatalogError(message(outcome.error()));
                self->environment_.activity->breadcrumb("catalog", "failed", std::nullopt);
            }
            self->postCatalogChanged();
            if (done) done();
        });
    });
}

std::vector<CatalogTheme> ThemeDistribution::mergeFallback(std::vector<CatalogTheme> themes) const {
    const auto isDefault = [](const CatalogTheme& theme) { return theme.id == ThemeDefaults::defaultThemeID; };
    const auto builtIn = std::find_if(bundledFallback_.begin(), bundledFallback_.end(), isDefault);
    if (builtIn == bundledFallback_.end()) return themes;
    const VersionNumber appVersion(appShortVersion());
    bool present = false;
    for (auto& theme : themes) {
        if (!isDefault(theme)) continue;
        present = true;
        if (theme.isDisabled() || appVersion < VersionNumber(theme.minAppVersion)) theme = *builtIn;
    }
    if (!present) themes.push_back(*builtIn);
    return themes;
}

// Lookups.

void ThemeDistribution::indexCatalog() {
    catalogIndex_.clear();
    catalogIndex_.reserve(catalog_.size());
    for (std::size_t i = 0; i < catalog_.size(); ++i) catalogIndex_.try_emplace(catalog_[i].id, i);
}

const CatalogTheme* ThemeDistribution::findCatalogTheme(std::string_view id) const {
    const auto found = catalogIndex_.find(id);
    return found == catalogIndex_.end() ? nullptr : &catalog_[found->second];
}

std::optional<CatalogTheme> ThemeDistribution::catalogTheme(std::string_view id) const {
    if (const CatalogTheme* theme = findCatalogTheme(id)) return *theme;
    return std::nullopt;
}

std::optional<fs::path> ThemeDistribution::packageURL(std::string_view id) const {
    if (const auto found = installed_.find(std::string(id)); found != installed_.end()) return found->second;
    return bundledPackageURL(id, environment_.resources);
}

std::optional<fs::path> ThemeDistribution::bundledPackageURL(std::string_view id) {
    return bundledPackageURL(id, resourceFolder());
}

std::optional<fs::path> ThemeDistribution::bundledPackageURL(std::string_view id,
                                                             const std::optional<fs::path>& resources) {
    if (!isValidThemeID(id) || !resources) return std::nullopt;
    fs::path candidate = *resources / "Themes" / (std::string(id) + ".zvdesktop");
    std::error_code error;
    if (!fs::exists(candidate / "manifest.json", error)) return std::nullopt;
    return candidate;
}

// The library.

void ThemeDistribution::reloadInstalled(std::function<void()> done) {
    if (!library_) {
        if (done) done();
        return;
    }
    using Listing = std::pair<std::map<std::string, InstalledTheme>, std::map<std::string, fs::path>>;
    onLibrary<Listing>(
        [](ThemeLibrary& library) {
            Listing listing;
            listing.first = library.loadInstalled();
            for (const auto& [id, record] : listing.first) listing.second.emplace(id, library.packageURL(record));
            return listing;
        },
        [this, done = std::move(done)](Outcome<Listing> outcome) {
            if (outcome.ok()) {
                records_ = std::move(outcome.value().first);
                changed_.send();
                installed_ = std::move(outcome.value().second);
                changed_.send();
            }
            if (done) done();
        });
}

void ThemeDistribution::validatePackage(const fs::path& packageURL, const std::string& id) {
    // Only the verdict matters: the decoded pictures go at once rather than with the handle.
    const auto theme = DesktopTheme::load(packageURL, id);
    // A package the layer tree would refuse is refused here, before it is listed, rather than
    // installed and then failing at every apply.
    checkLayerTreeAccepts(*theme->scene());
    theme->releaseMaster();
    theme->releaseImages();
}

std::string ThemeDistribution::message(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const DistributionError& failure) {
        return failure.what();
    } catch (const PrivateFolderError& refusal) {
        return refusal.what();  // names the folder and the remedy
    } catch (...) {
    }
    return "Download failed. Please try again.";
}

}  // namespace zorvik
