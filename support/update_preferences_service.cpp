/*
 * Keeps the application's update state around at most one UpdaterController. The switches and the
 * dismissed version live in the UserDefaults store of the Environment. The updater is made only
 * when the properties yield an UpdateConfiguration. The service also acts as the updater's
 * delegate, turning its reports into availableVersion_. Changes to the published state are
 * announced through changed_ so bound views can re-read. Switch changes made before the updater
 * exists are only stored, and startUpdater later reads them back.
 */
#include "support/update_preferences_service.h"

#include "base/xdg_folders.h"
#include "support/update_texts.h"

namespace zorvik {

// Leaves defaults and currentVersion empty; the constructor fills both in.
UpdatePreferencesService::Environment UpdatePreferencesService::Environment::fromProcess() {
    Environment environment;
    environment.properties = ApplicationProperties::main();
    environment.cacheFolder = xdgCacheHome() / "zorvik" / "Updates";
    environment.downloadsFolder = xdgDownloadFolder();
    return environment;
}

std::shared_ptr<UpdatePreferencesService> UpdatePreferencesService::make(Environment environment) {
    return std::make_shared<UpdatePreferencesService>(std::move(environment));
}

const std::shared_ptr<UpdatePreferencesService>& UpdatePreferencesService::shared() {
    // A function-local static: made on the first call and returned unchanged after that.
    static const auto instance = make(Environment::fromProcess());
    return instance;
}

UpdatePreferencesService::UpdatePreferencesService(Environment environment) : environment_(std::move(environment)) {
    // Filling these in here means defaults() never dereferences a null store.
    if (!environment_.defaults) environment_.defaults = &UserDefaults::standard();
    if (environment_.currentVersion.empty()) environment_.currentVersion = appShortVersion(environment_.properties);
}

UpdatePreferencesService::~UpdatePreferencesService() = default;

bool UpdatePreferencesService::isConfigured(const ApplicationProperties& properties) {
    return UpdateConfiguration::from(properties).has_value();
}

void UpdatePreferencesService::startUpdater() {
    // A second call does nothing. When the properties give no configuration, updater_ stays null,
    // so a later call tries again.
    if (updater_) return;
    auto configuration = UpdateConfiguration::from(environment_.properties);
    if (!configuration) return;
    UpdaterController::Settings settings{
        .configuration = std::move(*configuration),
        .currentVersion = environment_.currentVersion,
        .cacheFolder = environment_.cacheFolder,
        .downloadsFolder = environment_.downloadsFolder,
        .session = environment_.session,
        .firstCheckDelay = environment_.firstCheckDelay,
        .checkInterval = environment_.checkInterval,
    };
    // The download switch follows the check switch when it was never stored: the user sees one.
    const bool automatic = isAutomatic();
    // For example, if checks are stored as false and downloads were never stored, downloads start
    // as false; a stored downloads value is used as it is.
    const bool downloads = defaults().boolValue(automaticDownloadsKey).value_or(automatic);
    // weak_from_this is empty unless the service is owned by a shared_ptr, as make() and shared()
    // ensure.
    updater_ = UpdaterController::make(std::move(settings), weak_from_this(), userDriver_, automatic, downloads);
}

void UpdatePreferencesService::checkNow() {
    startUpdater();
    if (updater_) {
        updater_->checkForUpdates();
        return;
    }
    // The notice stays until clearNotice.
    notice_ = UpdateTexts::notConfigured;
    changed_.send();
}

bool UpdatePreferencesService::isAutomatic() const {
    return defaults().boolValue(automaticChecksKey).value_or(true);
}

void UpdatePreferencesService::setAutomatic(bool value) {
    defaults().set(automaticChecksKey, value);
    defaults().set(automaticDownloadsKey, value);
    if (updater_) {
        updater_->setAutomaticallyChecks(value);
        updater_->setAutomaticallyDownloads(value);
    }
    changed_.send();
}

void UpdatePreferencesService::clearNotice() {
    // Nothing is announced when there was no notice.
    if (!notice_) return;
    notice_.reset();
    changed_.send();
}

std::string UpdatePreferencesService::dismissedVersion() const {
    return defaults().stringValue(dismissedVersionKey).value_or("");
}

void UpdatePreferencesService::dismissVersion(const std::string& version) {
    defaults().set(dismissedVersionKey, version);
    changed_.send();
}

bool UpdatePreferencesService::showsUpdateRow() const {
    // For example, if "2.1" is both reported and dismissed, the row is hidden; once "2.2" is
    // reported, it shows again.
    return availableVersion_ && *availableVersion_ != dismissedVersion();
}

void UpdatePreferencesService::didFindValidUpdate(const UpdateItem& item) {
    setAvailableVersion(item.displayVersion);
}

void UpdatePreferencesService::didNotFindUpdate() {
    setAvailableVersion(std::nullopt);
}

void UpdatePreferencesService::setAvailableVersion(std::optional<std::string> version) {
    // A repeated identical report, such as two "no update" results in a row, announces nothing.
    if (availableVersion_ == version) return;
    availableVersion_ = std::move(version);
    changed_.send();
}

}  // namespace zorvik
