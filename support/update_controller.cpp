/*
 * Drives the update cycle on the main thread. Timers start background checks; `beginCheck`
 * downloads the feed into a uniquely named cache file and verifies it off the main thread;
 * `finishCheck` compares versions and routes the outcome to the delegate, the user driver or an
 * automatic download. `downloadUpdate` fetches a release into the cache, resuming partial bodies;
 * `verifyAndPlace` hashes or moves the file in the background; `finishDownload` reports. Two
 * optional tokens mark a check and a download in flight, and a second request joins the one in
 * flight by OR-ing its flag into `userWaiting_` or `downloadToDownloads_`. Every callback holds a
 * weak pointer, so work that finishes after destruction is dropped.
 */
#include "support/update_controller.h"

#include "base/files.h"
#include "base/uuid.h"
#include "distribution/distribution_error.h"
#include "distribution/download_transfer.h"
#include "distribution/version_number.h"
#include "support/update_files.h"

namespace zorvik {

namespace {

// Leaves only the given release's files (its file, resume record and partial body) in the cache;
// feed bodies of checks in flight stay. A newer release makes an older one's files useless.
void removeOtherReleases(const std::filesystem::path& cacheFolder, const UpdateItem& keep) {
    // With the error_code overload, an unreadable folder yields an empty iteration instead of
    // throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(cacheFolder, error)) {
        const auto name = entry.path().filename().string();
        // Names beginning with "<sha256>." (the kept release) or "feed-" survive; for example, any
        // file named after another digest is removed.
        if (!name.starts_with(keep.sha256 + ".") && !name.starts_with("feed-")) removeItemQuietly(entry.path());
    }
}

}  // namespace

std::shared_ptr<UpdaterController> UpdaterController::make(Settings settings, std::weak_ptr<UpdaterDelegate> delegate,
                                                           std::shared_ptr<UpdateUserDriver> userDriver,
                                                           bool automaticallyChecks, bool automaticallyDownloads) {
    // `start` must run after the shared pointer exists, because arming the timers uses
    // `weak_from_this`, which is empty inside the constructor.
    auto controller = std::make_shared<UpdaterController>(std::move(settings), std::move(delegate), std::move(userDriver));
    controller->start(automaticallyChecks, automaticallyDownloads);
    return controller;
}

UpdaterController::UpdaterController(Settings settings, std::weak_ptr<UpdaterDelegate> delegate,
                                     std::shared_ptr<UpdateUserDriver> userDriver)
    : settings_(std::move(settings)), delegate_(std::move(delegate)), userDriver_(std::move(userDriver)) {}

UpdaterController::~UpdaterController() {
    // Timers and in-flight transfers are cancelled; callbacks already queued find their weak
    // pointer expired.
    cancelAutomaticChecks();
    if (checkToken_) checkToken_->cancel();
    if (downloadToken_) downloadToken_->cancel();
}

void UpdaterController::start(bool automaticallyChecks, bool automaticallyDownloads) {
    automaticallyDownloads_ = automaticallyDownloads;
    setAutomaticallyChecks(automaticallyChecks);
}

void UpdaterController::setAutomaticallyChecks(bool value) {
    const bool changed = value != automaticallyChecks_;
    automaticallyChecks_ = value;
    // A switch turned on re-arms the timers, and so does one already on with no timer pending.
    // Setting true again while timers are live leaves them untouched.
    if (!value) cancelAutomaticChecks();
    else if (changed || (firstCheckTimer_ == 0 && repeatingTimer_ == 0)) armAutomaticChecks();
}

void UpdaterController::armAutomaticChecks() {
    // Clearing first keeps at most one first-check timer and one repeating timer alive.
    cancelAutomaticChecks();
    std::weak_ptr<UpdaterController> weak = weak_from_this();
    firstCheckTimer_ = MainQueue::shared().postAfter(settings_.firstCheckDelay, [weak] {
        const auto self = weak.lock();
        if (!self) return;
        // The timer has fired, so its ID is zeroed. Only the repeating timer now counts as pending
        // for `setAutomaticallyChecks`.
        self->firstCheckTimer_ = 0;
        // Guards against the switch having been turned off between arming and firing.
        if (!self->automaticallyChecks_) return;
        self->checkForUpdatesInBackground();
        // A day is long: a wake-up up to a minute late costs nothing and lets the loop sleep.
        self->repeatingTimer_ = MainQueue::shared().scheduleRepeating(self->settings_.checkInterval,
                                                                       std::min(60.0, self->settings_.checkInterval / 10),
                                                                       [weak] {
                                                                           const auto again = weak.lock();
                                                                           // Each tick re-locks and re-reads the switch, so
                                                                           // turning it off stops the checks even before the
                                                                           // timer is cancelled.
                                                                           if (again && again->automaticallyChecks_)
                                                                               again->checkForUpdatesInBackground();
                                                                       });
    });
}

void UpdaterController::cancelAutomaticChecks() {
    MainQueue::shared().cancelTimer(firstCheckTimer_);
    MainQueue::shared().cancelTimer(repeatingTimer_);
    // Zero means "no timer" for both IDs.
    firstCheckTimer_ = repeatingTimer_ = 0;
}

void UpdaterController::checkForUpdates() {
    beginCheck(true);
}

void UpdaterController::checkForUpdatesInBackground() {
    beginCheck(false);
}

void UpdaterController::beginCheck(bool userInitiated) {
    // OR-ing makes a user request that joins a background check still get its dialogs.
    userWaiting_ = userWaiting_ || userInitiated;
    // A call during a check starts nothing new; the single result answers both callers.
    if (checkToken_) return;  // joins the check in flight
    checkToken_.emplace();
    std::filesystem::path body;
    std::shared_ptr<DownloadTransfer> transfer;
    // The feed URL's policy governs the feed transfer and, inside `verify`, the release URL it
    // names.
    NetworkPolicy policy(settings_.configuration.feedURL);
    try {
        UpdateFiles::preparePrivateFolder(settings_.cacheFolder);
        // A unique name keeps concurrent or leftover feeds apart, and the "feed-" prefix keeps
        // `removeOtherReleases` from deleting it.
        body = settings_.cacheFolder / ("feed-" + makeUUIDString() + ".json");
        transfer = DownloadTransfer::make(policy, body, std::nullopt, UpdateFeed::maxFeedBytes, nullptr,
                                          settings_.session);
    } catch (const std::exception&) {
        // Reported through the queue, so a caller never sees its own call answered inside it.
        dispatchMain([weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->finishCheck(std::nullopt, true);
        });
        return;
    }
    HttpRequest request;
    request.url = settings_.configuration.feedURL.text();
    request.timeoutInterval = feedTimeout;
    transfer->run(std::move(request), *checkToken_,
                  [weak = weak_from_this(), body, policy, key = settings_.configuration.publicKey](
                      Outcome<HttpResponse> outcome) {
                      // The feed is read and verified off the session's thread, then answered on
                      // the main thread.
                      std::optional<UpdateItem> item;
                      try {
                          // A non-200 status, an oversized or symlinked file, or a failed
                          // verification all leave `item` empty, which counts as a failed check.
                          if (outcome.value().statusCode != 200)
                              throw DistributionError::http(outcome.value().statusCode);
                          const Bytes envelope = readFileCapped(body, UpdateFeed::maxFeedBytes, SymlinkPolicy::refuse);
                          item = UpdateFeed::verify(envelope, key, policy);
                      } catch (const std::exception&) {
                      }
                      // The feed file is removed whether verification succeeded or not.
                      removeItemQuietly(body);
                      dispatchMain([weak, item = std::move(item)] {
                          if (const auto self = weak.lock()) self->finishCheck(item, !item);
                      });
                  });
}

void UpdaterController::finishCheck(std::optional<UpdateItem> item, bool failed) {
    // Read before the reset below, because the next line clears the state for a new check.
    const bool userInitiated = userWaiting_;
    // The token is cleared before any callback, so a delegate or driver can start a fresh check
    // from inside one.
    checkToken_.reset();
    userWaiting_ = false;
    const auto delegate = delegate_.lock();
    if (failed) {
        // Only the user hears of a failed check; the published state stays as it was.
        if (userInitiated && userDriver_) userDriver_->showCheckFailed();
        return;
    }
    // `item` is set here because both callers pass failed as true exactly when it is empty. Only a
    // strictly newer version counts as an update.
    if (VersionNumber(item->version) > VersionNumber(settings_.currentVersion)) {
        if (delegate) delegate->didFindValidUpdate(*item);
        if (userInitiated) {
            if (userDriver_) {
                std::weak_ptr<UpdaterController> weak = weak_from_this();
                userDriver_->showUpdateFound(*item, settings_.currentVersion, [weak, item = *item](bool download) {
                    // "Download" starts a download into the downloads folder, while "Not Now"
                    // (false) does nothing.
                    if (const auto self = weak.lock(); self && download) self->downloadUpdate(item, true);
                });
            }
        } else if (automaticallyDownloads_) {
            downloadUpdate(*item, false);
        }
        return;
    }
    // An equal or older version reports "not found".
    if (delegate) delegate->didNotFindUpdate();
    if (userInitiated && userDriver_) userDriver_->showUpToDate();
}

void UpdaterController::downloadUpdate(const UpdateItem& item, bool toDownloads) {
    // OR-ing lets a user request that joins an automatic download send the file to the downloads
    // folder.
    downloadToDownloads_ = downloadToDownloads_ || toDownloads;
    if (downloadToken_) return;  // the download in flight ends where the last request asks
    downloadToken_.emplace();
    std::weak_ptr<UpdaterController> weak = weak_from_this();
    const auto fail = [weak, item](std::exception_ptr error) {
        dispatchMain([weak, item, error] {
            if (const auto self = weak.lock()) self->finishDownload(item, false, error, std::nullopt);
        });
    };
    std::filesystem::path cached;
    try {
        UpdateFiles::preparePrivateFolder(settings_.cacheFolder);
        // Older releases' files are cleared before this one is fetched.
        removeOtherReleases(settings_.cacheFolder, item);
        cached = UpdateFiles::cachedFile(settings_.cacheFolder, item);
        // The same release already fetched (an automatic download): checked again, never refetched.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(cached))) {
            // `fromCache` is true, so if verification removes a stale file, the release is fetched
            // again.
            verifyAndPlace(item, downloadToDownloads_, true);
            return;
        }
        NetworkPolicy policy(settings_.configuration.feedURL);
        auto progress = [weak](double fraction) {
            dispatchMain([weak, fraction] {
                const auto self = weak.lock();
                // Progress is shown only when the user asked for the file.
                if (self && self->downloadToDownloads_ && self->userDriver_) self->userDriver_->showDownloadProgress(fraction);
            });
        };
        // The resume record allows a partial body to be continued; `item.size` is the expected
        // length.
        auto transfer = DownloadTransfer::make(policy, cached, UpdateFiles::resumeFile(settings_.cacheFolder, item),
                                               item.size, std::move(progress), settings_.session);
        HttpRequest request;
        request.url = item.url;
        request.timeoutInterval = feedTimeout;
        transfer->run(std::move(request), *downloadToken_, [weak, item, cached, fail](Outcome<HttpResponse> outcome) {
            // 206 is accepted for a resumed partial transfer. Any other status, or a transport
            // error, discards the cached body.
            if (!outcome.ok() || (outcome.value().statusCode != 200 && outcome.value().statusCode != 206)) {
                removeItemQuietly(cached);
                fail(outcome.ok() ? std::make_exception_ptr(DistributionError::http(outcome.value().statusCode))
                                  : outcome.error());
                return;
            }
            dispatchMain([weak, item] {
                // `downloadToDownloads_` is read on arrival, so a user request made mid-download
                // moves the file on.
                if (const auto self = weak.lock()) self->verifyAndPlace(item, self->downloadToDownloads_, false);
            });
        });
    } catch (const std::exception&) {
        // Setup failures are also reported through the main queue, never inside the caller's own
        // call.
        fail(std::current_exception());
    }
}

void UpdaterController::verifyAndPlace(const UpdateItem& item, bool toDownloads, bool fromCache) {
    // Hashing a large file does not belong on the main thread.
    dispatchBackground([weak = weak_from_this(), item, toDownloads, fromCache, cache = settings_.cacheFolder,
                        downloads = settings_.downloadsFolder] {
        std::exception_ptr error;
        std::optional<std::filesystem::path> placed;
        const auto cached = UpdateFiles::cachedFile(cache, item);
        try {
            // When the file goes to the user, `moveToDownloads` does the placing. A cache-only
            // download is checked by `isVerified`, and a mismatch removes the file and throws
            // integrity.
            if (toDownloads) {
                placed = UpdateFiles::moveToDownloads(cached, item, downloads);
            } else if (!UpdateFiles::isVerified(cached, item)) {
                removeItemQuietly(cached);
                throw DistributionError(DistributionError::Kind::integrity);
            }
        } catch (...) {
            error = std::current_exception();
        }
        // A file kept from earlier that no longer matches is gone now: fetched once more.
        const bool refetch = error && fromCache && !std::filesystem::exists(std::filesystem::symlink_status(cached));
        dispatchMain([weak, item, toDownloads, error, placed, refetch] {
            const auto self = weak.lock();
            if (!self) return;
            if (refetch) {
                // The token must be cleared, or `downloadUpdate` would treat the call as joining
                // itself and return.
                self->downloadToken_.reset();
                self->downloadUpdate(item, toDownloads);
                return;
            }
            self->finishDownload(item, toDownloads, error, placed);
        });
    });
}

void UpdaterController::finishDownload(const UpdateItem& item, bool toDownloads, std::exception_ptr error,
                                       std::optional<std::filesystem::path> placed) {
    // The user asked for the file while it was only being cached: now it moves on.
    if (!error && !toDownloads && downloadToDownloads_) {
        verifyAndPlace(item, true, true);
        return;
    }
    // Read before the reset below clears it.
    const bool userAsked = downloadToDownloads_;
    downloadToken_.reset();
    downloadToDownloads_ = false;
    // Automatic downloads tell the user nothing.
    if (!userAsked || !userDriver_) return;
    if (error || !placed) userDriver_->showDownloadFailed();
    else userDriver_->showDownloaded(*placed);
}

}  // namespace zorvik
