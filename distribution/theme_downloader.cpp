/*
 * Runs each asset download through a single queue: checks that need no file, then admission to one
 * of the download slots, then up to three transfer attempts, then a size and digest check. A
 * shared Call carries one request through every stage, and the queue keeps `active_`,
 * `activeKeys_` and `waiters_` consistent without locks. Every path ends in end() or completes
 * before admission, so each admitted call releases exactly one slot. Cancellation, transfer
 * results and retry timers each come back as queue tasks.
 */
#include "distribution/theme_downloader.h"

#include <algorithm>
#include <cmath>

#include "base/delayed_task.h"
#include "base/sha256.h"
#include "base/uuid.h"
#include "distribution/catalog_repository.h"
#include "distribution/distribution_error.h"
#include "distribution/file_digest.h"
#include "platform/net/network_error.h"

namespace zorvik {

namespace {

// Exactly 64 characters of 0-9 or a-f; upper-case hex is refused.
bool isDigestText(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Tells cancellation apart from other failures by rethrowing and matching the type.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::exception_ptr cancellation() { return std::make_exception_ptr(CancellationError()); }

}  // namespace

// Shared by queued tasks, waiters, cancel handlers and timers, so it lives as long as any of them
// still needs it.
struct ThemeDownloader::Call {
    explicit Call(CatalogAsset asset) : asset(std::move(asset)) {}
    CatalogAsset asset;
    CancellationToken token;
    DownloadTransfer::Progress progress;
    Completion<std::filesystem::path> completion;
    // Set once the URL passes validation; it names the resume file and keeps two downloads of one
    // asset from running together.
    std::string key;
    std::filesystem::path downloadFile, resumeFile;
    int attempts = 0;
};

std::shared_ptr<ThemeDownloader> ThemeDownloader::make(std::filesystem::path directory, NetworkPolicy policy,
                                                       SessionConfiguration session) {
    return std::make_shared<ThemeDownloader>(std::move(directory), std::move(policy), std::move(session));
}

ThemeDownloader::ThemeDownloader(std::filesystem::path directory, NetworkPolicy policy, SessionConfiguration session)
    : directory_(std::move(directory)), policy_(std::move(policy)), session_(std::move(session)) {
    createPrivateDirectory(directory_);
}

// The URL's hash is part of the key, so one digest served from two URLs gets two keys and two
// resume files.
std::string ThemeDownloader::downloadKey(const CatalogAsset& asset) {
    const std::string& url = asset.url.text();
    return asset.sha256 + "-" +
           sha256HexOf(std::span(reinterpret_cast<const std::uint8_t*>(url.data()), url.size()));
}

void ThemeDownloader::downloadAsset(CatalogAsset asset, const CancellationToken& token,
                                    DownloadTransfer::Progress progress, Completion<std::filesystem::path> completion) {
    auto call = std::make_shared<Call>(std::move(asset));
    call->token = token;
    call->progress = std::move(progress);
    call->completion = std::move(completion);
    queue_.post([self = shared_from_this(), call] {
        // Checks that touch no file and take no slot.
        try {
            self->policy_.validate(call->asset.url);
            // A size of 0, a negative size or one above 110,000,000 bytes fails as integrity,
            // before any slot is taken.
            if (call->asset.bytes < 1 || call->asset.bytes > maxAssetBytes || !isDigestText(call->asset.sha256))
                throw DistributionError(DistributionError::Kind::integrity);
        } catch (...) {
            call->completion(std::current_exception());
            return;
        }
        call->key = downloadKey(call->asset);
        self->acquire(call);
    });
}

// A call cancelled before admission completes here and never holds a slot.
void ThemeDownloader::acquire(const std::shared_ptr<Call>& call) {
    if (call->token.isCancelled()) {
        call->completion(cancellation());
        return;
    }
    // A free slot is not enough; a running download with the same key also makes the call wait.
    if (active_ < maxActive && !activeKeys_.contains(call->key)) {
        ++active_;
        activeKeys_.insert(call->key);
        admitted(call);
        return;
    }
    const std::uint64_t id = nextWaiterID_++;
    // The cancellation reaches the queue as a task of its own; it may find the waiter admitted.
    const auto handler = call->token.onCancel([weak = weak_from_this(), id] {
        // Needs the weak pointer: a cancellation that fires after the downloader is gone does
        // nothing.
        if (auto self = weak.lock()) self->queue_.post([self, id] { self->cancelWaiter(id); });
    });
    waiters_.push_back(Waiter{id, call->key, call, handler});
}

void ThemeDownloader::cancelWaiter(std::uint64_t id) {
    auto it = std::find_if(waiters_.begin(), waiters_.end(), [id](const Waiter& w) { return w.id == id; });
    // The waiter may already have been admitted, in which case admitted() sees the cancelled token
    // instead.
    if (it == waiters_.end()) return;  // already admitted
    auto call = it->call;
    waiters_.erase(it);
    call->completion(cancellation());
}

void ThemeDownloader::releaseDownloadSlot(const std::string& key) {
    --active_;
    activeKeys_.erase(key);
    // At most one waiter per release: the oldest whose key is free.
    auto it = std::find_if(waiters_.begin(), waiters_.end(), [this](const Waiter& w) { return !activeKeys_.contains(w.key); });
    if (it == waiters_.end()) return;
    Waiter waiter = std::move(*it);
    waiters_.erase(it);
    ++active_;
    activeKeys_.insert(waiter.key);
    // Dropping the handler stops a later cancellation from posting a useless cancelWaiter.
    waiter.call->token.removeHandler(waiter.cancelHandler);
    admitted(waiter.call);
}

void ThemeDownloader::admitted(const std::shared_ptr<Call>& call) {
    // A cancellation that races with admission gives the slot straight back.
    if (call->token.isCancelled()) {
        releaseDownloadSlot(call->key);
        call->completion(cancellation());
        return;
    }
    // A UUID makes the download file unique to this admission, while the resume file is shared by
    // key and outlives the call.
    call->downloadFile = directory_ / (call->asset.sha256 + "-" + makeUUIDString() + ".download");
    call->resumeFile = directory_ / (call->key + ".resume");
    call->attempts = 0;
    attempt(call);
}

void ThemeDownloader::attempt(const std::shared_ptr<Call>& call) {
    if (call->token.isCancelled()) {
        end(call, cancellation());
        return;
    }
    auto transfer = DownloadTransfer::make(policy_, call->downloadFile, call->resumeFile, call->asset.bytes,
                                           call->progress, session_);
    HttpRequest request;
    request.url = call->asset.url.text();
    request.timeoutInterval = 60;
    transfer->run(std::move(request), call->token, [self = shared_from_this(), call](Outcome<HttpResponse> outcome) {
        // The transfer finishes on its own thread; the result is handled on the queue.
        self->queue_.post([self, call, outcome = std::move(outcome)] { self->attemptFinished(call, outcome); });
    });
}

void ThemeDownloader::attemptFinished(const std::shared_ptr<Call>& call, const Outcome<HttpResponse>& outcome) {
    std::exception_ptr error = outcome.error();
    if (!error) {
        try {
            std::error_code sizeError;
            const auto size = std::filesystem::file_size(call->downloadFile, sizeError);
            if (sizeError)
                throw FileError(call->downloadFile.string(), "Could not read file size (" + sizeError.message() + ")",
                                sizeError.value());
            // A download of the wrong size or wrong digest fails as integrity, and its resume data
            // is then dropped.
            if (static_cast<std::int64_t>(size) != call->asset.bytes ||
                sha256OfFile(call->downloadFile) != call->asset.sha256)
                throw DistributionError(DistributionError::Kind::integrity);
            end(call, call->downloadFile);
            return;
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (isCancellation(error) || call->token.isCancelled()) {
        end(call, cancellation());  // the resume file stays for a later call
        return;
    }
    // HTTP 408, 429 and 5xx errors and network errors are retried; other DistributionErrors, such
    // as integrity, are not. Only a network error that carries resume data keeps the resume file.
    bool retry = true;
    try {
        std::rethrow_exception(error);
    } catch (const DistributionError& failure) {
        discardResumeData(call->resumeFile);
        const int status = failure.status().value_or(0);
        retry = failure.kind() == DistributionError::Kind::http && (status == 408 || status == 429 || status >= 500);
    } catch (const NetworkError& failure) {
        if (!failure.resumeData()) discardResumeData(call->resumeFile);
    } catch (...) {
        discardResumeData(call->resumeFile);
    }
    removeItemQuietly(call->downloadFile);
    // Attempts count from 0, so with maxAttempts 3 the failure at attempt 2 is final.
    if (!retry || call->attempts == maxAttempts - 1) {
        end(call, error);
        return;
    }
    // The pause runs on the monotonic clock while the queue serves other calls; a cancellation
    // ends it at once. Whichever of the two arrives first wins.
    auto settled = std::make_shared<bool>(false);
    const auto handler = call->token.onCancel([weak = weak_from_this(), call, settled] {
        if (auto self = weak.lock())
            self->queue_.post([self, call, settled] {
                // Whichever of the timer and the cancellation runs second finds `settled` set and
                // does nothing.
                if (std::exchange(*settled, true)) return;
                self->end(call, cancellation());
            });
    });
    // Gives 2^attempts seconds: 1 s after the first failure, 2 s after the second.
    const double pause = std::ldexp(1.0, call->attempts);
    runAfter(pause, [weak = weak_from_this(), call, settled, handler] {
        if (auto self = weak.lock())
            self->queue_.post([self, call, settled, handler] {
                if (std::exchange(*settled, true)) return;
                call->token.removeHandler(handler);
                ++call->attempts;
                self->attempt(call);
            });
    });
}

void ThemeDownloader::end(const std::shared_ptr<Call>& call, Outcome<std::filesystem::path> result) {
    // On success the file stays for the caller; on failure it is deleted here.
    if (!result.ok()) removeItemQuietly(call->downloadFile);
    // Releasing before the completion lets a waiting call start while this one reports.
    releaseDownloadSlot(call->key);
    call->completion(std::move(result));
}

}  // namespace zorvik
