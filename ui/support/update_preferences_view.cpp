/*
 * Forwards every property read and button call of the preferences view to an
 * UpdatePreferencesService, turning its optional strings into QStrings that are empty when absent.
 * The constructor subscribes to the service and keeps the returned token.
 */
#include "ui/support/update_preferences_view.h"

#include <utility>

#include "support/update_preferences_service.h"
#include "support/update_texts.h"

namespace zorvik {

UpdatePreferencesView::UpdatePreferencesView(std::shared_ptr<UpdatePreferencesService> service, QObject* parent)
    : QObject(parent), service_(service ? std::move(service) : UpdatePreferencesService::shared()) {
    // Each announcement from the service becomes one changed(), which refreshes all six properties
    // because they share that signal.
    token_ = service_->observe([this] { Q_EMIT changed(); });
}

UpdatePreferencesView::~UpdatePreferencesView() = default;

QString UpdatePreferencesView::availableVersion() const {
    const auto& version = service_->availableVersion();
    return version ? QString::fromStdString(*version) : QString();
}

QString UpdatePreferencesView::dismissedVersion() const {
    return QString::fromStdString(service_->dismissedVersion());
}

bool UpdatePreferencesView::showsUpdateRow() const { return service_->showsUpdateRow(); }

QString UpdatePreferencesView::updateRowText() const {
    const auto& version = service_->availableVersion();
    // The text is built whenever a version exists, even a dismissed one; showsUpdateRow alone
    // decides whether the row appears.
    return version ? QString::fromStdString(UpdateTexts::bannerAvailable(*version)) : QString();
}

QString UpdatePreferencesView::notice() const {
    const auto& notice = service_->notice();
    return notice ? QString::fromStdString(*notice) : QString();
}

bool UpdatePreferencesView::automatic() const { return service_->isAutomatic(); }

void UpdatePreferencesView::checkNow() { service_->checkNow(); }

void UpdatePreferencesView::dismissVersion(const QString& version) {
    // An empty string, as availableVersion returns when no version was reported, never reaches the
    // service.
    if (!version.isEmpty()) service_->dismissVersion(version.toStdString());
}

void UpdatePreferencesView::clearNotice() { service_->clearNotice(); }

void UpdatePreferencesView::setAutomatic(bool value) { service_->setAutomatic(value); }

}  // namespace zorvik
