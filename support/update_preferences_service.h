#pragma once

// The application's side of updates: whether the build has a usable feed, the updater made at
// most once, checks the user asks for, the automatic-update switch, and two published pieces of
// state for the views (the newest version the updater reported, and one notice). The banner, the
// settings section and the menus bind to this object; it holds no layout.
//
// Main thread only. The updater's delegate callbacks arrive on the main thread too.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/change_signal.h"
#include "base/resources.h"
#include "base/user_defaults.h"
#include "platform/net/http_session.h"
#include "support/update_controller.h"

namespace zorvik {

class UpdatePreferencesService : public UpdaterDelegate,
                                 public std::enable_shared_from_this<UpdatePreferencesService> {
public:
    // The updater's own switches; both always hold the same value.
    static constexpr const char* automaticChecksKey = "updates.automaticChecks";
    static constexpr const char* automaticDownloadsKey = "updates.automaticDownloads";
    // The version the user set aside with "Later" in the banner.
    static constexpr const char* dismissedVersionKey = "updates.dismissedVersion";

    // Where the service reads its configuration and keeps its files. The application uses
    // fromProcess(); tests give their own properties, folders, CA and short delays.
    struct Environment {
        ApplicationProperties properties;
        UserDefaults* defaults = nullptr;  // the standard store when none
        std::string currentVersion;        // appShortVersion(properties) when empty
        std::filesystem::path cacheFolder;      // $XDG_CACHE_HOME/zorvik/Updates
        std::filesystem::path downloadsFolder;  // the user's downloads folder
        SessionConfiguration session;
        double firstCheckDelay = UpdaterController::defaultFirstCheckDelay;
        double checkInterval = UpdaterController::defaultCheckInterval;

        static Environment fromProcess();
    };

    static std::shared_ptr<UpdatePreferencesService> make(Environment environment);
    // The application's instance, made from the process's environment on first use.
    static const std::shared_ptr<UpdatePreferencesService>& shared();

    explicit UpdatePreferencesService(Environment environment);
    ~UpdatePreferencesService() override;
    UpdatePreferencesService(const UpdatePreferencesService&) = delete;
    UpdatePreferencesService& operator=(const UpdatePreferencesService&) = delete;

    // Whether the properties describe a usable feed (see UpdateConfiguration::from).
    static bool isConfigured(const ApplicationProperties& properties = ApplicationProperties::main());
    bool isConfiguredHere() const { return isConfigured(environment_.properties); }

    // The application's dialogs; set before the updater is made (launch set-up or first check).
    void setUserDriver(std::shared_ptr<UpdateUserDriver> driver) { userDriver_ = std::move(driver); }

    // Makes the updater when the feed is configured and there is none yet; it starts at once,
    // arming the automatic checks when the switch is on. The launch set-up calls it once.
    void startUpdater();
    // A check the user asked for: with an updater its dialogs answer; without, the notice
    // "Updates are not configured yet." is set.
    void checkNow();

    // The stored automatic-check switch; true when absent or not a boolean.
    bool isAutomatic() const;
    // Stores both switches, passes them to the updater, and announces the change.
    void setAutomatic(bool value);

    // ---- Published state (changes announce through changed()) ----
    const std::optional<std::string>& availableVersion() const { return availableVersion_; }
    const std::optional<std::string>& notice() const { return notice_; }
    // The banner's "OK": the notice goes from the banner and the settings section alike.
    void clearNotice();
    // "updates.dismissedVersion", empty when none.
    std::string dismissedVersion() const;
    // The banner's "Later" on version `version`.
    void dismissVersion(const std::string& version);
    // Whether the banner's update row shows: a reported version that differs (as text) from the
    // dismissed one.
    bool showsUpdateRow() const;

    [[nodiscard]] ChangeSignal::Token observe(std::function<void()> observer) { return changed_.observe(std::move(observer)); }

    // The updater once made; kept until the service goes.
    const std::shared_ptr<UpdaterController>& updater() const { return updater_; }
    const Environment& environment() const { return environment_; }

    // ---- The updater's delegate ----
    void didFindValidUpdate(const UpdateItem& item) override;
    void didNotFindUpdate() override;

private:
    UserDefaults& defaults() const { return *environment_.defaults; }
    void setAvailableVersion(std::optional<std::string> version);

    Environment environment_;
    std::shared_ptr<UpdateUserDriver> userDriver_;
    std::shared_ptr<UpdaterController> updater_;
    std::optional<std::string> availableVersion_;
    std::optional<std::string> notice_;
    ChangeSignal changed_;
};

}  // namespace zorvik
