#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "base/cancellation.h"
#include "base/completion.h"
#include "distribution/actor_queue.h"
#include "distribution/catalog_records.h"
#include "distribution/download_transfer.h"
#include "distribution/network_policy.h"

namespace zorvik {

// Fetches one catalog asset into a new download file: at most two downloads at once and never
// two of the same asset, three attempts with pauses of 1 s and 2 s, resume after an interruption
// (also across calls), and a final check of size and SHA-256 against the catalog. The caller
// owns the returned file. Operations run on the downloader's own queue; waits never block it.
class ThemeDownloader : public std::enable_shared_from_this<ThemeDownloader> {
public:
    static constexpr int maxActive = 2;
    static constexpr int maxAttempts = 3;
    static constexpr std::int64_t maxAssetBytes = 110'000'000;

    // Creates `directory` (0700); throws FileError when it cannot.
    static std::shared_ptr<ThemeDownloader> make(std::filesystem::path directory, NetworkPolicy policy,
                                                 SessionConfiguration session = {});

    // Completes with the verified download file, or with DistributionError (unsafeURL, integrity,
    // http), a network or file error after the last attempt, or CancellationError. `progress`
    // runs on the transfer's session thread.
    void downloadAsset(CatalogAsset asset, const CancellationToken& token, DownloadTransfer::Progress progress,
                       Completion<std::filesystem::path> completion);

    // The download key: the digest, "-", and the SHA-256 of the URL's text.
    static std::string downloadKey(const CatalogAsset& asset);

    ThemeDownloader(std::filesystem::path directory, NetworkPolicy policy, SessionConfiguration session);

private:
    struct Call;
    struct Waiter {
        std::uint64_t id;
        std::string key;
        std::shared_ptr<Call> call;
        std::uint64_t cancelHandler;
    };

    void acquire(const std::shared_ptr<Call>& call);
    void cancelWaiter(std::uint64_t id);
    void releaseDownloadSlot(const std::string& key);
    void admitted(const std::shared_ptr<Call>& call);
    void attempt(const std::shared_ptr<Call>& call);
    void attemptFinished(const std::shared_ptr<Call>& call, const Outcome<HttpResponse>& outcome);
    void end(const std::shared_ptr<Call>& call, Outcome<std::filesystem::path> result);

    const std::filesystem::path directory_;
    const NetworkPolicy policy_;
    const SessionConfiguration session_;
    int active_ = 0;
    std::deque<Waiter> waiters_;
    std::set<std::string> activeKeys_;
    std::uint64_t nextWaiterID_ = 1;
    ActorQueue queue_;
};

}  // namespace zorvik
