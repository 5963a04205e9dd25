#pragma once

// The application's own update framework: it fetches the signed feed, tells its delegate whether
// a newer release exists, asks the user through the user driver after a check the user started,
// and downloads the release into the private cache, moving it to the downloads folder once its
// size and digest match the signed ones. It never installs anything.
//
// Automatic checks are the user's consent to contact the feed: with the switch off no request is
// ever made on the controller's own initiative. With it on, the first check runs a short delay
// after start (60 s in the application), then one a day. Automatic downloads only fill the cache.
//
// Main thread only; network and file work run elsewhere and come back through the main queue.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/cancellation.h"
#include "base/dispatch.h"
#include "platform/net/http_session.h"
#include "support/update_configuration.h"
#include "support/update_feed.h"

namespace zorvik {

// Told the outcome of every check that succeeded (a failed check reports nothing here).
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void didFindValidUpdate(const UpdateItem& item) = 0;
    virtual void didNotFindUpdate() = 0;
};

// The framework's dialogs, supplied by the application (the texts are in update_texts.h). Only
// a check the user started, and a download the user asked for, reach it.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    // "Zorvik V is available. You have W." with Download and Not Now; `reply(true)` downloads.
    // The reply must come on the main thread, at most once.
    virtual void showUpdateFound(const UpdateItem& item, const std::string& currentVersion,
                                 std::function<void(bool download)> reply) = 0;
    virtual void showUpToDate() = 0;
    virtual void showCheckFailed() = 0;
    virtual void showDownloadProgress(double /*fraction*/) {}
    // The verified file now lies in the downloads folder; the application opens that folder.
    virtual void showDownloaded(const std::filesystem::path& file) = 0;
    virtual void showDownloadFailed() = 0;
};

class UpdaterController : public std::enable_shared_from_this<UpdaterController> {
public:
    static constexpr double defaultFirstCheckDelay = 60;
    static constexpr double defaultCheckInterval = 86'400;
    static constexpr double feedTimeout = 60;

    struct Settings {
        UpdateConfiguration configuration;
        std::string currentVersion;
        std::filesystem::path cacheFolder;      // private; made 0700 on first use
        std::filesystem::path downloadsFolder;  // the user's
        SessionConfiguration session;           // a CA file in tests
        double firstCheckDelay = defaultFirstCheckDelay;
        double checkInterval = defaultCheckInterval;
    };

    // Starting arms the automatic checks when the switch is on.
    static std::shared_ptr<UpdaterController> make(Settings settings, std::weak_ptr<UpdaterDelegate> delegate,
                                                   std::shared_ptr<UpdateUserDriver> userDriver,
                                                   bool automaticallyChecks, bool automaticallyDownloads);

    UpdaterController(Settings settings, std::weak_ptr<UpdaterDelegate> delegate,
                      std::shared_ptr<UpdateUserDriver> userDriver);
    ~UpdaterController();
    UpdaterController(const UpdaterController&) = delete;
    UpdaterController& operator=(const UpdaterController&) = delete;

    // A check the user asked for: its outcome goes to the delegate and to the user driver.
    void checkForUpdates();
    // The automatic check the timer runs; also callable directly. Its outcome goes to the
    // delegate only, and a found update is downloaded into the cache when downloads are on.
    void checkForUpdatesInBackground();

    bool automaticallyChecks() const { return automaticallyChecks_; }
    void setAutomaticallyChecks(bool value);
    bool automaticallyDownloads() const { return automaticallyDownloads_; }
    void setAutomaticallyDownloads(bool value) { automaticallyDownloads_ = value; }

    // Downloads (or takes from the cache) the item and, when `toDownloads`, moves it into the
    // downloads folder and tells the user driver. Only items from a verified feed reach here.
    void downloadUpdate(const UpdateItem& item, bool toDownloads);

    bool checkInProgress() const { return checkToken_.has_value(); }
    bool downloadInProgress() const { return downloadToken_.has_value(); }
    const Settings& settings() const { return settings_; }

private:
    void start(bool automaticallyChecks, bool automaticallyDownloads);
    void armAutomaticChecks();
    void cancelAutomaticChecks();
    void beginCheck(bool userInitiated);
    void finishCheck(std::optional<UpdateItem> item, bool failed);
    void finishDownload(const UpdateItem& item, bool toDownloads, std::exception_ptr error,
                        std::optional<std::filesystem::path> placed);
    // `fromCache`: the file was there before this download; one that fails is fetched again.
    void verifyAndPlace(const UpdateItem& item, bool toDownloads, bool fromCache);

    Settings settings_;
    std::weak_ptr<UpdaterDelegate> delegate_;
    std::shared_ptr<UpdateUserDriver> userDriver_;
    bool automaticallyChecks_ = false;
    bool automaticallyDownloads_ = false;
    MainQueue::TimerID firstCheckTimer_ = 0;
    MainQueue::TimerID repeatingTimer_ = 0;
    std::optional<CancellationToken> checkToken_;
    bool userWaiting_ = false;  // the check in flight (or one joined to it) was the user's
    std::optional<CancellationToken> downloadToken_;
    bool downloadToDownloads_ = false;
};

}  // namespace zorvik
