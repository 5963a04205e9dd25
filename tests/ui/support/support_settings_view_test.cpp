// The settings' "Updates & Feedback" section as its view model: what it shows on a fresh
// installation, which user changes re-apply the support preferences, and the update notice.

#include <gtest/gtest.h>

#include "ui/support/support_settings_view.h"

#include <memory>
#include <optional>
#include <string>

#include "base/user_defaults.h"
#include "support/support_services.h"
#include "support/update_preferences_service.h"
#include "helpers/updates_without_feed.h"
#include "support/update_texts.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik::test {
namespace {

class SupportSettingsViewTest : public ::testing::Test {
protected:
    SupportSettingsViewTest() { updates = makeUpdatesWithoutFeed(defaults, folder.path()); }

    std::unique_ptr<SupportSettingsView> makeView() {
        SupportSettingsView::Services services;
        services.defaults = &defaults;
        services.updates = updates;
        services.applyPreferences = [this] { ++applies; };
        auto view = std::make_unique<SupportSettingsView>(std::move(services));
        QObject::connect(view.get(), &SupportSettingsView::changed, [this] { ++announcements; });
        return view;
    }

    TemporaryFolder folder{"zorvik-support-section"};
    UserDefaults defaults{folder.path() / "defaults.json"};
    std::shared_ptr<UpdatePreferencesService> updates;
    int applies = 0;
    int announcements = 0;
};

TEST_F(SupportSettingsViewTest, AFreshInstallationShowsTheDefaultsAndShowingAppliesNothing) {
    const auto view = makeView();
    EXPECT_TRUE(view->crashReports());
    EXPECT_FALSE(view->usageStats());
    EXPECT_TRUE(view->automaticUpdates());
    EXPECT_TRUE(view->notice().isEmpty());
    // A second section over the same store, as the window builds one each time it shows it.
    const auto again = makeView();
    EXPECT_TRUE(again->crashReports());
    EXPECT_EQ(applies, 0);
}

TEST_F(SupportSettingsViewTest, EachPermissionChangeAppliesThePreferencesOnce) {
    const auto view = makeView();
    view->setCrashReports(false);
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(defaults.boolValue(SupportServices::crashReportsKey), std::optional<bool>(false));
    EXPECT_FALSE(view->crashReports());

    view->setUsageStats(true);
    EXPECT_EQ(applies, 2);
    EXPECT_EQ(defaults.boolValue(SupportServices::usageStatsKey), std::optional<bool>(true));

    // The value already stored is no change: nothing to apply, but the switch hears it again.
    announcements = 0;
    view->setUsageStats(true);
    EXPECT_EQ(applies, 2);
    EXPECT_EQ(announcements, 1);

    view->setCrashReports(true);
    EXPECT_EQ(applies, 3);
    EXPECT_TRUE(view->crashReports());
}

TEST_F(SupportSettingsViewTest, TheUpdateSwitchStoresBothOfTheUpdatersSwitches) {
    const auto view = makeView();
    view->setAutomaticUpdates(false);
    EXPECT_FALSE(view->automaticUpdates());
    EXPECT_EQ(defaults.boolValue(UpdatePreferencesService::automaticChecksKey), std::optional<bool>(false));
    EXPECT_EQ(defaults.boolValue(UpdatePreferencesService::automaticDownloadsKey), std::optional<bool>(false));
    EXPECT_GE(announcements, 1);
    EXPECT_EQ(applies, 0) << "the update switch is not a support permission";
}

TEST_F(SupportSettingsViewTest, ACheckWithoutAFeedShowsTheNoticeUntilItIsCleared) {
    const auto view = makeView();
    view->checkForUpdates();
    EXPECT_EQ(view->notice().toStdString(), UpdateTexts::notConfigured);
    EXPECT_EQ(announcements, 1);
    // The banner's "OK" clears it for the section too.
    updates->clearNotice();
    EXPECT_TRUE(view->notice().isEmpty());
    EXPECT_EQ(announcements, 2);
}

}  // namespace
}  // namespace zorvik::test
