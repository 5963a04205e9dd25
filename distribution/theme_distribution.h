#pragma once

// The application's one hub for themes: it publishes the catalog (built-in fallback, then the
// cached and refreshed signed catalog), the per-theme install states and the installed packages;
// it installs, updates, cancels and removes themes, finds the built-in packages and fetches
// posters. It owns the library, the catalog repository and the downloader.
//
// Threads: everything here belongs to the main thread (MainQueue). The repository and the
// downloader are actors on queues of their own, the library runs on the service's library queue;
// every completion the service hands out runs on the main queue. Only bundledPackageURL(),
// validatePackage(), message() and reportProgress() may be called from any thread.
//
// Announcements: the published fields (catalog, states, installed, records, catalogError) announce
// every change through one ChangeSignal; other parts of the application react to the notification
// "Zorvik.catalogChanged", posted on the default centre at the moments the service lists for it
// (never at creation, never by reloadInstalled() or refreshIfDue() themselves).

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/cancellation.h"
#include "base/change_signal.h"
#include "base/completion.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "base/resources.h"
#include "distribution/activity_sink.h"
#include "distribution/actor_queue.h"
#include "distribution/catalog_records.h"
#include "distribution/theme_library.h"
#include "platform/net/http_session.h"

namespace zorvik {

class CatalogRepository;
class ThemeDownloader;

class ThemeDistribution : public std::enable_shared_from_this<ThemeDistribution> {
public:
    static constexpr double refreshInterval = 14'400;
    static const std::string catalogChangedNotification;  // "Zorvik.catalogChanged"

    // What a theme that is being fetched is doing; a theme without a state is idle.
    struct State {
        enum class Kind { downloading, failed, queued, installing };
        Kind kind = Kind::queued;
        double fraction = 0;  // downloading: 0 to 1
        std::string message;  // failed: the user text

        static State downloading(double fraction) { return {Kind::downloading, fraction, {}}; }
        static State failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
        static State queued() { return {Kind::queued, 0, {}}; }
        static State installing() { return {Kind::installing, 0, {}}; }

        // The same case with equal payloads; the payload of another case is not compared.
        friend bool operator==(const State& a, const State& b);
    };

    // Where the service keeps and finds its files and whom it tells. The application uses
    // fromProcess(); tests give their own folders, properties and CA, so they never touch a home.
    struct Environment {
        // applicationDataFolder() + "/Distribution": "Packages", "Catalog", "Downloads" and
        // "Posters" lie in it, each made private by its owner. The library is refused unless
        // every folder from the one holding this (the application's data folder) down to
        // "Packages" is this user's and writable by no one else.
        std::filesystem::path distributionFolder;
        // The application's read-only resources; none when the application has none.
        std::optional<std::filesystem::path> resources;
        ApplicationProperties properties;
        // The network session of the repository and the downloader (a CA file in tests).
        SessionConfiguration session;
        std::shared_ptr<DistributionActivitySink> activity = std::make_shared<DistributionActivitySink>();
        // Seconds for the periodic refresh; bootClockSeconds() when empty.
        std::function<double()> clock;

        // applicationDataFolder() + "/Distribution", resourceFolder() and
        // ApplicationProperties::main().
        static Environment fromProcess();
    };

    // Publishes the built-in fallback catalog; owns nothing else until start().
    static std::shared_ptr<ThemeDistribution> make(Environment environment);
    // The application's instance, made from the process's environment on first use (main thread).
    static const std::shared_ptr<ThemeDistribution>& shared();

    explicit ThemeDistribution(Environment environment);
    ~ThemeDistribution();
    ThemeDistribution(const ThemeDistribution&) = delete;
    ThemeDistribution& operator=(const ThemeDistribution&) = delete;

    // Published fields.
    const std::vector<CatalogTheme>& catalog() const { return catalog_; }
    const std::map<std::string, State>& states() const { return states_; }
    // The package folder of every theme installed in the library (built-in packages not listed).
    const std::map<std::string, std::filesystem::path>& installed() const { return installed_; }
    const std::map<std::string, InstalledTheme>& records() const { return records_; }
    // The user text of the last start or refresh failure; none after a successful refresh.
    const std::optional<std::string>& catalogError() const { return catalogError_; }
    // Runs after every change of a published field.
    [[nodiscard]] ChangeSignal::Token observeChanges(ChangeSignal::Observer observer) {
        return changed_.observe(std::move(observer));
    }

    const Environment& environment() const { return environment_; }
    // Where usage events and breadcrumbs go from now on (main thread); the support side plugs in
    // here once it exists, since it sits above this module.
    void setActivity(std::shared_ptr<DistributionActivitySink> activity);
    // Makes the card-sized copies of a poster file that the gallery's cards read; true when they
    // exist afterwards. Called off the main thread, for the poster of every theme installed and
    // every poster fetched into the cache, before the install completes or the poster is
    // announced. A failure costs nothing but the copies (the gallery then makes them itself).
    using PosterCards = std::function<bool(const std::filesystem::path& poster)>;
    void setPosterCards(PosterCards cards) { posterCards_ = std::move(cards); }
    // The built-in fallback catalog's themes, unchanged for the life of the service.
    const std::vector<CatalogTheme>& bundledFallback() const { return bundledFallback_; }
    bool hasLibrary() const { return library_ != nullptr; }
    bool hasRepository() const { return repository_ != nullptr; }
    bool hasDownloader() const { return downloader_ != nullptr; }

    // Builds the library, the repository and the downloader once, publishes the cached catalog,
    // posts the notification and starts a refresh without waiting for it. Never fails: a failed
    // step lands in catalogError. `done` runs on the main queue when the start has ended (at once
    // for a repeated start).
    void start(std::function<void()> done = {});
    // A refresh has been asked of the repository and its outcome is not published yet.
    bool refreshing() const { return refreshesRunning_ > 0; }
    // Starts a refresh when refreshInterval seconds have passed since the last one and a
    // repository exists; returns refreshInterval.
    double refreshIfDue();
    // Fetches the catalog and publishes it; a failure lands in catalogError. `done` runs on the
    // main queue when the refresh has ended.
    void refreshCatalog(std::function<void()> done = {});

    // The first catalog entry with exactly this id.
    std::optional<CatalogTheme> catalogTheme(std::string_view id) const;
    // The same entry in place, without a copy; valid until the catalog next changes.
    const CatalogTheme* findCatalogTheme(std::string_view id) const;
    // The installed package, else the built-in one, else none.
    std::optional<std::filesystem::path> packageURL(std::string_view id) const;
    // The built-in package of a theme in the process's resource folder: "Themes/<id>.zvdesktop"
    // holding a "manifest.json", for a valid theme id. Any thread.
    static std::optional<std::filesystem::path> bundledPackageURL(std::string_view id);
    static std::optional<std::filesystem::path> bundledPackageURL(std::string_view id,
                                                                  const std::optional<std::filesystem::path>& resources);

    // Re-reads the library's index and the package folders into records and installed; posts
    // nothing. `done` runs on the main queue.
    void reloadInstalled(std::function<void()> done = {});
    // The library's validation of an unpacked package: loads it as a theme (every asset verified,
    // unknown scene modules refused), refuses what the layer tree would refuse at apply, and drops
    // its images. Any thread; errors pass unchanged.
    static void validatePackage(const std::filesystem::path& packageURL, const std::string& id);
    // The user text of an error: a DistributionError's own, else "Download failed. Please try again.".
    static std::string message(const std::exception_ptr& error);
    // The catalog as shown: the built-in default theme stands in for a fetched one that is
    // disabled or too new, and is appended when the fetched catalog lacks it.
    std::vector<CatalogTheme> mergeFallback(std::vector<CatalogTheme> themes) const;
    // appShortVersion() of the service's properties.
    std::string appShortVersion() const;

    // Installs.

    // The theme's package: the installed or built-in one (unless `update` and a newer version is in
    // the catalog), else a download installed through the library. A second call for a theme that
    // is being installed joins that install. Every step shows in states(). The completion runs on
    // the main queue (before install() returns when the answer is known at once) with the package
    // folder or the error: DistributionError (disabled, incompatible, unconfigured, or from the
    // download and the library), the package's validation error, or CancellationError.
    void install(const std::string& id, bool update, Completion<std::filesystem::path> completion);
    // Cancels the theme's install unless its package is already being installed.
    void cancelDownload(const std::string& id);
    // Removes an installed theme from the library. DistributionError disabled while the theme is
    // being installed. The completion runs on the main queue with the error, or null.
    void remove(const std::string& id, std::function<void(std::exception_ptr)> completion = {});
    // Whether the catalog holds a newer version of a theme that has a package.
    bool updateAvailable(std::string_view id) const;
    // The download's progress sink; any thread. A report is applied on the main queue while the
    // theme's install still runs and is not installing yet.
    void reportProgress(const std::string& id, double fraction);

    // Posters.

    // The cached poster for the catalog thumbnail, else the built-in thumbnail, else none.
    std::optional<std::filesystem::path> posterURL(std::string_view id) const;
    // Fetches the catalog thumbnail into the poster cache when the built-in one is not the same
    // picture; returns at once and posts the notification when the file is in place.
    void requestPoster(const std::string& id);

private:
    // One install of one theme: its cancellation and the callers that joined it.
    struct InstallTask {
        CancellationToken token;
        std::vector<Completion<std::filesystem::path>> joined;
    };
    using InstallFinish = std::function<void(Outcome<std::filesystem::path>)>;
    void installJob(const CatalogTheme& theme, const std::string& id, const std::shared_ptr<InstallTask>& task,
                    InstallFinish finish);
    void installDownloaded(const CatalogTheme& theme, const std::string& id, const std::shared_ptr<InstallTask>& task,
                           const std::filesystem::path& archive, InstallFinish finish);
    void installEnded(const std::string& id, const std::shared_ptr<InstallTask>& task,
                      const Completion<std::filesystem::path>& completion, const Outcome<std::filesystem::path>& outcome);
    void applyProgress(const std::string& id, double fraction);
    void setState(const std::string& id, std::optional<State> state);
    void posterJob(const CatalogTheme& theme, const std::string& id);
    // Makes the cards of `poster` on the library queue, then runs `then` on the main queue while
    // the service exists (at once when no cards are made here).
    void makePosterCards(const std::filesystem::path& poster, std::function<void()> then);
    // Any thread; a failure is swallowed.
    static void makeCardsQuietly(const PosterCards& cards, const std::filesystem::path& poster);
    std::optional<std::filesystem::path> cachedPoster(const CatalogTheme& theme) const;

    void setCatalog(std::vector<CatalogTheme> catalog);
    void indexCatalog();
    void setCatalogError(std::optional<std::string> error);
    void postCatalogChanged() const;
    // Stops a start with the error's text.
    void startFailed(const std::exception_ptr& error, const std::function<void()>& done);
    void startWithLibrary(const std::function<void()>& done);
    // Runs `work` on the library queue with the library, then `then` with its outcome on the
    // main queue, while the service still exists.
    template <typename T>
    void onLibrary(std::function<T(ThemeLibrary&)> work, std::function<void(Outcome<T>)> then);
    double now() const;
    std::filesystem::path place(const char* name) const { return environment_.distributionFolder / name; }

    Environment environment_;
    std::vector<CatalogTheme> catalog_;
    // The position of each id in catalog_ (the first, should an id repeat), for lookups per card.
    std::unordered_map<std::string_view, std::size_t> catalogIndex_;
    std::map<std::string, State> states_;
    std::map<std::string, std::filesystem::path> installed_;
    std::map<std::string, InstalledTheme> records_;
    std::optional<std::string> catalogError_;
    ChangeSignal changed_;

    std::shared_ptr<ThemeLibrary> library_;
    std::shared_ptr<CatalogRepository> repository_;
    std::shared_ptr<ThemeDownloader> downloader_;
    std::optional<double> lastRefresh_;  // none: the distant past
    bool started_ = false;
    int refreshesRunning_ = 0;
    std::vector<CatalogTheme> bundledFallback_;
    std::map<std::string, std::shared_ptr<InstallTask>> tasks_;
    std::set<std::string> posterTasks_;
    PosterCards posterCards_;
    // Serialises every library operation off the main thread; declared last, so it finishes its
    // work before the fields it may report to go.
    ActorQueue libraryQueue_;
};


template <typename T>
void ThemeDistribution::onLibrary(std::function<T(ThemeLibrary&)> work, std::function<void(Outcome<T>)> then) {
    libraryQueue_.post([weak = weak_from_this(), library = library_, work = std::move(work), then = std::move(then)] {
        std::optional<Outcome<T>> outcome;
        try {
            outcome.emplace(work(*library));
        } catch (...) {
            outcome.emplace(std::current_exception());
        }
        dispatchMain([weak, outcome = std::move(*outcome), then] {
            if (auto self = weak.lock()) then(outcome);
        });
    });
}

}  // namespace zorvik
