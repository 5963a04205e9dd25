// The application records usage when the user allows it: a launch that plays its default theme
// past one periodic tick and is then asked to quit leaves a ledger with that time and one apply.

#include <gtest/gtest.h>

#include <signal.h>

#include "base/json.h"
#include "base/user_defaults.h"
#include "distribution/json_record.h"
#include "support/usage_ledger.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

TEST(ApplicationUsage, AQuitSavesThePlayedSecondsAndTheApply) {
    auto& desktop = TestDesktop::shared();
    if (!desktop.available()) GTEST_SKIP() << "no X server could be started";
    TemporaryFolder folder{"zorvik-app-usage"};
    const auto& home = folder.path();
    {
        UserDefaults defaults(home / "config" / "zorvik" / "defaults.json");
        defaults.set("diagnostics.usageStats.enabled", true);
        ASSERT_TRUE(defaults.flush());
    }
    auto app = desktop.server->run({ZORVIK_APP_PATH},
                                   desktop.appEnvironment(home),
                                   (home / "app.log").string());
    ASSERT_TRUE(app.started());
    // Past the first 15-second tick, which files the time played since the theme came up.
    sleep(20);
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(20), 0);

    const auto file = home / "data" / "zorvik" / "Support" / "activity.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto ledger = activityLedgerFromJSON(parseJSONStrict(bytesAsText(readFileCapped(file, 1 << 20))));
    ASSERT_FALSE(ledger.days.empty());
    std::int64_t applies = 0;
    double played = 0;
    for (const auto& [key, day] : ledger.days) {
        if (const auto found = day.events.find("themeApply"); found != day.events.end()) applies += found->second;
        if (const auto found = day.themeSeconds.find(kDefaultTheme); found != day.themeSeconds.end())
            played += found->second;
    }
    EXPECT_EQ(applies, 1);
    EXPECT_GT(played, 0);
    EXPECT_LE(played, 20);
}

}  // namespace
}  // namespace zorvik::test
