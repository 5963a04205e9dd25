#include "ui/support/support_settings_view.h"

#include <utility>

#include "base/user_defaults.h"
#include "support/support_services.h"
#include "support/update_preferences_service.h"
#include "ui/support/diagnostics_export.h"
#include "ui/support/feedback_window_controller.h"

namespace zorvik {

SupportSettingsView::Services SupportSettingsView::Services::fromApplication() {
    Services services;
    services.defaults = &UserDefaults::standard();
    services.updates = UpdatePreferencesService::shared();
    services.applyPreferences = [] { SupportServices::shared()->applyPreferences(); };
    services.showFeedback = [] { FeedbackWindowController::shared().show(); };
    services.exportDiagnostics = [] { zorvik::exportDiagnostics(); };
    return services;
}

SupportSettingsView::SupportSettingsView(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    if (!services_.defaults) services_.defaults = &UserDefaults::standard();
    if (!services_.updates) services_.updates = UpdatePreferencesService::shared();
    // The update switch and the notice change from elsewhere too (the banner's "OK", a check).
    updatesToken_ = services_.updates->observe([this] { Q_EMIT changed(); });
}

SupportSettingsView::~SupportSettingsView() = default;

// The defaults are the ones the support services register at start, so both read the same
// values before the user has chosen.
bool SupportSettingsView::crashReports() const {
    return services_.defaults->boolValue(SupportServices::crashReportsKey).value_or(true);
}

bool SupportSettingsView::usageStats() const {
    return services_.defaults->boolValue(SupportServices::usageStatsKey).value_or(false);
}

bool SupportSettingsView::automaticUpdates() const { return services_.updates->isAutomatic(); }

QString SupportSettingsView::notice() const {
    const auto& notice = services_.updates->notice();
    return notice ? QString::fromStdString(*notice) : QString();
}

void SupportSettingsView::setPermission(const char* key, bool current, bool value) {
    if (value != current) {
        services_.defaults->set(key, value);
        if (services_.applyPreferences) services_.applyPreferences();
    }
    // Also after a refused or repeated value, so the switch shows the stored one again.
    Q_EMIT changed();
}

void SupportSettingsView::setCrashReports(bool value) {
    setPermission(SupportServices::crashReportsKey, crashReports(), value);
}

void SupportSettingsView::setUsageStats(bool value) {
    setPermission(SupportServices::usageStatsKey, usageStats(), value);
}

void SupportSettingsView::setAutomaticUpdates(bool value) {
    // The service announces the change, which the observer passes on.
    if (value != automaticUpdates()) services_.updates->setAutomatic(value);
    else Q_EMIT changed();
}

void SupportSettingsView::checkForUpdates() { services_.updates->checkNow(); }

void SupportSettingsView::sendFeedback() {
    if (services_.showFeedback) services_.showFeedback();
}

void SupportSettingsView::exportDiagnostics() {
    if (services_.exportDiagnostics) services_.exportDiagnostics();
}

}  // namespace zorvik
