// The link road on a real desktop with the real distribution service: links and requests become
// downloads from a signed catalog that nginx serves over TLS, and downloads become wallpapers,
// or do not when a later request or the application's version says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "base/notification_center.h"
#include "base/user_defaults.h"
#include "base/utf8.h"
#include "distribution/theme_distribution_installer.h"
#include "tests/app/app_test_support.h"
#include "tests/distribution/service/distribution_fixture.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Counts every checkNow call and never reports an available version, so a test can compare the
// count before and after a link to tell whether that link started an update check.
class RecordingUpdates : public UpdateChecker {
public:
    void checkNow() override { ++checks; }
    std::optional<std::string> availableVersion() const override { return std::nullopt; }
    int checks = 0;
};

// Builds the application from its own pieces around a live distribution service whose catalog
// nginx serves; each test makes the delegate and its controller with makeApplication and
// finishLaunching instead of using the base fixture's controller.
class LinksOnDesktop : public ControllerOnDesktop {
protected:
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        // A skipped base set-up (no desktop) must not go on to register the observer.
        if (IsSkipped()) return;
        // The base fixture's controller is dropped; the field is set again from the delegate in
        // finishLaunching.
        controller.reset();
        // Every theme that ever reached the screen, in order.
        observer = NotificationCenter::defaultCenter().addObserver(
            WallpaperController::stateChangedNotification, [this](const Notification&) {
                // A notification can come before the delegate or its controller exists, or after
                // TearDown has reset the delegate; such notifications record nothing.
                if (!delegate || !delegate->controller()) return;
                const auto& applied = delegate->controller()->applied();
                // Only a change from the last recorded theme is appended, so repeated
                // notifications for one theme add nothing; {default, meadow-noon} means exactly
                // two themes reached the screen in turn.
                if (applied && (appliedThemes.empty() || appliedThemes.back() != *applied))
                    appliedThemes.push_back(*applied);
            });
    }
    // The base tear-down runs first, then the install watch is dropped before the service whose
    // installed() its callback reads.
    void TearDown() override {
        ControllerOnDesktop::TearDown();
        installWatch.reset();
        delegate.reset();
        service.reset();
    }

    // Serves `id`'s archive from the rate-limited folder, so its download outlasts what follows.
    void serveSlowly(const std::string& id) {
        // The record's archive path gets the "crawl/" prefix, and the archive, e.g.
        // "harbour-dusk-1-0.zvstore", is moved from themes/ to crawl/themes/ so that the record
        // still finds it.
        served.addTheme(id, 1, 0, "crawl/");
        const std::string name = id + "-1-0.zvstore";
        fs::create_directories(nginx.root() / "crawl" / "themes");
        fs::rename(nginx.root() / "themes" / name, nginx.root() / "crawl" / "themes" / name);

    }

    // The application's pieces around a distribution service of version `version` for the served
    // catalog, as the entry makes them; nothing started yet.
    void makeApplication(const std::string& version = "2.9.5") {
        // Publishing before the service exists lets its first refresh see every theme the test
        // added beforehand.
        served.publish();
        ThemeDistribution::Environment environment;
        // The folder is named per version, so the version test's launches as "2.9.5" and "2.10.0"
        // each begin with an empty library.
        environment.distributionFolder = home.path() / ("Distribution-" + version);
        environment.resources = desktop().resources->path();
        auto properties = served.properties();
        // This overrides the served version and is what a theme's minAppVersion is compared
        // against.
        properties["CFBundleShortVersionString"] = version;
        environment.properties = ApplicationProperties(properties);
        // The session trusts the test certificate authority, so nginx's TLS certificate is
        // accepted.
        environment.session = testing::trustingTestCA();
        environment.activity = sink;
        service = ThemeDistribution::make(environment);
        // On each library change, ids not seen before are appended, giving the order themes
        // entered the library; ids that appear in one change are appended in the order installed()
        // yields them.
        installWatch = service->observeChanges([this] {
            for (const auto& [id, package] : service->installed())
                if (std::find(installOrder.begin(), installOrder.end(), id) == installOrder.end())
                    installOrder.push_back(id);
        });
        // The link installer, the theme source and installWatch all share one service, so a theme
        // a link downloads becomes visible to the source the delegate shows from.
        WallpaperController::LinkServices links;
        links.installer = std::make_shared<ThemeDistributionInstaller>(service);
        links.updates = updates;
        links.defaults = defaults;
        links.activity = sink;
        delegate = std::make_unique<AppDelegate>(std::make_shared<DistributionThemeSource>(service), &shell,
                                                 desktop().environment(), links, settings.load());
    }
    // Launching finishes once the service has started, as in the entry.
    void finishLaunching() {
        // The callback sets a local captured by reference, so runUntil must pump the desktop's
        // loop until it fires, for at most 60 s; only then does launching finish.
        bool started = false;
        service->start([&] { started = true; });
        ASSERT_TRUE(desktop().runUntil([&] { return started; }, 60));
        // The controller exists only once launching has finished, so it is read from the delegate
        // afterwards.
        delegate->applicationDidFinishLaunching();
        controller = delegate->controller();
    }
    // Leaves the application playing the default theme, a known state for tests that start
    // requests themselves.
    void launchPlaying(const std::string& version = "2.9.5") {
        makeApplication(version);
        finishLaunching();
        ASSERT_TRUE(waitUntilApplied(kDefaultTheme));
    }
    // Both the applied theme and the "playing" state must hold together before this returns true.
    bool waitUntilApplied(const std::string& id, double seconds = 60) {
        return desktop().runUntil(
            [&] { return controller->applied() == std::optional<std::string>(id) && controller->state() == "playing"; },
            seconds);
    }
    bool waitUntilInstalled(const std::string& id, double seconds = 60) {
        // An empty states() means no download is still in progress, so the library is settled
        // rather than just holding the id.
        return desktop().runUntil([&] { return service->installed().contains(id) && service->states().empty(); },
                                  seconds);
    }
    // The predicate never holds, so this runs the loop for the full time and lets late work (a
    // download ending, a second notification) happen before assertions claim nothing else changed.
    void settle(double seconds = 0.5) { desktop().runUntil([] { return false; }, seconds); }
    // One entry per view, in views() order; the tests expect two displays.
    std::vector<std::string> shownThemes() const {
        std::vector<std::string> shown;
        for (const auto& view : controller->views()) shown.push_back(view->themeID());
        return shown;
    }
    // Counts nginx request paths holding "themes/<id>-", the archive name, e.g.
    // "themes/night-owl-1-0.zvstore".
    std::size_t requestsFor(const std::string& id) const {
        const auto paths = nginx.requestedPaths();
        return std::count_if(paths.begin(), paths.end(),
                             [&](const std::string& path) { return path.find("themes/" + id + "-") != std::string::npos; });
    }
    // Dereferences the parse result, so only text that parses may be passed; raw hostile values go
    // through Link::read instead.
    static Url link(const std::string& text) { return *Url::parse(text); }

    TemporaryFolder home{"zorvik-links", TemporaryFolder::memoryBase()};
    testing::NginxServer nginx;
    ServedCatalog served{nginx.root(), nginx.origin()};
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<RecordingUpdates> updates = std::make_shared<RecordingUpdates>();
    std::shared_ptr<ThemeDistribution> service;
    std::unique_ptr<AppDelegate> delegate;
    NotificationCenter::Token observer;
    std::vector<std::string> appliedThemes;
    ChangeSignal::Token installWatch;
    std::vector<std::string> installOrder;  // as themes entered the library
};

// The first two links arrive before the controller exists and are held as pending; the third
// arrives after the controller exists but before start-up has chosen its first theme.
TEST_F(LinksOnDesktop, LinksDuringLaunchAreHandledAfterStartUpInArrivalOrder) {
    served.addTheme("harbour-dusk");
    served.addTheme("meadow-noon");
    makeApplication();
    // Before the controller exists, then before start-up has chosen its first theme.
    delegate->openURLs({link("zorvik://v1/apply?theme=harbour-dusk"), link("zorvik://v1/gallery")});
    EXPECT_EQ(delegate->pendingURLs().size(), 2u);
    finishLaunching();
    EXPECT_TRUE(delegate->pendingURLs().empty());
    delegate->openURLs({link("zorvik://v1/apply?theme=meadow-noon")});
    // This confirms the third link really came inside the start-up window.
    EXPECT_FALSE(controller->startupReady());
    // Onboarding is not marked yet: the links count only once they are handled.
    EXPECT_FALSE(defaults->value("onboarding.completedVersion").has_value());

    // Both for every display: the later one wins, whichever download ends first.
    ASSERT_TRUE(waitUntilApplied("meadow-noon")) << controller->statusText();
    // harbour-dusk still installs although it is never applied; the settle gives a late finish the
    // chance to wrongly apply it before the checks below.
    ASSERT_TRUE(waitUntilInstalled("harbour-dusk"));
    settle();
    EXPECT_EQ(controller->applied(), std::optional<std::string>("meadow-noon"));
    EXPECT_EQ(appliedThemes, (std::vector<std::string>{kDefaultTheme, "meadow-noon"}));
    EXPECT_EQ(shownThemes(), (std::vector<std::string>{"meadow-noon", "meadow-noon"}));
    EXPECT_TRUE(controller->openedByURL());
    EXPECT_EQ(defaults->value("onboarding.completedVersion"), UserDefaults::Value(1));
    EXPECT_EQ(defaults->boolValue("distribution.galleryShown"), true);
    EXPECT_EQ(sink->count(UsageEvent::galleryOpen), 1u);
    // Two downloads (both apply links) and one gallery open: the gallery link is acted on once.
    EXPECT_EQ(sink->count(UsageEvent::download), 2u);
}

TEST_F(LinksOnDesktop, ARefusedOrFailedLinkShowsOneNotificationThroughTheTray) {
    makeApplication();
    finishLaunching();
    // "..%2Fetc" decodes to "../etc"; it is refused without a download, and the notice shows the
    // decoded text.
    delegate->openURLs({link("zorvik://v1/apply?theme=..%2Fetc")});
    settle(0.2);
    ASSERT_EQ(shell.notices.size(), 1u) << "a refused identifier";
    EXPECT_NE(shell.notices[0].find("../etc"), std::string::npos) << shell.notices[0];
    // A theme the catalog does not have: the download fails and says so, once.
    delegate->openURLs({link("zorvik://v1/apply?theme=not-in-catalog")});
    // The second notice needs a failed download, so it is awaited; the settle afterwards checks
    // that no third notice follows.
    ASSERT_TRUE(desktop().runUntil([&] { return shell.notices.size() >= 2; }, 30));
    settle();
    EXPECT_EQ(shell.notices.size(), 2u);
    EXPECT_NE(shell.notices[1].find("not-in-catalog"), std::string::npos) << shell.notices[1];
    EXPECT_EQ(controller->applied(), std::optional<std::string>(kDefaultTheme)) << "nothing else changed";
}

// Any program can open a link: what its value holds reaches the log and the notification only as
// text to read, never as a line break that forges a log line, a terminal command or a reversal of
// the words around it, and a long value is cut (at a character) before it fills the notification.
TEST_F(LinksOnDesktop, AHostileLinkValueIsShownEscapedInTheLogAndTheNotification) {
    // One hostile value with the text it must appear as.
    struct Case {
        const char* what;
        std::string value;  // as the link writes it, percent-encoded
        std::string shown;  // as the notification and the log show it
        // Written raw, the value makes the link no well-formed URL: the link is shown whole.
        bool raw = false;
    };
    const std::string prefix = "zorvik://v1/apply?theme=";
    // Encoded values are decoded before being escaped; the long cases cut at 40 characters, so 39
    // "a" plus the two-byte "é" ends right after "é" without splitting its bytes. Raw cases show
    // the whole link cut to 80 bytes: the 24-byte prefix, "a " and 54 "A".
    const std::vector<Case> cases = {
        {"a forged log line", "a%0azorvik:%20FAKE%20LINE", "a\\nzorvik: FAKE LINE"},
        {"a carriage return", "a%0dzorvik:%20FAKE", "a\\rzorvik: FAKE"},
        {"terminal escapes", "%1b%5b2J%1b%5bHx", "\\x1b[2J\\x1b[Hx"},
        {"the bell and DEL", "x%07%7f", "x\\x07\\x7f"},
        {"a C1 control sequence introducer", "%C2%9B31m", "\\u009b31m"},
        {"a right-to-left override", "invoice%E2%80%AEfdp.exe", "invoice\\u202efdp.exe"},
        {"an isolate", "a%E2%81%A6b", "a\\u2066b"},
        {"bytes that are no UTF-8", "%FF%FEab", "\\xff\\xfeab"},
        {"a long value", std::string(300, 'A'), std::string(40, 'A') + "…"},
        {"a long value cut after a two-byte character", std::string(39, 'a') + "%C3%A9" + std::string(20, 'b'),
         std::string(39, 'a') + "é…"},
        {"a raw forged log line", "a\nzorvik: FAKE LINE", prefix + "a\\nzorvik: FAKE LINE", true},
        {"raw terminal escapes", "\x1b[2J\x1b[Hx", prefix + "\\x1b[2J\\x1b[Hx", true},
        {"a raw right-to-left override", "invoice\u202efdp.exe", prefix + "invoice\\u202efdp.exe", true},
        {"raw bytes that are no UTF-8",
         "\xff\xfe"
         "ab",
         prefix + "\\xff\\xfeab", true},
        {"a raw space, long", "a " + std::string(300, 'A'), (prefix + "a " + std::string(300, 'A')).substr(0, 80) + "…",
         true},
    };
    makeApplication();
    finishLaunching();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case, so each case must add exactly one notice.
        shell.notices.clear();
        ::testing::internal::CaptureStderr();
        // A raw value does not parse as a URL, so Link::read builds the link from the text as
        // written.
        delegate->openURLs({c.raw ? *Link::read(prefix + c.value) : link(prefix + c.value)});
        settle(0.2);
        const std::string log = ::testing::internal::GetCapturedStderr();
        // A raw value fails as a malformed URL and shows the whole link; an encoded one parses and
        // is refused by its theme.
        const std::string reason = c.raw ? "The link is not a well-formed URL (“" + c.shown + "”)."
                                         : "The link names no theme Zorvik can open (“" + c.shown + "”).";
        ASSERT_EQ(shell.notices.size(), 1u);
        EXPECT_EQ(shell.notices[0], "Zorvik: " + reason);
        // The log line names the program once.
        EXPECT_NE(log.find("zorvik: " + reason + "\n"), std::string::npos) << log;
        // The notification's "Zorvik: " prefix must not be copied into the log behind the
        // program's own "zorvik: ".
        EXPECT_EQ(log.find("zorvik: Zorvik: "), std::string::npos) << log;
        // No line of the log is forged, and each holds nothing but text to read.
        EXPECT_TRUE(isValidUTF8(log)) << log;
        // Splits the captured log at each newline; a trailing piece with no newline is not
        // checked.
        std::size_t start = 0;
        for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = log.substr(start, end - start);
            // rfind at position 0 tests whether the line starts with the forged text.
            EXPECT_NE(line.rfind("zorvik: FAKE", 0), 0u) << line;
            // No C0 control byte, tab included, and no DEL may remain inside a line.
            EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
                << line;
            EXPECT_EQ(line.find("\u202e"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(controller->applied(), std::optional<std::string>(kDefaultTheme)) << "nothing else changed";
}

TEST_F(LinksOnDesktop, ADisplaysRequestOvertakenByAnAllDisplaysRequestIsNeverApplied) {
    // harbour-dusk's download is slowed so it ends after meadow-noon's, which the install order
    // below confirms.
    serveSlowly("harbour-dusk");
    served.addTheme("meadow-noon");
    launchPlaying();
    // Per-display themes are switched on so a request for one display differs from one for all
    // displays.
    controller->settings().setSameThemeOnAllDisplays(false);
    const std::string left = controller->views().front()->screen().displayKey;

    controller->downloadAndApply("harbour-dusk", left);
    controller->downloadAndApply("meadow-noon", std::nullopt);
    ASSERT_TRUE(waitUntilApplied("meadow-noon")) << controller->statusText();
    ASSERT_TRUE(waitUntilInstalled("harbour-dusk"));
    settle();
    EXPECT_EQ(installOrder, (std::vector<std::string>{"meadow-noon", "harbour-dusk"}));
    EXPECT_EQ(appliedThemes, (std::vector<std::string>{kDefaultTheme, "meadow-noon"}));
    EXPECT_EQ(shownThemes(), (std::vector<std::string>{"meadow-noon", "meadow-noon"}));
    // The all-displays request also clears the per-display choice the overtaken request would have
    // made.
    EXPECT_TRUE(controller->settings().themeByDisplay().empty());
}

TEST_F(LinksOnDesktop, ADisplaysDownloadWhileAThemeIsSelectedOnlyRecordsTheChoice) {
    served.addTheme("harbour-dusk");
    launchPlaying();
    controller->settings().setSameThemeOnAllDisplays(false);
    settle();
    ASSERT_TRUE(waitUntilApplied(kDefaultTheme));
    // Taken before the download, so the reload count it causes can be checked exactly.
    const auto generation = controller->generation();
    const std::string left = controller->views().front()->screen().displayKey;

    controller->downloadAndApply("harbour-dusk", left);
    // Waits until the left view shows the downloaded theme; the selected theme for all displays
    // stays the default.
    ASSERT_TRUE(desktop().runUntil([&] { return shownThemes().front() == "harbour-dusk"; }, 60))
        << controller->statusText();
    ASSERT_TRUE(waitUntilApplied(kDefaultTheme));
    settle();
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kDefaultTheme));
    EXPECT_EQ(controller->settings().themeByDisplay(), (std::map<std::string, std::string>{{left, "harbour-dusk"}}));
    EXPECT_EQ(shownThemes(), (std::vector<std::string>{"harbour-dusk", kDefaultTheme}));
    EXPECT_EQ(controller->generation(), generation + 1) << "one reload shows the choice";
}

TEST_F(LinksOnDesktop, AThemeForANewerApplicationStartsAnUpdateCheckInstead) {
    struct Case {
        const char* version;
        bool proceeds;
    };
    const auto index = served.addTheme("night-owl");
    // "2.10" needs 2.10.0 or later: compared by components, 9 < 10 fails "2.9.5", while "2.10.0"
    // passes.
    served.themes[index]["minAppVersion"] = "2.10";
    for (const Case& c : {Case{"2.9.5", false}, Case{"2.10.0", true}}) {
        SCOPED_TRACE(c.version);
        launchPlaying(c.version);
        // The first refresh has brought the theme's record.
        ASSERT_TRUE(desktop().runUntil([&] { return service->catalogTheme("night-owl").has_value(); }, 60));
        // The counter is shared across both cases, so each case compares against a snapshot taken
        // just before its link.
        const int checks = updates->checks;
        delegate->openURLs({link("zorvik://v1/apply?theme=night-owl")});
        if (c.proceeds) {
            EXPECT_TRUE(waitUntilApplied("night-owl")) << controller->statusText();
            EXPECT_EQ(requestsFor("night-owl"), 1u);
            EXPECT_EQ(updates->checks, checks);
        } else {
            // Gives a download wrongly started by the link time to show up in requests or states.
            settle(1.0);
            EXPECT_EQ(controller->applied(), std::optional<std::string>(kDefaultTheme));
            EXPECT_EQ(requestsFor("night-owl"), 0u);
            EXPECT_TRUE(service->states().empty());
            EXPECT_EQ(updates->checks, checks + 1);
        }
        // This launch's pieces are torn down so the next case's launchPlaying builds fresh ones.
        controller->stop();
        controller.reset();
        delegate.reset();
        service.reset();
    }
}

TEST_F(LinksOnDesktop, RemovingTheShownThemeKeepsItsPackage) {
    served.addTheme("harbour-dusk");
    launchPlaying();
    delegate->openURLs({link("zorvik://v1/apply?theme=harbour-dusk")});
    ASSERT_TRUE(waitUntilApplied("harbour-dusk")) << controller->statusText();
    // The package path is kept so it can be checked on disk after each removal request.
    const fs::path package = service->installed().at("harbour-dusk");

    controller->removeDownload("harbour-dusk");
    settle();
    EXPECT_TRUE(service->installed().contains("harbour-dusk"));
    EXPECT_TRUE(fs::exists(package / "manifest.json"));

    // Once another theme shows, the same request removes it.
    controller->select(kDefaultTheme, false);
    ASSERT_TRUE(waitUntilApplied(kDefaultTheme));
    controller->removeDownload("harbour-dusk");
    ASSERT_TRUE(desktop().runUntil([&] { return !service->installed().contains("harbour-dusk"); }, 30));
    EXPECT_FALSE(fs::exists(package));
}

}  // namespace
}  // namespace zorvik::test
