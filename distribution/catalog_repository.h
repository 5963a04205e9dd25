#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "base/cancellation.h"
#include "base/completion.h"
#include "base/files.h"
#include "distribution/actor_queue.h"
#include "distribution/catalog_records.h"
#include "distribution/network_policy.h"
#include "platform/net/http_session.h"

namespace zorvik {

// Holds the last verified signed catalog of the process, refreshes it from the origin's
// "catalog.json" with entity-tag revalidation, and keeps the verified envelope in
// "catalog-cache.json" so the catalog is there again at the next launch before any request.
// Operations run on the repository's own queue; completions are called there.
class CatalogRepository : public std::enable_shared_from_this<CatalogRepository> {
public:
    static constexpr std::size_t maxCacheBytes = 6'000'000;
    static constexpr std::int64_t maxEnvelopeBytes = 4'000'000;

    // Creates `directory` (0700) and reads and re-verifies the cache; an unusable cache leaves
    // the repository empty. Throws FileError when the folder cannot be made.
    static std::shared_ptr<CatalogRepository> make(std::filesystem::path directory, Bytes publicKey,
                                                   NetworkPolicy policy, SessionConfiguration session = {});

    void currentCatalog(Completion<std::optional<ThemeCatalog>> completion);
    // The catalog current after the refresh: newly verified, or unchanged on 304. A refresh asked
    // for while one is in flight answers at once with the current catalog (http(0) when none).
    void refreshCatalog(const CancellationToken& token, Completion<ThemeCatalog> completion);

    CatalogRepository(std::filesystem::path directory, Bytes publicKey, NetworkPolicy policy,
                      SessionConfiguration session);

private:
    struct Cache {
        Bytes envelope;
        std::optional<std::string> etag;
    };
    std::filesystem::path cacheFile() const { return directory_ / "catalog-cache.json"; }
    void loadCache();
    ThemeCatalog finishRefresh(const Outcome<HttpResponse>& outcome, const std::filesystem::path& body);

    const std::filesystem::path directory_;
    const Bytes publicKey_;
    const NetworkPolicy policy_;
    const SessionConfiguration session_;
    std::optional<ThemeCatalog> current_;
    std::optional<Cache> cache_;
    bool refreshing_ = false;
    ActorQueue queue_;
};

}  // namespace zorvik
