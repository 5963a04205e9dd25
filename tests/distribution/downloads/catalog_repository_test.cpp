#include <gtest/gtest.h>

#include <future>

#include "base/base64.h"
#include "distribution/catalog_fixture.h"
#include "distribution/catalog_repository.h"
#include "distribution/distribution_error.h"
#include "distribution/downloads/download_harness.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class CatalogRepositoryTest : public ::testing::Test {
protected:
    FaultServer server;
    TemporaryFolder folder{"zorvik-catalog"};
    fs::path directory = folder.path() / "Catalog";
    Ed25519Signer signer = Ed25519Signer::generate();

    // A catalog whose asset URLs lie on the test server's origin.
    nlohmann::json catalogAt(std::int64_t version, const std::string& publishedAt = "2026-03-01T12:00:00Z") {
        auto catalog = catalogJSON(version, publishedAt);
        for (auto& theme : catalog["themes"])
            for (const char* asset : {"archive", "poster", "thumbnail"}) {
                std::string url = theme[asset]["url"];
                theme[asset]["url"] = server.origin() + url.substr(kOrigin.size());
            }
        return catalog;
    }
    void serve(const Bytes& envelope) { writeBytes(server.root() / "catalog.json", envelope); }
    void serveCatalog(std::int64_t version) { serve(signedCatalogEnvelope(signer, catalogAt(version))); }

    // The origin may carry fault options as its first path segment ("~noetag=1").
    std::shared_ptr<CatalogRepository> repository(const std::string& options = {}, Bytes key = {}) {
        const std::string origin = server.origin() + (options.empty() ? "" : "~" + options + "/");
        return CatalogRepository::make(directory, key.empty() ? signer.publicKey() : key,
                                       NetworkPolicy(*Url::parse(origin)), trustingTestCA());
    }

    static Outcome<ThemeCatalog> refresh(const std::shared_ptr<CatalogRepository>& repository) {
        std::promise<Outcome<ThemeCatalog>> promise;
        repository->refreshCatalog({}, [&](Outcome<ThemeCatalog> outcome) { promise.set_value(outcome); });
        auto future = promise.get_future();
        if (future.wait_for(kWait) != std::future_status::ready) throw std::runtime_error("refresh never ended");
        return future.get();
    }
    static std::optional<ThemeCatalog> current(const std::shared_ptr<CatalogRepository>& repository) {
        std::promise<std::optional<ThemeCatalog>> promise;
        repository->currentCatalog([&](Outcome<std::optional<ThemeCatalog>> outcome) { promise.set_value(outcome.value()); });
        return promise.get_future().get();
    }
    fs::path cacheFile() const { return directory / "catalog-cache.json"; }
    nlohmann::json cacheJSON() const { return nlohmann::json::parse(fileBytes(cacheFile())); }

    void TearDown() override {
        for (const auto& entry : fs::directory_iterator(directory))
            EXPECT_FALSE(entry.path().filename().string().starts_with("catalog-") &&
                         entry.path().filename() != "catalog-cache.json")
                << "left behind: " << entry.path();
    }
};

TEST_F(CatalogRepositoryTest, FirstLaunchIsEmptyAndAPrivateFolderIsMade) {
    auto repo = repository();
    EXPECT_FALSE(current(repo));
    EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(CatalogRepositoryTest, FetchesThenRevalidatesWithTheEntityTagVerbatim) {
    serveCatalog(7);
    auto repo = repository();
    auto first = refresh(repo);
    ASSERT_TRUE(first.ok()) << describe(first.error());
    EXPECT_EQ(first.value().version, 7);
    const auto cache = cacheJSON();
    ASSERT_TRUE(cache.contains("etag"));
    EXPECT_EQ(base64DecodeStrict(cache["envelope"].get<std::string>()), fileBytes(server.root() / "catalog.json"));
    const Bytes cacheBytes = fileBytes(cacheFile());

    auto second = refresh(repo);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), first.value());
    EXPECT_EQ(fileBytes(cacheFile()), cacheBytes) << "a 304 leaves the cache byte for byte";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0]["headers"].contains("If-None-Match"));
    EXPECT_EQ(requests[1]["headers"]["If-None-Match"], cache["etag"]);

    // The next launch starts from the cache, before any request.
    repo.reset();
    EXPECT_EQ(current(repository()), first.value());
}

TEST_F(CatalogRepositoryTest, AnswerWithoutEntityTagStoresNone) {
    serveCatalog(7);
    auto repo = repository("noetag=1");
    ASSERT_TRUE(refresh(repo).ok());
    EXPECT_FALSE(cacheJSON().contains("etag"));
    ASSERT_TRUE(refresh(repo).ok());
    EXPECT_FALSE(server.requests().back()["headers"].contains("If-None-Match"));
}

// An entity tag that could not travel back as a header value is no validator: the server's with
// a bare CR is not kept, one in the cache file with a line break or a CR (as an earlier run kept
// the server's) is dropped when the cache is read. Either way the next refresh asks without
// If-None-Match, carries no header of the tag's making, and a fresh 200 stores the server's
// tag in its place. The verified envelope itself stays.
TEST_F(CatalogRepositoryTest, AnEntityTagWithAControlCharacterIsDroppedAndTheRefreshGoesOutUnconditional) {
    serveCatalog(7);
    const Bytes envelope = fileBytes(server.root() / "catalog.json");
    const struct Case {
        const char* name;
        std::string options;                   // the server's faults
        std::optional<std::string> cachedTag;  // what the cache file holds at the launch
    } cases[] = {
        {"bare CR in the server's tag", "badetag=1", std::nullopt},
        {"line break in the cached tag", "", "\"x\"\r\nX-Injected: 1"},
        {"bare CR in the cached tag", "", "\"x\"\rX-Injected: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(directory);
        std::shared_ptr<CatalogRepository> repo;
        if (c.cachedTag) {
            fs::create_directories(directory);
            writeBytes(cacheFile(), bytesOf(nlohmann::json{{"envelope", base64Encode(envelope)}, {"etag", *c.cachedTag}}.dump()));
            repo = repository(c.options);
            ASSERT_TRUE(current(repo)) << "the verified envelope is kept";
        } else {
            repo = repository(c.options);
            const auto first = refresh(repo);
            ASSERT_TRUE(first.ok()) << describe(first.error());
            EXPECT_FALSE(cacheJSON().contains("etag")) << cacheJSON().dump();
        }
        const std::size_t before = server.requests().size();
        const auto outcome = refresh(repo);
        ASSERT_TRUE(outcome.ok()) << describe(outcome.error());
        EXPECT_EQ(outcome.value().version, 7);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& sent = requests.back()["headers"];
        EXPECT_FALSE(sent.contains("If-None-Match")) << sent.dump();
        EXPECT_FALSE(sent.contains("X-Injected")) << sent.dump();
        if (c.cachedTag) {
            const auto cache = cacheJSON();
            ASSERT_TRUE(cache.contains("etag"));
            EXPECT_TRUE(isSafeValidator(cache["etag"].get<std::string>())) << cache.dump();
        }
    }
}

TEST_F(CatalogRepositoryTest, RefusedCatalogsKeepTheCurrentOneAndTheCache) {
    serveCatalog(7);
    auto repo = repository();
    ASSERT_TRUE(refresh(repo).ok());
    const Bytes cacheBytes = fileBytes(cacheFile());
    struct Case {
        std::string name;
        Bytes envelope;
        DistributionError::Kind kind;
    } cases[] = {
        {"rollback", signedCatalogEnvelope(signer, catalogAt(6)), DistributionError::Kind::rollback},
        {"bad signature", signedCatalogEnvelope(Ed25519Signer::generate(), catalogAt(8)), DistributionError::Kind::signature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.envelope);
        auto outcome = refresh(repo);
        EXPECT_EQ(errorOf<DistributionError>(outcome.error()).kind(), c.kind);
        EXPECT_EQ(current(repo)->version, 7);
        EXPECT_EQ(fileBytes(cacheFile()), cacheBytes);
    }
}

TEST_F(CatalogRepositoryTest, StatusesOtherThan200Fail) {
    auto empty = repository("statuses=304");
    EXPECT_EQ(errorOf<DistributionError>(refresh(empty).error()).status(), 304) << "a 304 needs a current catalog";
    auto missing = repository();
    EXPECT_EQ(errorOf<DistributionError>(refresh(missing).error()).status(), 404);
    EXPECT_FALSE(fs::exists(cacheFile()));
}

TEST_F(CatalogRepositoryTest, CacheSizeLimitAndAnUnverifiableCache) {
    const Bytes envelope = signedCatalogEnvelope(signer, catalogAt(7));
    const std::string record = nlohmann::json{{"envelope", base64Encode(envelope)}, {"etag", "\"x\""}}.dump();
    fs::create_directories(directory);
    for (std::size_t size : {std::size_t{6'000'000}, std::size_t{6'000'001}}) {
        SCOPED_TRACE(size);
        writeBytes(cacheFile(), bytesOf(record + std::string(size - record.size(), ' ')));
        EXPECT_EQ(current(repository()).has_value(), size == 6'000'000);
    }
    // A cache signed with another key (the key changed) counts as none and stays on disk until a
    // verified 200 replaces it.
    writeBytes(cacheFile(), bytesOf(record));
    const Ed25519Signer other = Ed25519Signer::generate();
    auto repo = repository({}, other.publicKey());
    EXPECT_FALSE(current(repo));
    EXPECT_EQ(fileBytes(cacheFile()), bytesOf(record));
    serve(signedCatalogEnvelope(other, catalogAt(3)));
    auto outcome = refresh(repo);
    ASSERT_TRUE(outcome.ok()) << describe(outcome.error());
    EXPECT_EQ(base64DecodeStrict(cacheJSON()["envelope"].get<std::string>()), fileBytes(server.root() / "catalog.json"));
}

TEST_F(CatalogRepositoryTest, SecondRefreshWhileOneIsInFlightAnswersAtOnce) {
    serveCatalog(7);
    auto repo = repository("gate=catalog");
    std::promise<Outcome<ThemeCatalog>> first;
    repo->refreshCatalog({}, [&](Outcome<ThemeCatalog> outcome) { first.set_value(outcome); });
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto second = refresh(repo);
    EXPECT_EQ(errorOf<DistributionError>(second.error()).status(), 0) << "no current catalog yet";
    server.openGate("catalog");
    auto firstOutcome = first.get_future().get();
    ASSERT_TRUE(firstOutcome.ok());
    EXPECT_EQ(server.requests().size(), 1u);

    // With a current catalog the second caller gets that one.
    fs::remove(server.root() / "catalog.open");
    serveCatalog(8);
    std::promise<Outcome<ThemeCatalog>> third;
    repo->refreshCatalog({}, [&](Outcome<ThemeCatalog> outcome) { third.set_value(outcome); });
    while (server.requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto fourth = refresh(repo);
    ASSERT_TRUE(fourth.ok());
    EXPECT_EQ(fourth.value().version, 7);
    server.openGate("catalog");
    EXPECT_EQ(third.get_future().get().value().version, 8);
}

TEST_F(CatalogRepositoryTest, UnwritableCacheFailsTheRefreshAndChangesNothing) {
    serveCatalog(7);
    // A folder in the cache file's place: a rename cannot replace it, whoever runs the test.
    fs::create_directories(cacheFile() / "occupied");
    auto repo = repository();
    auto outcome = refresh(repo);
    EXPECT_NO_THROW(errorOf<FileError>(outcome.error()));
    EXPECT_FALSE(current(repo));
    EXPECT_TRUE(fs::is_directory(cacheFile()));
}

}  // namespace
}  // namespace zorvik
