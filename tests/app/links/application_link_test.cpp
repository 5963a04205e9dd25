// The application itself, end to end: started on the test desktop it registers itself for the
// scheme; the desktop's launcher runs it again for a link, and that second process hands the
// link to the first, which applies the theme on every display.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/user_defaults.h"
#include "platform/system/application_id.h"
#include "platform/system/desktop_entry.h"
#include "tests/app/app_test_support.h"
#include "tests/app/links/process_support.h"
#include "tests/distribution/catalog_fixture.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLinkedTheme = "meadow_noon";

class ApplicationLink : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestDesktop::shared().available()) GTEST_SKIP() << "no X server could be started";
        for (const char* name : {"run", "data", "config", "cache", "home", "bin dir", "resources/Gallery"})
            fs::create_directories(folder / name);
        fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
        // Two built-in themes, the second listed in the built-in catalog.
        writeTestResources(folder / "resources");
        writeTestResources(folder / "resources", kLinkedTheme);
        auto record = zorvik::testing::themeJSON(kLinkedTheme);
        const nlohmann::json catalog = {
            {"schemaVersion", 1}, {"version", 1}, {"publishedAt", "2026-01-01T00:00:00Z"}, {"themes", {record}}};
        writeFileAtomically(folder / "resources" / "Gallery" / "catalog-fallback.json", catalog.dump());
        writeFileAtomically(folder / "resources" / "properties.json",
                            nlohmann::json{{"CFBundleShortVersionString", "2.0"}}.dump());
        // The program under a path with a space, which the scheme's entry must quote.
        std::error_code linkError;
        fs::create_hard_link(ZORVIK_APP_PATH, program, linkError);
        if (linkError) fs::copy_file(ZORVIK_APP_PATH, program);
    }
    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", TestDesktop::shared().displayName()},
                {"ZORVIK_RESOURCES", (folder / "resources").string()},
                {"XDG_RUNTIME_DIR", (folder / "run").string()},
                {"XDG_DATA_HOME", (folder / "data").string()},
                {"XDG_CONFIG_HOME", (folder / "config").string()},
                {"XDG_CACHE_HOME", (folder / "cache").string()},
                {"HOME", (folder / "home").string()},
                {"LSAN_OPTIONS", "suppressions=" ZORVIK_SOURCE_DIR "/tests/app/lsan_app.supp"}};
    }
    // What the programs wrote to their standard error.
    std::string logs() const {
        std::string text;
        for (const char* name : {"primary.log", "gio.log"})
            for (const auto& line : readLines(folder / name)) text += std::string(name) + ": " + line + "\n";
        return text;
    }
    static bool fileContains(const fs::path& file, const std::string& text) {
        for (const auto& line : readLines(file))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    bool waitForThemes(const std::vector<std::string>& expected, double seconds = 60) const {
        for (double waited = 0; waited < seconds; waited += 0.1) {
            if (TestDesktop::shared().shownThemes() == expected) return true;
            usleep(100000);
        }
        return false;
    }

    TemporaryFolder folder{"zorvik-app-link"};
    fs::path program = folder / "bin dir" / "zorvik app";
    Processes processes;
};

TEST_F(ApplicationLink, ALinkOpenedOnTheDesktopIsAppliedByTheRunningApplication) {
    const pid_t primary = processes.start(program.string(), {}, environment(), folder / "primary.log");
    ASSERT_GT(primary, 0);
    ASSERT_TRUE(waitForThemes({kDefaultTheme, kDefaultTheme})) << readLines(folder / "primary.log").size();
    // The launch's stills are titled as the theme's windows and may show before the program has
    // registered its links: the desktop's cache names the scheme's handler once it has.
    const fs::path cache = folder / "data" / "applications" / "mimeinfo.cache";
    for (double waited = 0; waited < 30 && !fileContains(cache, "x-scheme-handler/zorvik"); waited += 0.1) usleep(100000);
    ASSERT_TRUE(fileContains(cache, "x-scheme-handler/zorvik")) << logs();

    const auto entry = readDesktopEntry(folder / "data" / "applications" / desktopEntryName());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at("Exec"), "\"" + program.string() + "\" %u");

    const pid_t opener = processes.start("gio", {"open", std::string("zorvik://v1/apply?theme=") + kLinkedTheme},
                                         environment(), folder / "gio.log");
    EXPECT_EQ(processes.wait(opener, 30), 0);
    EXPECT_TRUE(waitForThemes({kLinkedTheme, kLinkedTheme})) << logs();

    // The link counts as the user's first steps. The settings are saved off the main thread, so
    // the file may show it a moment after the theme.
    const auto completed = [&] {
        return UserDefaults(folder / "config" / "zorvik" / "defaults.json").value("onboarding.completedVersion");
    };
    for (double waited = 0; waited < 10 && completed() != UserDefaults::Value(1); waited += 0.1) usleep(100000);
    EXPECT_EQ(completed(), UserDefaults::Value(1));

    // A link the application refuses takes one road whether or not it is a well-formed URL: one
    // line in the running application's log (and its notification), and the launch that brought
    // it says the same and fails.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"zorvik://v1/apply?theme=a b", "The link is not a well-formed URL (\u201czorvik://v1/apply?theme=a b\u201d)."},
        {"zorvik://v1/apply?theme=a\tb\x1b[2J",
         "The link is not a well-formed URL (\u201czorvik://v1/apply?theme=a\\tb\\x1b[2J\u201d)."},
        {"zorvik://v1/apply?theme=Bad", "The link names no theme Zorvik can open (\u201cBad\u201d)."},
    };
    for (const auto& [link, reason] : refused) {
        SCOPED_TRACE(link);
        const auto errors = folder / "launch.log";
        fs::remove(errors);
        EXPECT_EQ(processes.wait(processes.start(program.string(), {link}, environment(), errors), 30), 1);
        EXPECT_EQ(readLines(errors), std::vector<std::string>{"zorvik: " + reason});
        ASSERT_TRUE(pollUntil([&] { return fileContains(folder / "primary.log", "zorvik: " + reason); }, 10)) << logs();
    }
    for (const auto& line : readLines(folder / "primary.log"))
        EXPECT_EQ(line.find("zorvik: Zorvik: "), std::string::npos) << line;
    EXPECT_EQ(TestDesktop::shared().shownThemes(), (std::vector<std::string>{kLinkedTheme, kLinkedTheme}));

    ::kill(primary, SIGTERM);
    EXPECT_EQ(processes.wait(primary, 30), 0);
    EXPECT_TRUE(TestDesktop::shared().shownThemes().empty());
}

}  // namespace
}  // namespace zorvik::test

namespace zorvik::test {
namespace {

// A link that starts the application waits for its first theme and is applied after it.
TEST_F(ApplicationLink, ALinkThatStartsTheApplicationIsAppliedAfterStartUp) {
    const pid_t primary = processes.start(program.string(), {std::string("zorvik://v1/apply?theme=") + kLinkedTheme},
                                          environment(), folder / "primary.log");
    ASSERT_GT(primary, 0);
    EXPECT_TRUE(waitForThemes({kLinkedTheme, kLinkedTheme}));
    ::kill(primary, SIGTERM);
    EXPECT_EQ(processes.wait(primary, 30), 0);
}

}  // namespace
}  // namespace zorvik::test
