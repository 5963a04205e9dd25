/*
 * Exercises LivingSettings over a UserDefaults store kept in a temporary folder. Values written
 * raw into the store are read back through the getters. Setters are checked for what they save and
 * for which of them call onChange or an observer. Theme migration, the first-run login-item
 * default and a refused login registration are each driven end to end. Each case builds its stored
 * state with withStored, then opens a fresh UserDefaults on the same file, so only what was
 * flushed to disk is seen.
 */
#include "app/living_settings.h"

#include <gtest/gtest.h>

#include "base/dispatch.h"
#include "base/files.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

class LivingSettingsTest : public ::testing::Test {
protected:
    // Makes the test thread the main queue's own, so runPending in a test drains what was queued
    // to it on this thread.
    void SetUp() override { MainQueue::shared().adoptCurrentThread(); }

    std::filesystem::path defaultsFile() const { return folder.path() / "zorvik" / "defaults.json"; }
    // The login item's folder sits inside the temporary folder, so registering it and reading its
    // status stay within the test's own files.
    LoginItem loginItem() const { return LoginItem(folder.path() / "autostart", "/usr/bin/zorvik"); }

    // A store over the defaults as `prepare` left them on disk.
    void withStored(const std::function<void(UserDefaults&)>& prepare) {
        UserDefaults defaults(defaultsFile());
        prepare(defaults);
        // Flushed before the store goes out of scope, so the next UserDefaults opened on the same
        // file reads what prepare set.
        defaults.flush();
    }

    test::TemporaryFolder folder;
};

TEST_F(LivingSettingsTest, LoadingToleratesMissingAndMalformedValues) {
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> stored;
        std::function<void(const LivingSettings&)> check;
    };
    // Each case stores values of the wrong kind or spelling, and the settings are expected to fall
    // back to their defaults rather than fail.
    const std::vector<Case> cases = {
        {"empty store", [](UserDefaults&) {},
         [](const LivingSettings& s) {
             EXPECT_EQ(s.theme(), std::nullopt);
             EXPECT_TRUE(s.sameThemeOnAllDisplays());
             EXPECT_TRUE(s.themeByDisplay().empty());
             EXPECT_EQ(s.motion(), LivingSettings::Motion::normal);
             EXPECT_EQ(s.driftSpeed(), LivingSettings::Speed::normal);
             EXPECT_EQ(s.foam(), LivingSettings::Foam::normal);
             EXPECT_TRUE(s.blinks() && s.breath() && s.fireflies());
             EXPECT_FALSE(s.ecoCadence());
             EXPECT_TRUE(s.favorites().empty());
             EXPECT_FALSE(s.launchAtLogin());
         }},
        {"case-changed motion and numeric drift",
         [](UserDefaults& d) {
             // "Lively" with a capital differs from the saved spelling "lively", so it reads as
             // normal, and the numeric 2 for driftSpeed does the same; only the exact "visible" is
             // taken.
             d.set("motion", "Lively");
             d.set("driftSpeed", 2);
             d.set("foam", "visible");
         },
         [](const LivingSettings& s) {
             EXPECT_EQ(s.motion(), LivingSettings::Motion::normal);
             EXPECT_EQ(s.driftSpeed(), LivingSettings::Speed::normal);
             EXPECT_EQ(s.foam(), LivingSettings::Foam::visible);
         }},
        {"Booleans stored as text or other numbers",
         [](UserDefaults& d) {
             // Text is not read as a Boolean, so "false" leaves the default true. Numbers are: 0
             // reads false, while 2 and 1.0 both read true.
             d.set("blinks", "false");
             d.set("breath", 0);
             d.set("fireflies", 2);
             d.set("ecoCadence", 1.0);
         },
         [](const LivingSettings& s) {
             EXPECT_TRUE(s.blinks());
             EXPECT_FALSE(s.breath());
             EXPECT_TRUE(s.fireflies());
             EXPECT_TRUE(s.ecoCadence());
         }},
        {"a per-display map with one numeric value",
         [](UserDefaults& d) {
             // One non-text value discards the whole map, not just entry B.
             d.set("themeByDisplay", {{"A", "living_x"}, {"B", 3}});
         },
         [](const LivingSettings& s) { EXPECT_TRUE(s.themeByDisplay().empty()); }},
        {"favourites with a number, theme of another kind",
         [](UserDefaults& d) {
             // Likewise one number drops every favourite, and a numeric theme reads as no theme.
             d.set("favorites", nlohmann::json::array({"a", 1}));
             d.set("theme", 5);
         },
         [](const LivingSettings& s) {
             EXPECT_TRUE(s.favorites().empty());
             EXPECT_EQ(s.theme(), std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        // Removing the folder between cases keeps one case's stored values from leaking into the
        // next.
        std::filesystem::remove_all(folder.path() / "zorvik");
        withStored(c.stored);
        UserDefaults defaults(defaultsFile());
        LivingSettings settings(defaults, loginItem());
        SCOPED_TRACE(c.name);
        c.check(settings);
    }
}

TEST_F(LivingSettingsTest, SettersSaveAndCallTheOwnerAsTheirPropertyRequires) {
    {
        UserDefaults defaults(defaultsFile());
        LivingSettings settings(defaults, loginItem());
        int changes = 0, motionNotices = 0;
        settings.onChange = [&] { ++changes; };
        auto token = settings.observe(LivingSettings::Property::motion, [&] { ++motionNotices; });

        // Setting motion to its current value still counts, so onChange and the motion observer
        // each fire once.
        settings.setMotion(LivingSettings::Motion::normal);  // unchanged still saves and calls
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(motionNotices, 1);
        settings.setTheme("living_seaside_daisies_v2");
        settings.setFavorites({"b_theme", "a_theme", "B_theme"});
        // setTheme and setFavorites leave the count at 1, so neither calls onChange. Each of the
        // five setters after them adds one, reaching 6.
        EXPECT_EQ(changes, 1);
        settings.setThemeByDisplay({{"DISPLAY-1", "living_jungle_pond_v2"}});
        settings.setDriftSpeed(LivingSettings::Speed::slow);
        settings.setFoam(LivingSettings::Foam::visible);
        settings.setMotion(LivingSettings::Motion::lively);
        settings.setEcoCadence(true);
        EXPECT_EQ(changes, 6);
        // Runs what the setters queued on the main queue before the store closes, so the reread
        // below sees every saved value.
        MainQueue::shared().runPending();
    }
    UserDefaults reread(defaultsFile());
    // Favourites are saved sorted by byte value, so "B_theme" precedes both lowercase names.
    EXPECT_EQ(reread.value("favorites"), nlohmann::json::array({"B_theme", "a_theme", "b_theme"}));
    EXPECT_EQ(reread.stringValue("motion"), "lively");
    LivingSettings settings(reread, loginItem());
    EXPECT_EQ(settings.theme(), "living_seaside_daisies_v2");
    EXPECT_EQ(settings.themeByDisplay().at("DISPLAY-1"), "living_jungle_pond_v2");
    // With lively motion, slow drift and visible foam stored, the tuning yields 1.4, 2.0 and 1.6.
    const V2Tuning tuning = settings.tuning();
    EXPECT_DOUBLE_EQ(tuning.motion, 1.4);
    EXPECT_DOUBLE_EQ(tuning.drift, 2.0);
    EXPECT_DOUBLE_EQ(tuning.foam, 1.6);
    EXPECT_TRUE(tuning.ecoCadence);

    const nlohmann::json diagnostics = settings.diagnostics();
    // Eleven keys with favourites left out; an unset theme is reported as an empty string, as
    // checked below.
    EXPECT_EQ(diagnostics.size(), 11u);
    EXPECT_EQ(diagnostics["theme"], "living_seaside_daisies_v2");
    EXPECT_EQ(diagnostics["driftSpeed"], "slow");
    EXPECT_FALSE(diagnostics.contains("favorites"));

    settings.setTheme(std::nullopt);
    // reread is the very store the settings write to, so clearing the theme removes its key at
    // once.
    EXPECT_EQ(reread.value("theme"), std::nullopt);
    EXPECT_EQ(settings.diagnostics()["theme"], "");
}

TEST_F(LivingSettingsTest, MigrationRenamesRetiredIdentifiersEverywhere) {
    withStored([](UserDefaults& d) {
        d.set("theme", "living_jungle_pond");
        d.set("themeByDisplay", {{"A", "living_firefly_lake"}, {"B", "someone_elses"}});
        d.set("favorites", nlohmann::json::array({"living_blossom_peek"}));
    });
    {
        UserDefaults defaults(defaultsFile());
        LivingSettings settings(defaults, loginItem());
        int changes = 0;
        settings.onChange = [&] { ++changes; };
        // Retired identifiers are renamed wherever they appear: in the theme, in the per-display
        // map's values and in favourites. B's unknown identifier is kept, and the whole migration
        // calls onChange once.
        settings.migrateThemeIdentifiers(themeRenameMap());
        EXPECT_EQ(settings.theme(), "living_jungle_pond_v2");
        EXPECT_EQ(settings.themeByDisplay(),
                  (std::map<std::string, std::string>{{"A", "living_firefly_lake_v2"}, {"B", "someone_elses"}}));
        EXPECT_EQ(settings.favorites(), std::set<std::string>{"living_blossom_peek_v2"});
        EXPECT_EQ(changes, 1);
    }
    UserDefaults reread(defaultsFile());
    EXPECT_EQ(reread.stringValue("theme"), "living_jungle_pond_v2");
    EXPECT_EQ(reread.value("favorites"), nlohmann::json::array({"living_blossom_peek_v2"}));
}

TEST_F(LivingSettingsTest, TheFirstRunRegistersTheLoginItemOnceAndAUsersChoiceStays) {
    {
        UserDefaults defaults(defaultsFile());
        LivingSettings settings(defaults, loginItem());
        // On a fresh store the default turns launch at login on, registers the item and records
        // launchAtLogin.defaultApplied.
        settings.applyLaunchAtLoginDefault();
        EXPECT_TRUE(settings.launchAtLogin());
        EXPECT_EQ(loginItem().status(), LoginItemStatus::enabled);
        EXPECT_EQ(defaults.boolValue("launchAtLogin.defaultApplied"), true);
        settings.setLaunchAtLogin(false);
        EXPECT_EQ(loginItem().status(), LoginItemStatus::notRegistered);
        EXPECT_EQ(settings.launchAtLoginError(), std::nullopt);
    }
    UserDefaults defaults(defaultsFile());
    LivingSettings second(defaults, loginItem());
    // The recorded flag keeps the second run from reapplying the default, so the user's earlier
    // false stays and the item stays unregistered.
    second.applyLaunchAtLoginDefault();
    EXPECT_FALSE(second.launchAtLogin());
    EXPECT_EQ(loginItem().status(), LoginItemStatus::notRegistered);
}

TEST_F(LivingSettingsTest, ARefusedRegistrationShowsTheReasonAndTheRealState) {
    // A regular file where the login item's folder should be makes the registration fail.
    writeFileAtomically(folder.path() / "autostart", std::string("a file where the folder should be"));
    UserDefaults defaults(defaultsFile());
    LivingSettings settings(defaults, loginItem());
    int notices = 0;
    auto token = settings.observe(LivingSettings::Property::launchAtLogin, [&] { ++notices; });
    settings.setLaunchAtLogin(true);
    // After the failure the switch reports the real state, off, and carries a non-empty reason.
    EXPECT_FALSE(settings.launchAtLogin());
    ASSERT_TRUE(settings.launchAtLoginError().has_value());
    EXPECT_FALSE(settings.launchAtLoginError()->empty());
    EXPECT_EQ(notices, 2);  // the switch, then its repair; no retry in between
}

TEST(StringDictionary, KeepsOnlyAllTextMaps) {
    // Only a JSON object whose every value is text becomes a map. An empty object gives an empty
    // map, while a single non-text value or an array gives nullopt.
    EXPECT_EQ(stringDictionary(nlohmann::json::object()), (std::map<std::string, std::string>{}));
    EXPECT_EQ(stringDictionary({{"a", "x"}}), (std::map<std::string, std::string>{{"a", "x"}}));
    EXPECT_EQ(stringDictionary({{"a", "x"}, {"b", true}}), std::nullopt);
    EXPECT_EQ(stringDictionary(nlohmann::json::array()), std::nullopt);
}

}  // namespace
}  // namespace zorvik
