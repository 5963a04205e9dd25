// The controller's set-up makes the updater, after the support services have started, and the
// road's checks reach the application's update service.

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
#include "tests/app/app_test_support.h"
#include "tests/support/temporary_folder.h"

namespace zorvik::test {
namespace {

// What the controller asked of the update side, in order, and how far the support services were
// at the time.
class UpdatesJournal : public UpdateChecker {
public:
    // Records how many log entries the support services held at this moment; a null `support`
    // records 0, which fails the test's check of at least 1.
    void startUpdater() override {
        calls.push_back("startUpdater");
        supportLogsAtStart = support ? support->logs().size() : 0;
    }
    void checkNow() override { calls.push_back("checkNow"); }
    // Never reports a version, so the controller is never offered an update here.
    std::optional<std::string> availableVersion() const override { return std::nullopt; }

    std::shared_ptr<SupportServices> support;
    std::vector<std::string> calls;
    std::size_t supportLogsAtStart = 0;
};

// The road never installs here.
class NeverInstalls : public ThemeInstaller {
public:
    std::optional<CatalogTheme> catalogTheme(std::string_view) const override { return std::nullopt; }
    std::string appShortVersion() const override { return "1.0"; }
    void install(const std::string&, bool, Completion<std::filesystem::path> completion) override {
        // Every install fails at once through its completion, while remove below always completes
        // without an error.
        completion(std::make_exception_ptr(std::runtime_error("no installs in this test")));
    }
    void remove(const std::string&, std::function<void(std::exception_ptr)> completion) override { completion(nullptr); }
};

class ControllerUpdates : public ControllerOnDesktop {
protected:
    // The base SetUp may skip the test; returning before building the support services keeps a
    // skipped test from touching the folder or the controller.
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        if (IsSkipped()) return;
        SupportServices::Environment environment;
        environment.root = folder.path() / "Support";
        environment.defaults = defaults;
        // The support services live under the temporary folder and share the base fixture's
        // defaults, and they are connected before any test connects its links, so they exist when
        // setUp runs.
        support = SupportServices::make(environment);
        controller->connectSupport(support);
    }
    // Pending file writes are awaited after the base teardown, so none is still running when the
    // folder member is destroyed after this method returns.
    void TearDown() override {
        ControllerOnDesktop::TearDown();
        if (support) support->waitForFileWrites();
    }

    // Declared before `support`, so members are destroyed in reverse order: the support services
    // go first and the folder last.
    TemporaryFolder folder{"zorvik-controller-updates"};
    std::shared_ptr<SupportServices> support;
};

TEST_F(ControllerUpdates, SetUpStartsTheUpdaterOnceAfterTheSupportServices) {
    const auto updates = std::make_shared<UpdatesJournal>();
    // Giving the journal the fixture's support services lets startUpdater measure how far they had
    // got.
    updates->support = support;
    WallpaperController::LinkServices links;
    links.installer = std::make_shared<NeverInstalls>();
    links.updates = updates;
    links.defaults = defaults;
    controller->connectLinks(links);

    controller->setUp();
    EXPECT_EQ(updates->calls, std::vector<std::string>{"startUpdater"});
    EXPECT_GE(updates->supportLogsAtStart, 1u) << "the support services start first";
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    // Checked again after reaching "playing", so a second startUpdater from the asynchronous
    // start-up task would show up as an extra entry.
    EXPECT_EQ(updates->calls, std::vector<std::string>{"startUpdater"}) << "the start-up task starts nothing more";

    // The status menu's "Check for Updates…" is the service's check.
    const auto check = std::find_if(shell.statusMenu.begin(), shell.statusMenu.end(),
                                    [](const MenuItem& entry) { return entry.title == "Check for Updates\u2026"; });
    ASSERT_NE(check, shell.statusMenu.end());
    ASSERT_TRUE(check->enabled);
    // The expectation right after implies the menu action calls checkNow synchronously.
    check->action();
    EXPECT_EQ(updates->calls, (std::vector<std::string>{"startUpdater", "checkNow"}));
}

TEST(UpdateServiceCheckerTest, PassesTheRoadsCallsToTheService) {
    TemporaryFolder folder{"zorvik-update-checker"};
    UserDefaults defaults(folder.path() / "defaults.json");
    UpdatePreferencesService::Environment environment;
    // An empty feed URL and key make the service build no updater, so checkNow leaves the
    // not-configured notice.
    environment.properties = ApplicationProperties({{"ZorvikUpdateFeedURL", ""}, {"ZorvikUpdatePublicKey", ""}});
    environment.defaults = &defaults;
    environment.cacheFolder = folder.path() / "cache";
    environment.downloadsFolder = folder.path() / "Downloads";
    const auto service = UpdatePreferencesService::make(environment);
    UpdateServiceChecker checker(service);

    checker.startUpdater();
    EXPECT_FALSE(service->updater()) << "a build without a feed has no updater";
    checker.checkNow();
    EXPECT_EQ(service->notice(), std::optional<std::string>(UpdateTexts::notConfigured));
    EXPECT_FALSE(checker.availableVersion());
    UpdateItem item;
    // Both fields are set to "2.1", so the check holds whichever of the two the checker reports.
    item.version = item.displayVersion = "2.1";
    service->didFindValidUpdate(item);
    EXPECT_EQ(checker.availableVersion(), std::optional<std::string>("2.1"));
}

}  // namespace
}  // namespace zorvik::test
