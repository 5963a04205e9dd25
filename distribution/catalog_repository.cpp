/*
 * Keeps the verified catalog, the cached envelope and its entity tag, all touched only from tasks
 * on queue_. Construction makes the directory and loads the cache synchronously. refreshCatalog
 * downloads catalog.json to a temporary file; finishRefresh, back on the queue, verifies it,
 * writes the cache and swaps in the new state. refreshing_ keeps at most one refresh in flight.
 * Tasks capture shared_from_this, so the repository must be owned by a shared_ptr, as make does.
 */
#include "distribution/catalog_repository.h"

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/json.h"
#include "base/uuid.h"
#include "distribution/catalog_verifier.h"
#include "distribution/distribution_error.h"
#include "distribution/download_transfer.h"
#include "distribution/json_record.h"

namespace zorvik {

namespace {

// The entity tag the cache keeps and the next refresh sends back in If-None-Match, from the
// server's answer or the cache file alike: one that could not travel as a header value is
// dropped, and the refresh goes out unconditional.
std::optional<std::string> keptEntityTag(std::optional<std::string> etag) {
    // An absent tag stays absent; only a present but unsafe one is discarded.
    if (etag && !isSafeValidator(*etag)) return std::nullopt;
    return etag;
}

}  // namespace

std::shared_ptr<CatalogRepository> CatalogRepository::make(std::filesystem::path directory, Bytes publicKey,
                                                           NetworkPolicy policy, SessionConfiguration session) {
    return std::make_shared<CatalogRepository>(std::move(directory), std::move(publicKey), std::move(policy),
                                               std::move(session));
}

CatalogRepository::CatalogRepository(std::filesystem::path directory, Bytes publicKey, NetworkPolicy policy,
                                     SessionConfiguration session)
    : directory_(std::move(directory)),
      publicKey_(std::move(publicKey)),
      policy_(std::move(policy)),
      session_(std::move(session)) {
    // The cache file and the temporary bodies both live in this directory, so it must exist first.
    createPrivateDirectory(directory_);
    loadCache();
}

void CatalogRepository::loadCache() {
    // Any failure here means "no cache": the file stays for the next verified 200 to replace.
    try {
        // The cap is checked before parsing. A 4,000,000-byte envelope becomes about 5,333,336
        // base64 characters, which still fits under 6,000,000 together with the surrounding JSON.
        const Bytes bytes = readFileCapped(cacheFile(), maxCacheBytes);
        const auto json = parseJSONStrict(bytesAsText(bytes));
        if (!json.is_object()) return;
        const JSONRecord record(json);
        Cache cache{record.base64("envelope"), keptEntityTag(record.optionalString("etag"))};
        // Verification gets no previous catalog. cache_ and current_ are set only after it
        // succeeds, so both are set or neither is.
        auto catalog = CatalogVerifier::verifyCatalog(cache.envelope, publicKey_, policy_, std::nullopt);
        cache_ = std::move(cache);
        current_ = std::move(catalog);
    } catch (const std::exception&) {
    }
}

void CatalogRepository::currentCatalog(Completion<std::optional<ThemeCatalog>> completion) {
    queue_.post([self = shared_from_this(), completion = std::move(completion)] { completion(self->current_); });
}

void CatalogRepository::refreshCatalog(const CancellationToken& token, Completion<ThemeCatalog> completion) {
    queue_.post([self = shared_from_this(), token, completion = std::move(completion)]() mutable {
        if (self->refreshing_) {
            // The refresh in flight is not joined.
            if (self->current_) completion(*self->current_);
            else completion(std::make_exception_ptr(DistributionError::http(0)));
            return;
        }
        self->refreshing_ = true;
        // A fresh name in the repository directory; the file is removed after every outcome.
        const auto body = self->directory_ / ("catalog-" + makeUUIDString());
        HttpRequest request;
        const std::string& origin = self->policy_.origin().text();
        // An origin ending in "cdn" and one ending in "cdn/" both give "cdn/catalog.json".
        request.url = origin + (origin.ends_with('/') ? "" : "/") + "catalog.json";
        request.timeoutInterval = 60;
        // Without a cached tag the request is unconditional, so the server must answer with a full
        // body.
        if (self->cache_ && self->cache_->etag) request.setValue("If-None-Match", *self->cache_->etag);
        auto transfer = DownloadTransfer::make(self->policy_, body, std::nullopt, maxEnvelopeBytes, nullptr,
                                               self->session_);
        transfer->run(std::move(request), token,
                      [self, body, completion = std::move(completion)](Outcome<HttpResponse> outcome) mutable {
                          // The transfer's callback is not assumed to run on the queue; reposting
                          // brings finishRefresh and the state changes back onto it.
                          self->queue_.post([self, body, outcome = std::move(outcome),
                                             completion = std::move(completion)] {
                              std::optional<Outcome<ThemeCatalog>> result;
                              try {
                                  // Any exception, a failed transfer included, becomes the failure
                                  // outcome, so the cleanup below always runs.
                                  result.emplace(self->finishRefresh(outcome, body));
                              } catch (...) {
                                  result.emplace(std::current_exception());
                              }
                              // The flag is cleared and the body removed before the caller hears
                              // back, so a refresh started from the completion is not refused.
                              self->refreshing_ = false;
                              removeItemQuietly(body);
                              completion(std::move(*result));
                          });
                      });
    });
}

ThemeCatalog CatalogRepository::finishRefresh(const Outcome<HttpResponse>& outcome, const std::filesystem::path& body) {
    const HttpResponse& response = outcome.value();  // a failed transfer is the refresh's failure
    // A 304 is reused only when a catalog is held; without one it fails as http(304).
    if (response.statusCode == 304 && current_) return *current_;
    if (response.statusCode != 200) throw DistributionError::http(response.statusCode);
    // The body is read with symlinks refused and capped like the download. The tag comes from the
    // server's answer.
    Cache cache{readFileCapped(body, maxEnvelopeBytes, SymlinkPolicy::refuse), keptEntityTag(response.value("ETag"))};
    // The catalog being replaced is handed to the verifier.
    auto catalog = CatalogVerifier::verifyCatalog(cache.envelope, publicKey_, policy_, current_);
    nlohmann::json record = {{"envelope", base64Encode(cache.envelope)}};
    if (cache.etag) record["etag"] = *cache.etag;
    // The file is written before the in-memory swap. If writing throws, current_ and cache_ keep
    // their old values and the refresh fails.
    writeFileAtomically(cacheFile(), record.dump(), 0600);
    cache_ = std::move(cache);
    current_ = catalog;
    return catalog;
}

}  // namespace zorvik
