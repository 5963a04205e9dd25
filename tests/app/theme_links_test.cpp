/*
 * Tests ThemeLinks, which turns links and gallery requests into installs, selections, per-display
 * choices, update checks and notices. Fakes of the installer, the update checker and the host
 * record every call. FakeInstaller keeps installs pending until a test calls finish, so each test
 * decides the order in which installs complete. Links that come in before finishStartup are
 * queued, and the later ones then run in the order they arrived. Because the fixture adopts the
 * test thread as the main queue, work that is posted runs only when runPending is called.
 */
#include "app/theme_links.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "app/living_settings.h"
#include "base/dispatch.h"
#include "tests/distribution/catalog_fixture.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

// The distribution service as the road sees it: installs wait until the test finishes them.
class FakeInstaller : public ThemeInstaller {
public:
    // A pending install together with the completion that finish will call.
    struct Install {
        std::string id;
        Completion<std::filesystem::path> completion;
    };
    std::optional<CatalogTheme> catalogTheme(std::string_view id) const override {
        const auto found = catalog.find(std::string(id));
        return found == catalog.end() ? std::nullopt : std::optional<CatalogTheme>(found->second);
    }
    std::string appShortVersion() const override { return version; }
    // No request in these tests asks for an update install.
    void install(const std::string& id, bool update, Completion<std::filesystem::path> completion) override {
        EXPECT_FALSE(update);
        // An installed theme's install ends at once, as the distribution service's does.
        if (onDisk.count(id)) return completion(std::filesystem::path("/packages") / id);
        installs.push_back({id, std::move(completion)});
    }
    void remove(const std::string& id, std::function<void(std::exception_ptr)> completion) override {
        removed.push_back(id);
        completion(std::make_exception_ptr(std::runtime_error("busy")));  // ignored by the road
    }
    // Finishes the oldest install of `id`.
    void finish(const std::string& id, bool ok = true) {
        for (auto it = installs.begin(); it != installs.end(); ++it) {
            if (it->id != id) continue;
            auto completion = std::move(it->completion);
            installs.erase(it);
            if (ok)
                completion(std::filesystem::path("/packages") / id);
            else
                completion(std::make_exception_ptr(std::runtime_error("failed")));
            return;
        }
        // Finishing an id with nothing pending fails the test instead of passing quietly.
        ADD_FAILURE() << "no install of " << id;
    }

    std::map<std::string, CatalogTheme> catalog;
    std::set<std::string> onDisk;
    std::string version = "2.9.5";
    std::vector<Install> installs;
    std::vector<std::string> removed;
};

class FakeUpdates : public UpdateChecker {
public:
    // Each check only counts. The tests set available and message beforehand, and ThemeLinks reads
    // them after calling checkNow.
    void checkNow() override { ++checks; }
    std::optional<std::string> availableVersion() const override { return available; }
    std::optional<std::string> notice() const override { return message; }
    int checks = 0;
    std::optional<std::string> available;
    std::optional<std::string> message;
};

class FakeHost : public ThemeLinkHost {
public:
    FakeHost(UserDefaults& defaults, const std::filesystem::path& folder)
        : settings_(defaults, LoginItem(folder / "autostart", "/usr/bin/zorvik")) {
        settings_.onChange = [this] { ++reloadsScheduled; };
    }
    bool sameThemeOnAllDisplays() const override { return settings_.sameThemeOnAllDisplays(); }
    void setThemeForDisplay(const std::string& displayKey, const std::string& themeID) override {
        // The whole map is copied, changed and written back, so each per-display choice triggers
        // one onChange.
        auto byDisplay = settings_.themeByDisplay();
        byDisplay[displayKey] = themeID;
        settings_.setThemeByDisplay(std::move(byDisplay));
    }
    ThemeApplyIntent& applyIntent() override { return intent; }
    std::optional<std::string> selectedTheme() const override { return selected; }
    std::vector<std::string> shownThemes() const override { return shown; }
    void select(const std::string& themeID) override {
        selected = themeID;
        selections.push_back(themeID);
    }
    void openGallery() override { ++galleryOpens; }
    void closeWelcome() override { ++welcomeCloses; }
    void notifyLinkFailure(const std::string& reason) override { notices.push_back(reason); }
    void notifyUpdateNotice(const std::string& notice) override { updateNotices.push_back(notice); }

    LivingSettings settings_;
    ThemeApplyIntent intent;
    std::optional<std::string> selected;
    std::vector<std::string> shown;
    std::vector<std::string> selections;
    int galleryOpens = 0;
    int welcomeCloses = 0;
    int reloadsScheduled = 0;
    std::vector<std::string> notices;
    std::vector<std::string> updateNotices;
};

class ThemeLinksTest : public ::testing::Test {
protected:
    // Posted work waits until runPending; TearDown drains whatever is still queued.
    void SetUp() override { MainQueue::shared().adoptCurrentThread(); }
    void TearDown() override { MainQueue::shared().runPending(); }

    // A failed ASSERT here returns only from this helper, not from the test.
    void open(const char* text) {
        const auto link = Link::read(text);
        ASSERT_TRUE(link) << text;
        links->handleURL(*link);
    }
    // Both onboarding markers must be written: the onboarding key equal to 1 and galleryShown
    // true.
    bool markersWritten() const {
        return defaults.value(ThemeLinks::onboardingKey) == UserDefaults::Value(1) &&
               defaults.boolValue(ThemeLinks::galleryShownKey) == true;
    }
    static CatalogTheme theme(const std::string& id, const std::string& minAppVersion) {
        auto json = zorvik::testing::themeJSON(id);
        json["minAppVersion"] = minAppVersion;
        return CatalogTheme::fromJSON(json);
    }

    test::TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    FakeHost host{defaults, folder.path()};
    FakeInstaller installer;
    FakeUpdates updates;
    // Members are built in order of declaration, so folder, defaults, host, installer and updates
    // all exist before ThemeLinks is made. The shared_ptr lets a test destroy the road while
    // installs are still pending.
    std::shared_ptr<ThemeLinks> links = ThemeLinks::make(host, installer, updates, defaults);
};

TEST_F(ThemeLinksTest, LinksDuringLaunchWaitForStartupAndRunInArrivalOrder) {
    links->queueStartupURLs({*Url::parse("zorvik://v1/apply?theme=a")});
    open("zorvik://v1/apply?theme=b");
    open("zorvik://elsewhere");
    // The non-apply link is queued too, so three links wait.
    EXPECT_EQ(links->startupURLs().size(), 3u);
    EXPECT_TRUE(installer.installs.empty());
    EXPECT_FALSE(markersWritten());

    links->finishStartup();
    EXPECT_TRUE(links->startupURLs().empty());
    EXPECT_TRUE(links->openedByURL());
    ASSERT_EQ(installer.installs.size(), 2u);
    EXPECT_EQ(installer.installs[0].id, "a");
    EXPECT_EQ(installer.installs[1].id, "b");
    // The "elsewhere" link opens the gallery; the two apply links start installs.
    EXPECT_EQ(host.galleryOpens, 1);
    // Both were for every display: only the later one is still wanted.
    installer.finish("a");
    installer.finish("b");
    EXPECT_EQ(host.selections, std::vector<std::string>{"b"});

    links->finishStartup();  // once only
    // The installs were emptied by finish, so a size of 0 shows that the second call queued
    // nothing again.
    EXPECT_EQ(installer.installs.size(), 0u);
}

TEST_F(ThemeLinksTest, OfABurstOfLinksToInstalledThemesOnlyTheLastIsApplied) {
    installer.onDisk = {"a", "b"};
    std::vector<Link> burst;
    // 1,000 links alternate between a and b, and a final "a" makes 1,001. Each install completes
    // inside install(), because both themes are on disk.
    for (int i = 0; i < 1000; ++i) burst.push_back(*Url::parse(i % 2 ? "zorvik://v1/apply?theme=b" : "zorvik://v1/apply?theme=a"));
    burst.push_back(*Url::parse("zorvik://v1/apply?theme=a"));
    links->queueStartupURLs(std::move(burst));
    links->finishStartup();
    // The installs ended at once, but are taken up after the links' turn, when only the last
    // request is current.
    EXPECT_TRUE(host.selections.empty());
    MainQueue::shared().runPending();
    EXPECT_EQ(host.selections, std::vector<std::string>{"a"});

    // One link on its own is applied on the next turn too; a later request of another road
    // in the same turn overtakes it.
    open("zorvik://v1/apply?theme=b");
    MainQueue::shared().runPending();
    EXPECT_EQ(host.selections, (std::vector<std::string>{"a", "b"}));
    open("zorvik://v1/apply?theme=a");
    links->downloadAndApply("slow", std::nullopt);
    MainQueue::shared().runPending();
    installer.finish("slow");
    EXPECT_EQ(host.selections, (std::vector<std::string>{"a", "b", "slow"}));
}

TEST_F(ThemeLinksTest, WhatEachLinkChanges) {
    links->finishStartup();
    struct Case {
        const char* url;
        bool marks;
        int galleryOpens;
        int installs;
        // Each case starts from cleared markers, counters and installs, so the counts belong to
        // that one link alone.
        int notices = 0;  // a refused link says so, once
    };
    const std::vector<Case> cases = {
        {"https://v1/apply?theme=x", false, 0, 0},
        {"ZORVIK://v1/apply?theme=x", false, 0, 0},
        {"zorvik://v1/apply", true, 1, 0},
        {"zorvik://other/apply?theme=x", true, 1, 0},
        {"zorvik://v1/apply?theme=..%2F..", true, 0, 0, 1},
        {"zorvik://v1/apply?theme=ok_id", true, 0, 1},
        // A link of the scheme that is no well-formed URL is refused as a bad identifier is,
        // whatever it would ask for; one of another scheme is ignored.
        {"zorvik://v1/apply?theme=a b", true, 0, 0, 1},
        {"zorvik://v1/apply?theme=ok_id\x01", true, 0, 0, 1},
        {"zorvik://v1/apply?theme=caf\u00e9", true, 0, 0, 1},
        {"zorvik://v1/gallery\t", true, 0, 0, 1},
        {"https://v1/apply?theme=a b", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        defaults.remove(ThemeLinks::onboardingKey);
        defaults.remove(ThemeLinks::galleryShownKey);
        host.galleryOpens = host.welcomeCloses = 0;
        host.notices.clear();
        installer.installs.clear();
        open(c.url);
        EXPECT_EQ(static_cast<int>(host.notices.size()), c.notices);
        EXPECT_EQ(markersWritten(), c.marks);
        EXPECT_EQ(host.welcomeCloses, c.marks ? 1 : 0);
        EXPECT_EQ(host.galleryOpens, c.galleryOpens);
        EXPECT_EQ(static_cast<int>(installer.installs.size()), c.installs);
    }
}

TEST_F(ThemeLinksTest, RefusedLinksLeaveThePendingApplyCurrent) {
    links->finishStartup();
    // The link with a bad identifier, the malformed link and the gallery's "../evil" request are
    // all refused without replacing "wanted". That is why exactly one install is pending.
    links->downloadAndApply("wanted", std::nullopt);
    open("zorvik://v1/apply?theme=..%2Fevil");
    open("zorvik://v1/apply?theme=wanted later");
    links->downloadAndApply("../evil", std::nullopt);
    ASSERT_EQ(installer.installs.size(), 1u);
    installer.finish("wanted");
    EXPECT_EQ(host.selections, std::vector<std::string>{"wanted"});
    EXPECT_FALSE(host.settings_.themeByDisplay().count("../evil"));
}

TEST_F(ThemeLinksTest, ThemeNeedingANewerAppStartsAnUpdateCheckInstead) {
    // "2.10" is newer than "2.9.5" because the versions are compared part by part (10 > 9), not as
    // text.
    installer.catalog.insert_or_assign("fresh", theme("fresh", "2.10"));
    installer.version = "2.9.5";
    links->downloadAndApply("fresh", std::nullopt);
    EXPECT_EQ(updates.checks, 1);
    EXPECT_TRUE(installer.installs.empty());
    EXPECT_TRUE(host.intent.requests.empty());
    EXPECT_EQ(host.galleryOpens, 0);  // nothing found: no banner to show

    // Once a newer version is known, the same request opens the gallery for the update banner.
    updates.available = "2.10.0";
    links->downloadAndApply("fresh", std::nullopt);
    EXPECT_EQ(host.galleryOpens, 1);
    EXPECT_TRUE(host.updateNotices.empty());

    installer.version = "2.10.0";
    links->downloadAndApply("fresh", std::nullopt);
    EXPECT_EQ(installer.installs.size(), 1u);
    // A theme missing from the catalog has no minimum version and installs directly.
    links->downloadAndApply("unknown_to_catalog", std::nullopt);
    EXPECT_EQ(installer.installs.size(), 2u);
}

// The gallery opens for a newer version only; a check that ends in the service's notice alone
// tells the notice instead, and one that finds nothing says nothing.
TEST_F(ThemeLinksTest, UpdateCheckOpensTheGalleryOnlyForANewerVersion) {
    struct Case {
        const char* name;
        std::optional<std::string> available;
        std::optional<std::string> notice;
        int galleryOpens;
        std::vector<std::string> updateNotices;
    };
    const std::vector<Case> cases{
        {"nothing found", std::nullopt, std::nullopt, 0, {}},
        {"a notice only", std::nullopt, "Updates are not configured yet.", 0, {"Updates are not configured yet."}},
        {"a version", "2.10.0", std::nullopt, 1, {}},
        // The banner shows both; the version is what the gallery is opened for.
        {"a version and a notice", "2.10.0", "Updates are not configured yet.", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.galleryOpens = 0;
        host.updateNotices.clear();
        updates.available = c.available;
        updates.message = c.notice;
        // The checks add up across cases, so each case compares against the count before it.
        const int checks = updates.checks;
        links->checkUpdates();
        EXPECT_EQ(updates.checks, checks + 1);
        EXPECT_EQ(host.galleryOpens, c.galleryOpens);
        EXPECT_EQ(host.updateNotices, c.updateNotices);
    }
}

TEST_F(ThemeLinksTest, LaterRequestForAllDisplaysVoidsAPerDisplayOne) {
    // Per-display choices apply only with the same-theme setting turned off.
    host.settings_.setSameThemeOnAllDisplays(false);
    links->downloadAndApply("x", std::string("A"));
    links->downloadAndApply("y", std::nullopt);
    installer.finish("y");
    installer.finish("x");
    // The per-display request for x was replaced by the later request for all displays, so its
    // late finish records nothing.
    EXPECT_EQ(host.selections, std::vector<std::string>{"y"});
    EXPECT_TRUE(host.settings_.themeByDisplay().empty());
}

TEST_F(ThemeLinksTest, PerDisplayFinishWhileAThemeIsSelectedOnlyRecordsTheChoice) {
    host.settings_.setSameThemeOnAllDisplays(false);
    host.selected = "current";
    const int reloadsBefore = host.reloadsScheduled;
    links->downloadAndApply("x", std::string("A"));
    installer.finish("x");
    // One display's choice is recorded and one reload scheduled. The theme already selected stays
    // selected.
    EXPECT_EQ(host.settings_.themeByDisplay(), (std::map<std::string, std::string>{{"A", "x"}}));
    EXPECT_EQ(host.reloadsScheduled, reloadsBefore + 1);
    EXPECT_TRUE(host.selections.empty());

    // With nothing selected the per-display choice is recorded and the theme selected.
    host.selected.reset();
    links->downloadAndApply("z", std::string("B"));
    installer.finish("z");
    EXPECT_EQ(host.settings_.themeByDisplay().at("B"), "z");
    EXPECT_EQ(host.selections, std::vector<std::string>{"z"});
}

TEST_F(ThemeLinksTest, DisplayKeyIsDroppedWhileTheSameThemeShowsEverywhere) {
    links->downloadAndApply("x", std::string("A"));
    // With the same theme on all displays, the request is kept under "all" and display "A" is
    // forgotten.
    EXPECT_EQ(host.intent.requests.count("all"), 1u);
    installer.finish("x");
    EXPECT_TRUE(host.settings_.themeByDisplay().empty());
    EXPECT_EQ(host.selections, std::vector<std::string>{"x"});
}

TEST_F(ThemeLinksTest, ALinkWhoseThemeFailsToInstallSaysWhyOnceAndTheGalleryRoadDoesNot) {
    links->finishStartup();
    open("zorvik://v1/apply?theme=missing_theme");
    installer.finish("missing_theme", false);
    ASSERT_EQ(host.notices.size(), 1u);
    // A failed link install produces exactly one notice, built from the theme id and the
    // installer's error text.
    EXPECT_EQ(host.notices[0], ThemeLinks::failedLinkReason("missing_theme", "failed"));
    // The gallery's own apply shows its failure in the gallery; no notification.
    links->downloadAndApply("other_theme", std::nullopt);
    installer.finish("other_theme", false);
    EXPECT_EQ(host.notices.size(), 1u);
    open("zorvik://v1/apply?theme=..%2Fevil");
    ASSERT_EQ(host.notices.size(), 2u);
    EXPECT_EQ(host.notices[1], "The link names no theme Zorvik can open (\u201c../evil\u201d).");
    open("zorvik://v1/apply?theme=a b");
    ASSERT_EQ(host.notices.size(), 3u);
    EXPECT_EQ(host.notices[2], "The link is not a well-formed URL (\u201czorvik://v1/apply?theme=a b\u201d).");
}

TEST_F(ThemeLinksTest, FailedInstallStaleTokenAndGoneRoadApplyNothing) {
    // Each of three ways applies nothing: the install fails, the intent is reset so the token is
    // stale, or the road is destroyed before its install ends.
    links->downloadAndApply("broken", std::nullopt);
    installer.finish("broken", false);
    links->downloadAndApply("stale", std::nullopt);
    host.intent.reset();
    installer.finish("stale");
    links->downloadAndApply("orphan", std::nullopt);
    links.reset();
    installer.finish("orphan");
    EXPECT_TRUE(host.selections.empty());
}

TEST_F(ThemeLinksTest, RemoveDownloadKeepsWhatIsShownOrSelected) {
    host.shown = {"on_screen"};
    host.selected = "chosen";
    // A theme that is on screen or selected is never passed to the installer's remove.
    links->removeDownload("on_screen");
    links->removeDownload("chosen");
    EXPECT_TRUE(installer.removed.empty());
    links->removeDownload("spare");
    // "spare" is removed even though the fake's remove reports an error, which the road ignores.
    EXPECT_EQ(installer.removed, std::vector<std::string>{"spare"});
}

}  // namespace
}  // namespace zorvik
