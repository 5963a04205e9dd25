// The services' ring, switches and crash-report hooks.

#include <gtest/gtest.h>

#include "support_fixture.h"

namespace zorvik::testing {
namespace {

// Records each call as one line of text, so a test can compare the whole sequence at once; a
// breadcrumb gets its theme after a space only when one is given.
class RecordingCrashClient : public CrashReportClient {
public:
    std::vector<std::string> calls;
    void start(const CrashReporterOptions& options) override { calls.push_back("start " + options.dsn); }
    void close() override { calls.push_back("close"); }
    void discardReports() override { calls.push_back("discard"); }
    void addBreadcrumb(const std::string& category, const std::string& message,
                       const std::optional<std::string>& theme) override {
        calls.push_back("crumb " + category + ":" + message + (theme ? " " + *theme : ""));
    }
};

using SupportServicesCore = SupportFixture;

// Starting logs one line, app:launched, stamped with the scripted wall clock. Fifty breadcrumbs
// then push it out, so the ring holds at most fifty lines and drops the oldest first: after 51
// lines the front is t0 and the back t49.
TEST_F(SupportServicesCore, TheRingKeepsTheLastFiftyLines) {
    auto& support = startServices();
    ASSERT_EQ(support.logs().size(), 1u);
    EXPECT_EQ(support.logs().front(), "2026-05-01T12:00:00Z app:launched");
    for (int i = 0; i < 50; ++i) support.breadcrumb("theme", "apply", "t" + std::to_string(i));
    ASSERT_EQ(support.logs().size(), 50u);
    EXPECT_EQ(support.logs().front(), "2026-05-01T12:00:00Z theme:apply t0");
    EXPECT_EQ(support.logs().back(), "2026-05-01T12:00:00Z theme:apply t49");
}

// Only a DSN given as https text starts the reporter; http, empty text, a number or a missing key
// leave the client with no calls at all. Once started, switching off closes the client and
// discards its reports. A breadcrumb made while off reaches the ring but not the client. Switching
// back on starts the client again with the same DSN.
TEST_F(SupportServicesCore, CrashReportsStartAndCloseWithTheSwitch) {
    struct Case {
        const char* name;
        nlohmann::json dsn;
        bool starts;
    };
    for (const Case& c : {Case{"https", "https://key@crash.example/1", true}, Case{"http", "http://crash.example/1", false},
                          Case{"empty", "", false}, Case{"number", 7, false}, Case{"absent", nullptr, false}}) {
        SCOPED_TRACE(c.name);
        nlohmann::json properties = nlohmann::json::object();
        // The key is left out entirely for the absent case, since null marks it.
        if (!c.dsn.is_null()) properties["ZorvikCrashReporterDSN"] = c.dsn;
        auto client = std::make_shared<RecordingCrashClient>();
        // The client is set before start, so the start call and the launch breadcrumb are
        // recorded.
        services = SupportServices::make(environment(properties));
        services->setCrashReportClient(client);
        services->start(controller);
        EXPECT_EQ(services->crashReporterStarted(), c.starts);
        if (!c.starts) {
            EXPECT_TRUE(client->calls.empty());
            continue;
        }
        services->breadcrumb("theme", "apply", "Bad Theme");
        defaults->set(SupportServices::crashReportsKey, false);
        services->applyPreferences();
        services->breadcrumb("display", "changed", std::nullopt);
        defaults->set(SupportServices::crashReportsKey, true);
        services->applyPreferences();
        EXPECT_EQ(client->calls,
                  (std::vector<std::string>{"start https://key@crash.example/1", "crumb app:launched",
                                            "crumb theme:apply", "close", "discard",
                                            "start https://key@crash.example/1"}));
        EXPECT_EQ(services->logs().back(), "2026-05-01T12:00:00Z display:changed");
        // Removing the key returns the switch to its registered default before the next case,
        // which reuses the same defaults store.
        defaults->remove(SupportServices::crashReportsKey);
    }
}

// Only the exact text YES turns support on: yes leaves it off. Crash reports default to on and
// usage statistics to off. The installation identifier has 36 characters, is the same on every
// call and is stored in the defaults.
TEST_F(SupportServicesCore, SwitchesAndIdentifier) {
    auto& support = startServices({{"ZorvikSupportEnabled", "yes"}});
    EXPECT_FALSE(support.isSupportEnabled());
    EXPECT_TRUE(support.crashReportsEnabled());
    EXPECT_FALSE(support.usageStatsEnabled());
    const auto id = support.installationID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(support.installationID(), id);
    EXPECT_EQ(defaults->stringValue(SupportServices::installationIDKey), id);
    // Registered values are read, never saved.
    EXPECT_FALSE(defaults->value(SupportServices::crashReportsKey)->is_null());
    defaults->flush();
    UserDefaults reread(defaults->file());
    // The switch is absent in a fresh read of the flushed file, so its registered default was
    // never written.
    EXPECT_FALSE(reread.value(SupportServices::crashReportsKey));
    // The folder is private.
    EXPECT_EQ(std::filesystem::status(support.root()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(startServices({{"ZorvikSupportEnabled", "YES"}}).isSupportEnabled());
}

// With no screens, or counts up to 2,500,000, the class is standard. 8,294,400 (four times 1080p)
// and 9,000,000 give 4k. A 1080p screen next to one of 14,745,600 pixels gives 5k-plus.
TEST_F(SupportServicesCore, SizeClasses) {
    struct Case {
        std::vector<double> pixels;
        const char* sizeClass;
    };
    for (const Case& c : {Case{{}, "standard"}, Case{{1920.0 * 1080}, "standard"}, Case{{2'500'000}, "standard"},
                          Case{{1920.0 * 1080 * 4}, "4k"}, Case{{9'000'000}, "4k"},
                          Case{{1920.0 * 1080, 2560.0 * 1440 * 4}, "5k-plus"}})
        EXPECT_EQ(SupportServices::displaySizeClass(c.pixels), c.sizeClass);
}

}  // namespace
}  // namespace zorvik::testing
