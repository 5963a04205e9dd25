#include "distribution/service/distribution_fixture.h"

#include <unistd.h>

#include <iostream>
#include <thread>

#include "distribution/distribution_error.h"
#include "distribution/theme_id.h"

namespace zorvik::test {
namespace {

const std::string kDefault(ThemeDefaults::defaultThemeID);

class CreationTest : public DistributionFixture {};

TEST_F(CreationTest, PublishesTheBuiltInFallbackCatalogWithoutANotification) {
    writeFallback({testing::themeJSON(kDefault, 2), testing::themeJSON("night-harbour")});
    int changes = 0;
    auto service = makeService();
    auto token = service->observeChanges([&] { ++changes; });

    ASSERT_EQ(service->catalog().size(), 2u);
    EXPECT_EQ(service->catalog()[0].id, kDefault);
    EXPECT_EQ(service->bundledFallback(), service->catalog());
    EXPECT_EQ(service->catalogTheme("night-harbour")->id, "night-harbour");
    EXPECT_EQ(service->catalogTheme(kDefault)->version, 2);
    EXPECT_FALSE(service->catalogTheme("Night-Harbour"));  // exact match only
    EXPECT_FALSE(service->catalogTheme("missing"));
    EXPECT_FALSE(service->catalogError());
    EXPECT_TRUE(service->states().empty());
    EXPECT_TRUE(service->installed().empty());
    EXPECT_FALSE(service->hasLibrary());
    MainQueue::shared().runPending();
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(fs::exists(distributionFolder));  // nothing is made before start()
}

TEST_F(CreationTest, AnUnusableFallbackLeavesTheCatalogEmpty) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}},
        {"not JSON", [](const fs::path& file) { testing::writeBytes(file, testing::bytesOf("{\"themes\": [")); }},
        {"a theme without its id",
         [](const fs::path& file) {
             auto theme = testing::themeJSON("night-harbour");
             theme.erase("id");
             const nlohmann::json catalog = {{"schemaVersion", 1}, {"version", 1}, {"publishedAt", "x"}, {"themes", {theme}}};
             testing::writeBytes(file, testing::bytesOf(catalog.dump()));
         }},
        {"a folder", [](const fs::path& file) { fs::create_directories(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = resources / "Gallery" / "catalog-fallback.json";
        removeItemQuietly(file);
        c.prepare(file);
        auto service = makeService();
        EXPECT_TRUE(service->catalog().empty());
        EXPECT_TRUE(service->bundledFallback().empty());
        EXPECT_FALSE(service->catalogError());
    }
    auto environment = this->environment();
    environment.resources.reset();  // an application without resources
    EXPECT_TRUE(ThemeDistribution::make(environment)->catalog().empty());
}

TEST_F(CreationTest, BuiltInPackagesNeedAValidIdAndAManifest) {
    const fs::path daisies = addBuiltInPackage(kDefault);
    fs::create_directories(resources / "Themes" / "empty-theme.zvdesktop");  // no manifest.json
    fs::create_directories(resources / "Themes" / "Upper.zvdesktop");
    testing::writeBytes(resources / "Themes" / "Upper.zvdesktop" / "manifest.json", testing::bytesOf("{}"));
    fs::create_directories(resources / "Themes" / ".." / "escape.zvdesktop");
    testing::writeBytes(resources / "escape.zvdesktop" / "manifest.json", testing::bytesOf("{}"));

    struct Case {
        std::string id;
        std::optional<fs::path> expected;
    };
    const std::vector<Case> cases = {
        {kDefault, daisies},
        {"empty-theme", std::nullopt},
        {"Upper", std::nullopt},          // not a theme identifier
        {"../escape", std::nullopt},      // nor is a path
        {"", std::nullopt},
        {"not-there", std::nullopt},
    };
    auto service = makeService();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ThemeDistribution::bundledPackageURL(c.id, resources), c.expected);
        EXPECT_EQ(service->packageURL(c.id), c.expected);
    }
    EXPECT_FALSE(ThemeDistribution::bundledPackageURL(kDefault, std::nullopt));
}

TEST_F(CreationTest, TheStaticLookupReadsTheProcessResourceFolderFromAnyThread) {
    const fs::path daisies = addBuiltInPackage(kDefault);
    ::setenv("ZORVIK_RESOURCES", resources.c_str(), 1);
    std::optional<fs::path> found;
    std::thread([&] { found = ThemeDistribution::bundledPackageURL(kDefault); }).join();
    ::unsetenv("ZORVIK_RESOURCES");
    EXPECT_EQ(found, daisies);
}

TEST_F(CreationTest, AnInstalledPackageIsPreferredOverTheBuiltInOne) {
    writeFallback({testing::themeJSON(kDefault, 1)});
    const fs::path builtIn = addBuiltInPackage(kDefault);
    fs::path installedPackage;
    {
        ThemeLibrary library(distributionFolder / "Packages", loadAsTheme());
        const auto archive = makeThemeArchive(home.path() / "daisies.zvstore", kDefault, 2);
        installedPackage = library.installTheme(archive.theme(), archive.file, kAppVersion);
    }
    auto service = makeService();
    EXPECT_EQ(service->packageURL(kDefault), builtIn);  // before start() nothing is listed yet
    int changes = 0;
    auto token = service->observeChanges([&] { ++changes; });

    start(service);
    EXPECT_TRUE(service->hasLibrary());
    ASSERT_EQ(service->installed().size(), 1u);
    EXPECT_EQ(service->installed().at(kDefault), installedPackage);
    EXPECT_EQ(service->records().at(kDefault).version, 2);
    EXPECT_EQ(service->packageURL(kDefault), installedPackage);
    EXPECT_GT(changes, 0);
}

// Installed packages are trusted as they lie: a data folder that another user owns or may write
// to could hand the service a planted package, so the library is refused and nothing is listed.
TEST_F(CreationTest, ALibraryUnderAFolderOthersControlIsRefused) {
    writeFallback({testing::themeJSON(kDefault, 1)});
    addBuiltInPackage(kDefault);
    const fs::path data = distributionFolder.parent_path();
    {
        ThemeLibrary library(distributionFolder / "Packages", loadAsTheme());
        const auto archive = makeThemeArchive(home.path() / "planted.zvstore", kDefault, 2);
        library.installTheme(archive.theme(), archive.file, kAppVersion);
    }
    const struct Case {
        const char* name;
        fs::path folder;
        unsigned mode;
        bool anotherUser;
    } cases[] = {
        {"another user's data folder", data, 0700, true},
        {"a data folder anyone may write to", data, 0777, false},
        {"a distribution folder anyone may write to", distributionFolder, 0777, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.anotherUser && ::geteuid() != 0) {
            std::cout << "skipped: giving a folder to another user needs root\n";
            continue;
        }
        fs::permissions(c.folder, fs::perms(c.mode), fs::perm_options::replace);
        if (c.anotherUser) {
            ASSERT_EQ(::chown(c.folder.c_str(), 4242, 4242), 0);
        }
        auto service = makeService();
        start(service);
        EXPECT_FALSE(service->hasLibrary());
        EXPECT_TRUE(service->installed().empty());
        ASSERT_TRUE(service->catalogError());
        EXPECT_NE(service->catalogError()->find("Refusing a private folder"), std::string::npos) << *service->catalogError();
        EXPECT_NE(service->catalogError()->find(c.folder.string()), std::string::npos) << *service->catalogError();
        fs::permissions(c.folder, fs::perms(0700), fs::perm_options::replace);
        if (c.anotherUser) {
            ASSERT_EQ(::chown(c.folder.c_str(), ::geteuid(), ::getegid()), 0);
        }
    }
    // Private again: the installed package is found.
    auto service = makeService();
    start(service);
    EXPECT_TRUE(service->hasLibrary());
    EXPECT_EQ(service->installed().size(), 1u);
}

TEST_F(CreationTest, StatesAreEqualByCaseAndPayload) {
    using State = ThemeDistribution::State;
    EXPECT_EQ(State::downloading(0.5), State::downloading(0.5));
    EXPECT_NE(State::downloading(0.5), State::downloading(0.25));
    EXPECT_EQ(State::failed("a"), State::failed("a"));
    EXPECT_NE(State::failed("a"), State::failed("b"));
    EXPECT_EQ(State::queued(), State::queued());
    EXPECT_NE(State::queued(), State::installing());
    EXPECT_NE(State::downloading(0), State::queued());
    EXPECT_NE(State::failed(""), State::installing());
}

TEST_F(CreationTest, UserTextOfAnError) {
    using Kind = DistributionError::Kind;
    EXPECT_EQ(ThemeDistribution::message(std::make_exception_ptr(DistributionError(Kind::unconfigured))),
              "Downloads are not configured yet.");
    EXPECT_EQ(ThemeDistribution::message(std::make_exception_ptr(DistributionError::http(503))),
              "The server is unavailable. Please try again.");
    EXPECT_EQ(ThemeDistribution::message(std::make_exception_ptr(FileError("/x", "Could not write"))),
              "Download failed. Please try again.");
    EXPECT_EQ(ThemeDistribution::message(std::make_exception_ptr(CancellationError())),
              "Download failed. Please try again.");
}

TEST_F(CreationTest, ApplicationVersionFromTheProperties) {
    EXPECT_EQ(appShortVersion(ApplicationProperties(nlohmann::json{{"CFBundleShortVersionString", "2.4.1"}})), "2.4.1");
    EXPECT_EQ(appShortVersion(ApplicationProperties(nlohmann::json{{"CFBundleShortVersionString", 2}})), "0.1.0");
    EXPECT_EQ(appShortVersion(ApplicationProperties()), "0.1.0");
    EXPECT_EQ(makeService({{"CFBundleShortVersionString", "3.0"}})->appShortVersion(), "3.0");
}

TEST_F(CreationTest, TheProcessEnvironmentUsesTheDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", (home.path() / "share").c_str(), 1);
    EXPECT_EQ(ThemeDistribution::Environment::fromProcess().distributionFolder,
              home.path() / "share" / "zorvik" / "Distribution");
    ::setenv("XDG_DATA_HOME", "relative/share", 1);  // not absolute: ignored
    EXPECT_EQ(ThemeDistribution::Environment::fromProcess().distributionFolder.filename(), "Distribution");
    EXPECT_TRUE(ThemeDistribution::Environment::fromProcess().distributionFolder.is_absolute());
    if (saved) ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace zorvik::test
