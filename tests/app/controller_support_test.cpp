// What the controller tells the support services: the launch, each apply with its breadcrumb,
// the usage steps of playback and stop, and what the services read back of it; and the update
// side it starts right after them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/update_service_checker.h"
#include "support/support_services.h"
#include "support/update_texts.h"
#include "helpers/updates_without_feed.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

// Each test here starts from a controller that already has support services connected. The
// services keep their files in a per-test temporary folder and read the same defaults store as the
// controller.
class ControllerSupport : public ControllerOnDesktop {
protected:
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        // The base fixture can skip the test. Returning early then leaves support null, which is
        // why TearDown checks it before waiting.
        if (IsSkipped()) return;
        // This is set before SupportServices::make, so the services start with usage stats on. The
        // apply counts checked through applies() come from the ledger those stats fill.
        defaults->set(SupportServices::usageStatsKey, true);
        SupportServices::Environment environment;
        environment.root = folder.path() / "Support";
        environment.defaults = defaults;
        support = SupportServices::make(environment);
        // The services are connected before any test calls setUp(), so the launch is the first
        // thing they log.
        controller->connectSupport(support);
    }
    void TearDown() override {
        ControllerOnDesktop::TearDown();
        // This waits for pending file writes before the members are destroyed. The temporary
        // folder goes after TearDown, so no write lands in a folder that is being removed.
        if (support) support->waitForFileWrites();
    }
    // Sums the "themeApply" count over every day in the ledger. A day without that event adds
    // nothing, and a run that crosses into a new day still gives the full total.
    std::int64_t applies() const {
        std::int64_t count = 0;
        for (const auto& [key, day] : support->ledger().days)
            if (const auto found = day.events.find("themeApply"); found != day.events.end()) count += found->second;
        return count;
    }

    // Declared before support, so support is destroyed first and the folder it writes into
    // outlives it.
    TemporaryFolder folder{"zorvik-controller-support"};
    std::shared_ptr<SupportServices> support;
};

// The launch is logged before the first apply, and that apply both appears in the log and counts
// once in the ledger.
TEST_F(ControllerSupport, SetUpStartsTheServicesAndEveryApplyIsCounted) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_GE(support->logs().size(), 2u);
    EXPECT_NE(support->logs()[0].find(" app:launched"), std::string::npos);
    EXPECT_NE(support->logs()[1].find(std::string(" theme:apply ") + kDefaultTheme), std::string::npos);
    EXPECT_EQ(applies(), 1);

    const auto snapshot = support->diagnosticSnapshot();
    EXPECT_EQ(snapshot.state, "playing");
    EXPECT_EQ(snapshot.themes, std::vector<std::string>{kDefaultTheme});
    EXPECT_EQ(snapshot.displayCount, static_cast<std::int64_t>(controller->windows().size()));
    EXPECT_EQ(snapshot.preset, "normal");

    // Selecting the theme that is already applied, with the second argument true, still counts as
    // a new apply: the count goes from 1 to 2.
    controller->select(kDefaultTheme, true);
    EXPECT_EQ(applies(), 2);
    ASSERT_TRUE(waitForState("playing"));
    controller->stop();
    EXPECT_EQ(support->diagnosticSnapshot().state, "stopped");
    // This checks right after stop() without waiting for file work, so the activity file must
    // already exist from the apply.
    EXPECT_TRUE(std::filesystem::exists(support->activityFile())) << "an apply saves at once";
}

TEST_F(ControllerSupport, AScreenChangeLeavesABreadcrumb) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    Display* display = desktop().display();
    // Removes the RIGHT monitor. The helper call after it is what makes the change visible.
    deleteMonitor(display, "RIGHT");
    // Xvfb says nothing about a monitor edit; the EDID write that follows it is what notifies.
    ASSERT_TRUE(setOutputEdid(display, TestDesktop::leftEdid().bytes()));
    const auto changed = [&] {
        return std::ranges::any_of(support->logs(),
                                   [](const std::string& line) { return line.ends_with(" display:changed"); });
    };
    // Waits up to 20 for a log line ending in " display:changed", which the controller must pass
    // on to the services.
    EXPECT_TRUE(desktop().runUntil(changed, 20));
    desktop().splitIntoTwoMonitors();
    // The predicate is never true, so this runs events for the full 0.1 and lets the restored
    // two-monitor layout settle before the fixture tears down.
    desktop().runUntil([] { return false; }, 0.1);
}

// What the controller asked of the update side, in order, and how far the support services were
// at the time.
class UpdatesJournal : public UpdateChecker {
public:
    // Records the call and how many log lines the support services held at that moment. The test
    // uses that number to show the services had already started.
    void startUpdater() override {
        calls.push_back("startUpdater");
        // Stays 0 when no support services are attached.
        supportLogsAtStart = support ? support->logs().size() : 0;
    }
    void checkNow() override { calls.push_back("checkNow"); }
    // This journal never reports a newer version.
    std::optional<std::string> availableVersion() const override { return std::nullopt; }

    std::shared_ptr<SupportServices> support;
    std::vector<std::string> calls;
    std::size_t supportLogsAtStart = 0;
};

// The road never installs here.
class NeverInstalls : public ThemeInstaller {
public:
    // No theme is in the catalog. Every install fails through its completion with an exception,
    // and every remove succeeds with a null exception.
    std::optional<CatalogTheme> catalogTheme(std::string_view) const override { return std::nullopt; }
    std::string appShortVersion() const override { return "1.0"; }
    void install(const std::string&, bool, Completion<std::filesystem::path> completion) override {
        completion(std::make_exception_ptr(std::runtime_error("no installs in this test")));
    }
    void remove(const std::string&, std::function<void(std::exception_ptr)> completion) override { completion(nullptr); }
};

TEST_F(ControllerSupport, SetUpStartsTheUpdaterOnceAfterTheSupportServices) {
    const auto updates = std::make_shared<UpdatesJournal>();
    updates->support = support;
    WallpaperController::LinkServices links;
    links.installer = std::make_shared<NeverInstalls>();
    links.updates = updates;
    links.defaults = defaults;
    // The links are connected before setUp(), so setUp() is what starts the updater.
    controller->connectLinks(links);

    controller->setUp();
    // setUp() calls startUpdater exactly once and checkNow not at all.
    EXPECT_EQ(updates->calls, std::vector<std::string>{"startUpdater"});
    // At least one support log line, the launch, already existed when the updater started.
    EXPECT_GE(updates->supportLogsAtStart, 1u) << "the support services start first";
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    EXPECT_EQ(updates->calls, std::vector<std::string>{"startUpdater"}) << "the start-up task starts nothing more";

    // The status menu's "Check for Updates…" is the service's check.
    const auto check = std::find_if(shell.statusMenu.begin(), shell.statusMenu.end(),
                                    [](const MenuItem& entry) { return entry.title == "Check for Updates\u2026"; });
    ASSERT_NE(check, shell.statusMenu.end());
    ASSERT_TRUE(check->enabled);
    // Running the menu action adds a single checkNow after the earlier startUpdater.
    check->action();
    EXPECT_EQ(updates->calls, (std::vector<std::string>{"startUpdater", "checkNow"}));
}

// "Check for Updates…" in a build without a feed: the service's notice comes beside the tray item
// the user chose, and goes to the log; the gallery opens only for a newer version, and a gallery
// on screen shows the notice in its own banner.
TEST_F(ControllerSupport, CheckForUpdatesTellsTheNoticeWhereItWasAskedFor) {
    // A real update service built without a feed, wrapped in UpdateServiceChecker. Checking
    // therefore yields UpdateTexts::notConfigured as its notice.
    const auto service = makeUpdatesWithoutFeed(*defaults, folder.path());
    WallpaperController::LinkServices links;
    links.installer = std::make_shared<NeverInstalls>();
    links.updates = std::make_shared<UpdateServiceChecker>(service);
    links.defaults = defaults;
    controller->connectLinks(links);
    const auto gallery = std::make_shared<WindowStandIn>();
    controller->setGalleryWindow(gallery);
    controller->setUp();
    const auto check = [&] {
        const auto item = std::find_if(shell.statusMenu.begin(), shell.statusMenu.end(), [](const MenuItem& entry) {
            return entry.title == "Check for Updates\u2026";
        });
        // ASSERT inside a void lambda only returns from the lambda. The test goes on even if the
        // menu item is missing.
        ASSERT_NE(item, shell.statusMenu.end());
        item->action();
    };
    // The tray notice carries the "Zorvik: " prefix in front of the service's text.
    const std::string told = std::string("Zorvik: ") + UpdateTexts::notConfigured;

    ::testing::internal::CaptureStderr();
    check();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Nothing newer is known, so the gallery stays closed.
    EXPECT_EQ(gallery->shows, 0);
    EXPECT_EQ(shell.notices, std::vector<std::string>{told});
    // The log line uses the lowercase "zorvik: " prefix with the bare text and ends in a newline.
    EXPECT_NE(log.find(std::string("zorvik: ") + UpdateTexts::notConfigured + "\n"), std::string::npos) << log;
    // The tray text is not logged with a second prefix on top.
    EXPECT_EQ(log.find("zorvik: Zorvik: "), std::string::npos) << log;

    gallery->visible = true;
    // With the gallery visible, the notice goes to its banner instead: the tray still holds one
    // notice and the gallery is not shown again.
    check();
    EXPECT_EQ(shell.notices.size(), 1u) << "the gallery's banner shows it";
    EXPECT_EQ(gallery->shows, 0);

    gallery->visible = false;
    UpdateItem item;
    item.version = item.displayVersion = "2.1";
    // The service now knows of version 2.1, so the next check opens the hidden gallery once and
    // adds no tray notice.
    service->didFindValidUpdate(item);
    check();
    EXPECT_EQ(gallery->shows, 1) << "a newer version opens the gallery";
    EXPECT_EQ(shell.notices.size(), 1u);
}

// UpdateServiceChecker forwards start, check, notice and available version straight to the service
// it wraps.
TEST(UpdateServiceCheckerTest, PassesTheRoadsCallsToTheService) {
    TemporaryFolder folder{"zorvik-update-checker"};
    UserDefaults defaults(folder.path() / "defaults.json");
    const auto service = makeUpdatesWithoutFeed(defaults, folder.path());
    UpdateServiceChecker checker(service);

    checker.startUpdater();
    // Starting the checker without a feed leaves the service with no updater object.
    EXPECT_FALSE(service->updater()) << "a build without a feed has no updater";
    checker.checkNow();
    EXPECT_EQ(service->notice(), std::optional<std::string>(UpdateTexts::notConfigured));
    EXPECT_EQ(checker.notice(), service->notice());
    EXPECT_FALSE(checker.availableVersion());
    UpdateItem item;
    item.version = item.displayVersion = "2.1";
    service->didFindValidUpdate(item);
    // availableVersion reports the found item's version once the service has one.
    EXPECT_EQ(checker.availableVersion(), std::optional<std::string>("2.1"));
}

}  // namespace
}  // namespace zorvik::test
