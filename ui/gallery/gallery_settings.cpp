/*
 * Adapts the settings store for QML: both properties are read from the store on every call, and
 * the store's notices for those two properties are passed on as the single changed() signal.
 */
#include "ui/gallery/gallery_settings.h"

#include "app/living_settings.h"

namespace zorvik {

GallerySettings::GallerySettings(LivingSettings& settings, QObject* parent) : QObject(parent), settings_(settings) {
    for (const auto property : {LivingSettings::Property::sameThemeOnAllDisplays, LivingSettings::Property::favorites})
        signals_.push_back(settings_.observe(property, [this] { Q_EMIT changed(); }));
}

bool GallerySettings::sameThemeOnAllDisplays() const { return settings_.sameThemeOnAllDisplays(); }

void GallerySettings::setSameThemeOnAllDisplays(bool value) {
    // An unchanged value returns early, so the store's setter runs only for a real switch.
    if (value == settings_.sameThemeOnAllDisplays()) return;
    settings_.setSameThemeOnAllDisplays(value);
}

QStringList GallerySettings::favorites() const {
    QStringList ids;
    for (const std::string& id : settings_.favorites()) ids.push_back(QString::fromStdString(id));
    return ids;
}

bool GallerySettings::isFavorite(const QString& id) const { return settings_.favorites().contains(id.toStdString()); }

}  // namespace zorvik
