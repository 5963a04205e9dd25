/*
 * Tests that drive a ThemeDistribution's install path against a local fault server: each test
 * serves a catalog, starts the service, asks for an install and runs the main queue until the
 * outcome arrives. StateLog watches the change signal and keeps each distinct state of one theme,
 * so the whole road from queued through downloading and installing back to idle can be checked,
 * along with the fixture's notification and usage-event counts. The cases cover joined installs,
 * failures that must reach every caller, cancelling at different stages, a refresh during a
 * download, updates, removal, refusals, a service that was never started, and update detection.
 * The fixture helpers publish version 1 and then version 2 of a theme to set up the update cases.
 */
#include "core/layertree/desktop_theme.h"
#include "distribution/distribution_error.h"
#include "distribution/service/distribution_fixture.h"
#include "distribution/theme_id.h"

namespace zorvik::test {
namespace {

using State = ThemeDistribution::State;
using Kind = State::Kind;

// An absent state reads "idle". A failed state keeps its message, so two failures with different
// texts differ in road(). The final "?" is reached only when kind holds a value outside the listed
// cases.
std::string describeState(const std::optional<State>& state) {
    if (!state) return "idle";
    switch (state->kind) {
        case Kind::queued: return "queued";
        case Kind::downloading: return "downloading";
        case Kind::installing: return "installing";
        case Kind::failed: return "failed: " + state->message;
    }
    return "?";
}

// Every distinct state one theme passes through, as the change signal shows them.
struct StateLog {
    // Each state seen at a signal, appended only when it differs from the last entry, so a signal
    // that changes nothing adds no entry. nullopt means the theme had no entry in states().
    std::vector<std::optional<State>> seen;
    // Every downloading fraction seen at a signal, repeats included, so its size counts the
    // progress notifications and not distinct states.
    std::vector<double> fractions;
    ChangeSignal::Token token;

    StateLog(ThemeDistribution& service, const std::string& id) {
        // The callback captures this and the service by reference, so the log must stay where it
        // was built and the service must outlive it.
        token = service.observeChanges([this, &service, id] {
            const auto found = service.states().find(id);
            std::optional<State> state;
            if (found != service.states().end()) state = found->second;
            if (state && state->kind == Kind::downloading) fractions.push_back(state->fraction);
            if (seen.empty() || seen.back() != state) seen.push_back(state);
        });
    }
    // The kinds in order, repeated downloading reports folded into one.
    std::vector<std::string> road() const {
        // Example: seen = queued, downloading 0.1, downloading 0.5, installing, nullopt gives
        // queued, downloading, installing, idle, because both downloading states map to the same
        // name.
        std::vector<std::string> names;
        for (const auto& state : seen) {
            const std::string name = describeState(state);
            if (names.empty() || names.back() != name) names.push_back(name);
        }
        return names;
    }
};

class InstallTest : public DistributionFixture {
protected:
    // served writes its catalog under this server's root and names files by its origin, so every
    // catalog and archive request goes through the server and can be gated, dripped or counted.
    testing::FaultServer server;
    ServedCatalog served{server.root(), server.origin()};

    template <typename Error>
    static Error errorOf(const Outcome<fs::path>& outcome) {
        // Converts the outcome's error to Error through testing::errorOf.
        return testing::errorOf<Error>(outcome.error());
    }
    // A started service with the theme installed at version 1 from the served catalog.
    std::shared_ptr<ThemeDistribution> serviceWithInstalled(const std::string& id, fs::path& package) {
        served.addTheme(id, 1);
        served.publish();
        auto service = startedService(served);
        const auto outcome = install(service, id);
        EXPECT_TRUE(outcome.ok()) << testing::describe(outcome.error());
        if (outcome.ok()) package = outcome.value();
        return service;
    }
    // The served catalog's next version: the theme alone, at version 2 with a rebuilt archive
    // (served behind `prefix`), fetched by the service.
    void publishSecondVersion(const std::shared_ptr<ThemeDistribution>& service, const std::string& id,
                              const std::string& prefix = {}) {
        // Clearing the themes first makes the version-2 catalog list only this theme, so any other
        // theme drops out of the catalog after the refresh.
        served.themes.clear();
        served.version = 2;
        served.addTheme(id, 2, 1, prefix);
        served.publish();
        refresh(service);
        // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
        // even after a catalog error.
        ASSERT_FALSE(service->catalogError()) << *service->catalogError();
    }
    bool hasState(const ThemeDistribution& service, const std::string& id, Kind kind) {
        const auto found = service.states().find(id);
        // Gives false when the theme has no state entry at all, which is how idle is shown.
        return found != service.states().end() && found->second.kind == kind;
    }
};

TEST_F(InstallTest, TheInstallRoadShowsEveryStepAndTheThemeLoads) {
    served.addTheme("night-harbour", 1, 0, "~drip=30/", 1);  // 2 MiB in 20 pieces
    served.publish();
    auto service = startedService(served);
    StateLog log(*service, "night-harbour");
    // Taken after the service has started and the log is attached, so only the install's own
    // signals are counted.
    const int before = notifications;

    const auto outcome = install(service, "night-harbour");
    ASSERT_TRUE(outcome.ok()) << testing::describe(outcome.error());
    EXPECT_EQ(log.road(), (std::vector<std::string>{"queued", "downloading", "installing", "idle"}));
    // At least two reports are needed before the sorted check below can show that progress never
    // goes backwards.
    ASSERT_GE(log.fractions.size(), 2u);
    EXPECT_TRUE(std::is_sorted(log.fractions.begin(), log.fractions.end()));
    // The last applied report is exactly 1.0, so the download finished before installing began.
    EXPECT_EQ(log.fractions.back(), 1.0);
    // queued, every applied progress report, installing, and the end.
    EXPECT_EQ(notifications - before, 3 + static_cast<int>(log.fractions.size()));

    EXPECT_EQ(service->installed().at("night-harbour"), outcome.value());
    EXPECT_EQ(service->packageURL("night-harbour"), outcome.value());
    EXPECT_EQ(service->records().at("night-harbour").version, 1);
    EXPECT_NO_THROW(DesktopTheme::load(outcome.value(), "night-harbour"));
    EXPECT_EQ(sink->count(UsageEvent::download), 1u);
    EXPECT_EQ(sink->breadcrumbs.back(), "download/installed/night-harbour");
    EXPECT_TRUE(downloadsLeft().empty());

    // Installed: the next install answers at once, without a download.
    const auto again = install(service, "night-harbour");
    EXPECT_EQ(again.value(), outcome.value());
    // One request for the archive in total shows that the second install came from the installed
    // package.
    EXPECT_EQ(server.requestCount("~drip=30/themes/night-harbour-1-0.zvstore"), 1u);
}

TEST_F(InstallTest, AnInstallMakesItsPostersCardsBeforeItCompletesAndAFailedOneMakesNone) {
    served.addTheme("night-harbour");
    served.addTheme("broken");
    ArchiveBuilder archive;
    archive.add("manifest.json", std::string_view(R"({"schemaVersion": 2, "id": "x"})"));
    const fs::path brokenFile = archive.write(served.root() / "themes" / "broken.zvstore");
    // The byte count and digest match the written file, so this package passes the download checks
    // and is refused only for what it contains.
    served.themes.back()["archive"] = {{"url", served.origin() + "themes/broken.zvstore"},
                                       {"bytes", fs::file_size(brokenFile)},
                                       {"sha256", sha256OfFile(brokenFile)}};
    served.publish();
    fs::create_directories(resources / "Gallery" / "thumbs");
    // A poster for a theme that is never installed is included, so a card made for it would show
    // up in cards.files().
    for (const char* id : {"night-harbour", "broken", "never-installed"})
        testing::writeBytes(resources / "Gallery" / "thumbs" / (std::string(id) + ".jpg"),
                            testing::bytesOf(std::string("poster of ") + id));
    auto service = startedService(served);
    PosterCardRecorder cards(home.path() / "cards");
    service->setPosterCards(cards.maker());

    std::optional<bool> cardAtCompletion;
    std::optional<Outcome<fs::path>> installed;
    service->install("night-harbour", false, [&](Outcome<fs::path> outcome) {
        // Checked inside the completion callback, so it records whether the card existed at the
        // moment the caller was told.
        cardAtCompletion = fs::exists(cards.cardOf(resources / "Gallery" / "thumbs" / "night-harbour.jpg"));
        installed.emplace(std::move(outcome));
    });
    runMainUntil([&] { return installed.has_value(); }, "the install");
    ASSERT_TRUE(installed->ok()) << testing::describe(installed->error());
    EXPECT_EQ(cardAtCompletion, true) << "the install completes with its cards made";
    // Cards are made off the main thread.
    EXPECT_FALSE(cards.onMainThread);

    EXPECT_FALSE(install(service, "broken").ok());
    EXPECT_EQ(cards.posters, std::vector<fs::path>{resources / "Gallery" / "thumbs" / "night-harbour.jpg"})
        << "a refused package gets no cards";
    // Only the installed theme's card, whole: no temporary file of a write left behind.
    EXPECT_EQ(cards.files(), std::vector<fs::path>{cards.cardOf(resources / "Gallery" / "thumbs" / "night-harbour.jpg")});
    // The one card file holds the poster's bytes in full.
    EXPECT_EQ(testing::fileBytes(cards.files().front()), testing::bytesOf("poster of night-harbour"));
}

TEST_F(InstallTest, AJoiningInstallSharesTheTaskOverNginx) {
    testing::NginxServer nginx;
    ServedCatalog overNginx(nginx.root(), nginx.origin());
    overNginx.addTheme("night-harbour");
    overNginx.publish();
    auto service = startedService(overNginx);
    std::vector<Outcome<fs::path>> results;
    // Both installs are issued before the main queue runs, so the second joins the first's task:
    // both outcomes are the same and only one download is counted.
    service->install("night-harbour", false, [&](Outcome<fs::path> o) { results.push_back(o); });
    service->install("night-harbour", false, [&](Outcome<fs::path> o) { results.push_back(o); });
    runMainUntil([&] { return results.size() == 2; });
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0].ok()) << testing::describe(results[0].error());
    ASSERT_TRUE(results[1].ok());
    EXPECT_EQ(results[0].value(), results[1].value());
    EXPECT_EQ(sink->count(UsageEvent::download), 1u);
    // After both callers are answered, the theme has no state left.
    EXPECT_TRUE(service->states().empty());
    EXPECT_NO_THROW(DesktopTheme::load(results[0].value(), "night-harbour"));
}

TEST_F(InstallTest, FailuresAreShownOnceAndReachEveryCaller) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json& record)> spoil;
        std::string text;
    };
    const std::string unverified = "The download could not be verified. Please try again.";
    // Each case spoils one theme's catalog record in a different way and gives the message the
    // failed state must show.
    const std::vector<Case> cases = {
        {"missing archive (404)",
         [this](nlohmann::json& record) { record["archive"]["url"] = served.origin() + "themes/gone.zvstore"; },
         "The server is unavailable. Please try again."},
        {"wrong digest", [](nlohmann::json& record) { record["archive"]["sha256"] = std::string(64, 'b'); }, unverified},
        {"package that does not load",
         [this](nlohmann::json& record) {
             ArchiveBuilder archive;
             archive.add("manifest.json", std::string_view(R"({"schemaVersion": 2, "id": "x"})"));
             const fs::path file = archive.write(served.root() / "themes" / "broken.zvstore");
             record["archive"] = {{"url", served.origin() + "themes/broken.zvstore"},
                                  {"bytes", fs::file_size(file)},
                                  {"sha256", sha256OfFile(file)}};
         },
         "Download failed. Please try again."},
    };
    // Each case gets its own theme-i, so one case's failed state cannot leak into the next.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        served.addTheme("theme-" + std::to_string(i));
        cases[i].spoil(served.themes.back());
    }
    served.publish();
    auto service = startedService(served);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string id = "theme-" + std::to_string(i);
        const auto failuresBefore = sink->count(UsageEvent::failure);
        std::vector<Outcome<fs::path>> results;
        // Two callers join each failing install: both must be told of the failure, while the state
        // and the failure event are recorded only once.
        service->install(id, false, [&](Outcome<fs::path> o) { results.push_back(o); });
        service->install(id, false, [&](Outcome<fs::path> o) { results.push_back(o); });
        runMainUntil([&] { return results.size() == 2; });
        ASSERT_EQ(results.size(), 2u);
        for (const auto& result : results) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(testing::describe(result.error()).empty(), false);
        }
        EXPECT_EQ(service->states().at(id), State::failed(c.text));
        EXPECT_EQ(sink->count(UsageEvent::failure), failuresBefore + 1);
        EXPECT_FALSE(service->installed().contains(id));
        // The streamed message runs only when the check fails, so front() is reached only when
        // leftovers exist.
        EXPECT_TRUE(downloadsLeft().empty()) << downloadsLeft().front();
    }
    // A failed theme is queued again by the next install.
    served.themes[0]["archive"]["url"] = served.origin() + "themes/still-gone.zvstore";
    bool queuedAgain = false;
    // The flag is ORed, so seeing queued at any signal during the install counts. The token keeps
    // the observer in place until the test ends.
    auto token = service->observeChanges([&] { queuedAgain |= hasState(*service, "theme-0", Kind::queued); });
    EXPECT_FALSE(install(service, "theme-0").ok());
    EXPECT_TRUE(queuedAgain);
}

TEST_F(InstallTest, CancellingBeforeTheLibraryLeavesTheThemeIdle) {
    // "gated" is held at the server before any archive bytes arrive. "slow" is dripped, so it
    // reaches downloading and is cancelled there.
    served.addTheme("gated", 1, 0, "~gate=archive/");
    served.addTheme("slow", 1, 0, "~drip=400/", 1);
    served.publish();
    auto service = startedService(served);

    for (const std::string id : {"gated", "slow"}) {
        SCOPED_TRACE(id);
        std::optional<Outcome<fs::path>> result;
        service->install(id, false, [&](Outcome<fs::path> o) { result.emplace(o); });
        if (id == "gated") {
            // Once the archive request has reached the server, the download is under way but no
            // progress has been reported, so the theme is still queued.
            runMainUntil([&] { return server.requestCount("~gate=archive/themes/gated-1-0.zvstore") == 1; });
            EXPECT_TRUE(hasState(*service, id, Kind::queued));
        } else {
            runMainUntil([&] { return hasState(*service, id, Kind::downloading); }, "the first progress report");
        }
        const int before = notifications;
        service->cancelDownload(id);
        runMainUntil([&] { return result.has_value(); });
        ASSERT_TRUE(result);
        EXPECT_NO_THROW(testing::errorOf<CancellationError>(result->error()));
        EXPECT_FALSE(service->states().contains(id));
        // Cancelling sends exactly one notification, the state being dropped, and records no
        // failure event.
        EXPECT_EQ(notifications, before + 1);
        EXPECT_EQ(sink->count(UsageEvent::failure), 0u);
    }
    // Releases the archive request still held at the server.
    server.openGate("archive");
}

TEST_F(InstallTest, CancellingWhileInstallingHasNoEffect) {
    served.addTheme("night-harbour");
    served.publish();
    auto service = startedService(served);
    bool cancelled = false;
    auto token = service->observeChanges([&] {
        // The flag stops later signals from cancelling again. The install must still succeed,
        // because cancelling has no effect once installing has begun.
        if (!cancelled && hasState(*service, "night-harbour", Kind::installing)) {
            cancelled = true;
            service->cancelDownload("night-harbour");
        }
    });
    const auto outcome = install(service, "night-harbour");
    EXPECT_TRUE(cancelled);
    ASSERT_TRUE(outcome.ok()) << testing::describe(outcome.error());
    EXPECT_TRUE(service->installed().contains("night-harbour"));
}

TEST_F(InstallTest, ARefreshThatChangesTheArchiveDuringTheDownloadMakesTheThemeUnavailable) {
    served.addTheme("night-harbour", 1, 0, "~gate=archive/");
    served.publish();
    auto service = startedService(served);
    std::optional<Outcome<fs::path>> result;
    service->install("night-harbour", false, [&](Outcome<fs::path> o) { result.emplace(o); });
    runMainUntil([&] { return server.requestCount("~gate=archive/themes/night-harbour-1-0.zvstore") == 1; });

    // The digest of the archive being fetched, read before publishSecondVersion clears the themes.
    const std::string downloading = served.themes[0]["archive"]["sha256"];
    publishSecondVersion(service, "night-harbour");
    EXPECT_NE(service->catalogTheme("night-harbour")->archive.sha256, downloading);
    // The held download now finishes against a catalog whose digest no longer matches, so the
    // install ends as disabled rather than installing stale bytes.
    server.openGate("archive");
    runMainUntil([&] { return result.has_value(); });

    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(testing::errorOf<DistributionError>(result->error()).kind(), DistributionError::Kind::disabled);
    EXPECT_EQ(service->states().at("night-harbour"), State::failed("This wallpaper is currently unavailable."));
    EXPECT_TRUE(downloadsLeft().empty());
    EXPECT_FALSE(service->installed().contains("night-harbour"));
}

TEST_F(InstallTest, UpdatesReplaceThePackageOnlyWhenAsked) {
    fs::path first;
    auto service = serviceWithInstalled("night-harbour", first);
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(service->updateAvailable("night-harbour"));

    publishSecondVersion(service, "night-harbour");
    EXPECT_TRUE(service->updateAvailable("night-harbour"));
    EXPECT_EQ(install(service, "night-harbour", false).value(), first);  // kept without update

    const auto updated = install(service, "night-harbour", true);
    ASSERT_TRUE(updated.ok()) << testing::describe(updated.error());
    EXPECT_NE(updated.value(), first);
    // The update deletes the version-1 package file as it replaces it.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(service->records().at("night-harbour").version, 2);
    EXPECT_FALSE(service->updateAvailable("night-harbour"));
    EXPECT_NO_THROW(DesktopTheme::load(updated.value(), "night-harbour"));
}

TEST_F(InstallTest, RemovalWaitsForAnInstallAndThenDeletes) {
    fs::path installed;
    auto service = serviceWithInstalled("night-harbour", installed);
    ASSERT_FALSE(installed.empty());

    // An update under way: removing is refused and deletes nothing.
    publishSecondVersion(service, "night-harbour", "~gate=update/");
    std::optional<Outcome<fs::path>> update;
    service->install("night-harbour", true, [&](Outcome<fs::path> o) { update.emplace(o); });
    std::optional<std::exception_ptr> refused;
    const int before = notifications;
    // The refusal arrives without the main queue being run, and nothing is notified or deleted.
    service->remove("night-harbour", [&](std::exception_ptr error) { refused = error; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(testing::errorOf<DistributionError>(*refused).kind(), DistributionError::Kind::disabled);
    EXPECT_EQ(notifications, before);
    EXPECT_TRUE(fs::exists(installed));
    // Cancelling the held update lets it end, after which removal is accepted.
    service->cancelDownload("night-harbour");
    runMainUntil([&] { return update.has_value(); });
    // Releases the update archive request still held at the server.
    server.openGate("update");

    std::optional<std::exception_ptr> removed;
    service->remove("night-harbour", [&](std::exception_ptr error) { removed = error; });
    runMainUntil([&] { return removed.has_value(); });
    EXPECT_EQ(*removed, nullptr);
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_FALSE(service->installed().contains("night-harbour"));
    EXPECT_EQ(sink->count(UsageEvent::removal), 1u);
    EXPECT_EQ(notifications, before + 2);  // the cancelled end, the removal
}

TEST_F(InstallTest, RefusalsChangeNothing) {
    const auto tooNew = served.addTheme("too-new");
    // "too-new" is refused as incompatible and "withdrawn" as disabled. A theme missing from the
    // catalog is also refused as disabled.
    served.themes[tooNew]["minAppVersion"] = "2.0.1";
    const auto withdrawn = served.addTheme("withdrawn");
    served.themes[withdrawn]["disabled"] = true;
    served.publish();
    auto service = startedService(served);
    const int before = notifications;
    struct Case {
        std::string id;
        DistributionError::Kind kind;
    };
    for (const auto& c : std::vector<Case>{{"too-new", DistributionError::Kind::incompatible},
                                           {"withdrawn", DistributionError::Kind::disabled},
                                           {"not-in-catalog", DistributionError::Kind::disabled}}) {
        SCOPED_TRACE(c.id);
        const auto outcome = install(service, c.id);
        EXPECT_EQ(testing::errorOf<DistributionError>(outcome.error()).kind(), c.kind);
    }
    // No refusal creates a state, a notification or a usage event.
    EXPECT_TRUE(service->states().empty());
    EXPECT_EQ(notifications, before);
    EXPECT_TRUE(sink->events.empty());
}

TEST_F(InstallTest, WithoutADownloaderOnlyPackagesAtHandInstall) {
    const std::string daisies(ThemeDefaults::defaultThemeID);
    writeFallback({testing::themeJSON(daisies, 3), testing::themeJSON("night-harbour", 1)});
    const fs::path builtIn = addBuiltInPackage(daisies);
    auto service = makeService({{"CFBundleShortVersionString", "2.0"}});  // not started: no downloader

    const auto outcome = install(service, daisies);
    EXPECT_EQ(outcome.value(), builtIn);
    // A built-in package is answered at once without any notification.
    EXPECT_EQ(notifications, 0);

    const auto missing = install(service, "night-harbour");
    EXPECT_EQ(testing::errorOf<DistributionError>(missing.error()).kind(), DistributionError::Kind::unconfigured);
    // The theme the service would have to download fails as unconfigured, with one notification
    // for the failed state and no usage event.
    EXPECT_EQ(service->states().at("night-harbour"), State::failed("Downloads are not configured yet."));
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(sink->events.empty());
}

TEST_F(InstallTest, ALateProgressReportCreatesNoState) {
    served.addTheme("night-harbour");
    served.publish();
    auto service = startedService(served);
    ASSERT_TRUE(install(service, "night-harbour").ok());
    const int before = notifications;
    // The report comes from another thread after the install has finished. The main queue then
    // runs for 0.05 s with a predicate that never holds, so any work the report posted gets to
    // run.
    std::thread([&] { service->reportProgress("night-harbour", 0.5); }).join();
    MainQueue::shared().runUntil([] { return false; }, 0.05);
    // A report for a theme that is no longer in flight creates no state and no notification.
    EXPECT_TRUE(service->states().empty());
    EXPECT_EQ(notifications, before);
}

TEST_F(InstallTest, UpdateAvailableComparesWithTheInstalledOrBuiltInVersion) {
    const std::string daisies(ThemeDefaults::defaultThemeID);
    writeFallback({testing::themeJSON(daisies, 3)});
    addBuiltInPackage(daisies);
    served.addTheme("night-harbour", 2);
    served.addTheme("no-package", 5);
    served.publish();
    auto service = startedService(served);
    ASSERT_TRUE(install(service, "night-harbour").ok());
    // The fetched catalog lists no default theme, so the built-in entry (version 3) is shown.
    EXPECT_FALSE(service->updateAvailable(daisies));
    EXPECT_FALSE(service->updateAvailable("night-harbour"));
    // "no-package" is listed at version 5 but has no installed or built-in package, so there is
    // nothing to update.
    EXPECT_FALSE(service->updateAvailable("no-package"));
    EXPECT_FALSE(service->updateAvailable("not-in-catalog"));

    // The second catalog raises the default theme to 4 over the built-in 3 and night-harbour to 3
    // over the installed 2, so both now report an update.
    served.themes.clear();
    served.version = 2;
    auto newer = testing::themeJSON(daisies, 4);
    newer["minAppVersion"] = "1.0";
    newer["archive"]["url"] = served.origin() + "themes/daisies.zvstore";
    newer["thumbnail"]["url"] = served.origin() + "thumbs/daisies.jpg";
    newer["poster"]["url"] = served.origin() + "thumbs/daisies.jpg";
    served.themes.push_back(newer);
    served.addTheme("night-harbour", 3, 1);
    served.publish();
    refresh(service);
    ASSERT_FALSE(service->catalogError()) << *service->catalogError();
    EXPECT_TRUE(service->updateAvailable(daisies));
    EXPECT_TRUE(service->updateAvailable("night-harbour"));
}

}  // namespace
}  // namespace zorvik::test
