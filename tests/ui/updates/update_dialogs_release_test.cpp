// The updater's dialogs driven by the real update service against a signed feed on the
// downloads tests' nginx: the question the user sees, and what "Download" and "Not Now" lead to.

#include <gtest/gtest.h>

// Before Xlib's headers, whose macros break Qt's.
#include "ui/support/update_dialogs.h"

#include "tests/ui/settings/quick_desktop.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/sha256.h"
#include "distribution/catalog_fixture.h"
#include "helpers/https_test_servers.h"
#include "support/update_preferences_service.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Serves a signed feed announcing 2.1 and a 200,000-byte release from nginx, and runs the real
// service as version 2.0 with the dialogs as its user driver.
class UpdateDialogsReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        fs::create_directories(server.root() / "releases");
        zorvik::testing::writeBytes(server.root() / "releases/zorvik-2.1.tar.gz", release);
        // The size and digest are taken from the same bytes written above, so the downloaded file
        // can match them.
        const nlohmann::json payload = {{"version", "2.1"},
                                        {"displayVersion", "2.1"},
                                        {"download",
                                         {{"url", server.url("releases/zorvik-2.1.tar.gz")},
                                          {"size", release.size()},
                                          {"sha256", sha256HexOf(release)}}}};
        // The feed is the payload wrapped and signed by signer; the service gets the matching
        // public key, base64-encoded, in its properties.
        zorvik::testing::writeBytes(server.root() / "feed.json", zorvik::testing::signedCatalogEnvelope(signer, payload));

        UpdatePreferencesService::Environment environment;
        environment.properties = ApplicationProperties({{"ZorvikUpdateFeedURL", server.url("feed.json")},
                                                        {"ZorvikUpdatePublicKey", base64Encode(signer.publicKey())}});
        environment.defaults = &defaults;
        // Below the feed's 2.1, so a check finds an update.
        environment.currentVersion = "2.0";
        environment.cacheFolder = folder.path() / "cache";
        environment.downloadsFolder = folder.path() / "Downloads";
        // Lets the service's HTTPS session trust the test server's certificate.
        environment.session.caFile = zorvik::testing::TestCertificates::shared().caFile;
        service = UpdatePreferencesService::make(environment);
        // An aliasing shared_ptr with an empty owner points at the dialogs member without owning
        // it. The service, declared after dialogs, is destroyed before it.
        service->setUserDriver(std::shared_ptr<UpdateUserDriver>(std::shared_ptr<void>(), &dialogs));
    }
    void TearDown() override {
        if (desktop().available()) desktop().settle(0.02);
    }
    static QuickDesktop& desktop() { return QuickDesktop::shared(); }

    // Checks as the user does and answers the question with its button `name`.
    void checkAndAnswer(const char* name) {
        // Waits up to 60 for the dialog window to be exposed, checks the question and the version
        // the service reports, then clicks the named button at its centre.
        service->checkNow();
        ASSERT_TRUE(desktop().runUntil([&] { return dialogs.window() && dialogs.window()->isExposed(); }, 60));
        EXPECT_EQ(dialogs.dialog()->message(), "Zorvik 2.1 is available. You have 2.0.");
        EXPECT_EQ(service->availableVersion(), std::optional<std::string>("2.1"));
        QQuickItem* button = dialogs.view()->findChild<QQuickItem*>(QString::fromUtf8(name));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(dialogs.window(), Qt::LeftButton, Qt::NoModifier,
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    }
    // The error_code overload yields an empty list, rather than throwing, while the Downloads
    // folder does not exist yet.
    std::vector<std::string> downloadsFolder() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder.path() / "Downloads", error))
            names.push_back(entry.path().filename().string());
        return names;
    }

    zorvik::testing::NginxServer server;
    zorvik::testing::Ed25519Signer signer = zorvik::testing::Ed25519Signer::generate();
    Bytes release = zorvik::testing::patternBytes(200'000, 9);
    TemporaryFolder folder{"zorvik-update-dialogs"};
    UserDefaults defaults{folder.path() / "defaults.json"};
    std::vector<fs::path> opened;
    // Records each folder the dialogs ask to open; opened is declared before dialogs, so it
    // outlives the lambda that appends to it.
    UpdateDialogs dialogs{[this](const fs::path& shown) { opened.push_back(shown); }};
    std::shared_ptr<UpdatePreferencesService> service;
};

TEST_F(UpdateDialogsReleaseTest, NotNowFetchesNothingAndDownloadOpensTheFolderWithTheRelease) {
    // "secondary" is Not Now: no file appears, the dialog closes and every request nginx has seen
    // so far was for the feed.
    checkAndAnswer("secondary");
    desktop().settle(0.3);
    EXPECT_TRUE(downloadsFolder().empty());
    EXPECT_EQ(dialogs.window(), nullptr);
    for (const std::string& path : server.requestedPaths()) EXPECT_EQ(path, "/feed.json");

    // "primary" is Download: the release lands in Downloads, which is then reported as the folder
    // to open.
    checkAndAnswer("primary");
    ASSERT_TRUE(desktop().runUntil([&] { return !opened.empty(); }, 60));
    EXPECT_EQ(opened, std::vector<fs::path>{folder.path() / "Downloads"});
    ASSERT_EQ(downloadsFolder(), std::vector<std::string>{"zorvik-2.1.tar.gz"});
    struct stat info {};
    ASSERT_EQ(stat((folder.path() / "Downloads/zorvik-2.1.tar.gz").c_str(), &info), 0);
    // 0111 masks the execute bits for owner, group and others; the size must equal the 200,000
    // bytes served.
    EXPECT_EQ(info.st_mode & 0111, 0u) << "never executable";
    EXPECT_EQ(info.st_size, static_cast<off_t>(release.size()));
}

}  // namespace
}  // namespace zorvik::test
