// The service as the application's theme installer: a theme the shown catalog lacks waits for the
// refresh on its way, so a link that launches the application still finds its theme.

#include "distribution/distribution_error.h"
#include "distribution/service/distribution_fixture.h"
#include "distribution/theme_distribution_installer.h"

namespace zorvik::test {
namespace {

class InstallerTest : public DistributionFixture {
protected:
    testing::FaultServer server;
    ServedCatalog served{server.root(), server.origin()};

    static void startInstall(ThemeInstaller& installer, const std::string& id,
                             std::optional<Outcome<fs::path>>& result) {
        installer.install(id, false, [&result](Outcome<fs::path> outcome) { result.emplace(std::move(outcome)); });
    }
};

TEST_F(InstallerTest, AThemeMissingFromTheShownCatalogWaitsForTheRefreshOnItsWay) {
    served.addTheme("harbour-dusk");
    served.publish();
    // The first refresh is held at the server until the test lets it through.
    auto service = makeService(served.properties("~gate=catalog/"));
    start(service);
    runMainUntil([&] { return service->refreshing(); }, "the first refresh");
    ThemeDistributionInstaller installer(service);
    EXPECT_FALSE(installer.catalogTheme("harbour-dusk"));

    std::optional<Outcome<fs::path>> first, second;
    startInstall(installer, "harbour-dusk", first);
    startInstall(installer, "nobody-knows", second);
    MainQueue::shared().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(service->states().empty()) << "nothing is queued before the catalog says what to fetch";

    server.openGate("catalog");
    runMainUntil([&] { return first && second; }, "both answers");
    ASSERT_TRUE(first && first->ok()) << testing::describe(first ? first->error() : nullptr);
    EXPECT_EQ(service->installed().at("harbour-dusk"), first->value());
    ASSERT_TRUE(second);
    EXPECT_EQ(testing::errorOf<DistributionError>(second->error()).kind(), DistributionError::Kind::disabled);

    // With the catalog current, an unknown theme is refused at once.
    std::optional<Outcome<fs::path>> third;
    startInstall(installer, "nobody-knows", third);
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->ok());
}

}  // namespace
}  // namespace zorvik::test
