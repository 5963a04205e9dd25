/*
 * Serves the settings form from live reads. Each getter asks the controller or its settings store,
 * falling back to fixed values once the controller is gone; only the theme rows, the screens and
 * the status line are cached. The constructor subscribes to store properties, save failures,
 * screen changes, controller state and catalog changes. Each of these ends in changed, with
 * rowsChanged or screensChanged added when that cache differs. Each action calls the controller or
 * the store, then emits changed whatever happened, so a refused change is redrawn from the stored
 * value.
 */
#include "ui/settings/settings_view.h"

#include <utility>

#include "base/display_text.h"
#include "distribution/theme_distribution.h"
#include "platform/desktop/screen.h"

namespace zorvik {

namespace {

// fromStdString reads the bytes as UTF-8. errorText first shortens the text to
// kDisplayLineMaxCharacters.
QString text(const std::string& value) { return QString::fromStdString(value); }
// An error's text may quote a file name.
QString errorText(const std::string& value) { return text(displayText(value, kDisplayLineMaxCharacters)); }

}  // namespace

SettingsView::SettingsView(std::weak_ptr<WallpaperController> controller, Items items, QObject* parent)
    : QObject(parent), controller_(std::move(controller)), items_(std::move(items)) {
    // The default Items reads the catalog. It is called here and again on every reread.
    if (!items_) items_ = [] { return catalogItems(); };
    rows_ = items_();
    // With the controller already gone, no store observers are registered; the notification
    // observers below still are.
    if (LivingSettings* store = settings()) {
        using Property = LivingSettings::Property;
        for (const Property property :
             {Property::theme, Property::sameThemeOnAllDisplays, Property::themeByDisplay, Property::motion,
              Property::driftSpeed, Property::foam, Property::blinks, Property::breath, Property::fireflies,
              Property::ecoCadence, Property::launchAtLogin, Property::launchAtLoginError})
            storeTokens_.push_back(store->observe(property, [this] {
                // Any observed property rereads the rows and re-announces every value.
                rereadRows();
                Q_EMIT changed();
            }));
        // A failed write only needs changed, which makes saveError be read again.
        saveFailureToken_ = store->defaults().observeWriteFailure([this] { Q_EMIT changed(); });
    }
    auto& center = NotificationCenter::defaultCenter();
    // Screen and state notices go through refresh, which rebuilds the screens and status as well.
    notices_.push_back(center.addObserver(desktop::screenParametersChangedNotification,
                                          [this](const Notification&) { refresh(); }));
    notices_.push_back(center.addObserver(WallpaperController::stateChangedNotification,
                                          [this](const Notification&) { refresh(); }));
    notices_.push_back(center.addObserver(ThemeDistribution::catalogChangedNotification, [this](const Notification&) {
        rereadRows();
        Q_EMIT changed();
    }));
}

SettingsView::~SettingsView() = default;

LivingSettings* SettingsView::settings() const {
    const auto controller = controller_.lock();
    return controller ? &controller->settings() : nullptr;
}

void SettingsView::rereadRows() {
    auto rows = items_();
    // rowsChanged fires only when GalleryItem equality finds a difference, so the pickers keep
    // their rows otherwise.
    if (rows == rows_) return;
    rows_ = std::move(rows);
    Q_EMIT rowsChanged();
}

QStringList SettingsView::themeNames() const {
    QStringList names;
    for (const auto& item : rows_) names.push_back(text(displayText(item.name)));  // the catalog's titles
    return names;
}

int SettingsView::rowOf(const std::string& themeID) const {
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].id == themeID) return static_cast<int>(row);
    return -1;
}

std::string SettingsView::themeAt(int row) const {
    // Out-of-range rows, -1 included, give an empty identifier, which the actions treat as no
    // choice.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    return rows_[static_cast<std::size_t>(row)].id;
}

int SettingsView::themeIndex() const {
    const auto controller = controller_.lock();
    if (!controller) return -1;
    const auto& stored = controller->settings().theme();
    // The stored theme comes first, then the controller's selection, then fallbackThemeID. With
    // nothing stored or selected, this is the row of living_jungle_pond_v2, or -1 if that theme is
    // not in the rows.
    return rowOf(stored ? *stored : controller->selected().value_or(fallbackThemeID));
}

QVariantList SettingsView::screens() const {
    QVariantList list;
    for (const auto& screen : screens_) list.push_back(QVariantMap{{"id", text(screen.id)}, {"name", text(screen.name)}});
    return list;
}

QVariantMap SettingsView::displayIndexes() const {
    QVariantMap indexes;
    const LivingSettings* store = settings();
    if (!store) return indexes;
    for (const auto& screen : screens_) {
        const auto& byDisplay = store->themeByDisplay();
        const auto found = byDisplay.find(screen.id);
        // A display with no entry shows the stored global theme, or the fallback when none is
        // stored.
        const std::string theme =
            found != byDisplay.end() ? found->second : store->theme().value_or(fallbackThemeID);
        indexes.insert(text(screen.id), rowOf(theme));
    }
    return indexes;
}

bool SettingsView::sameThemeOnAllDisplays() const {
    const LivingSettings* store = settings();
    // With no store the switch reads on.
    return !store || store->sameThemeOnAllDisplays();
}

bool SettingsView::userPaused() const {
    const auto controller = controller_.lock();
    return controller && controller->userPaused();
}

// Without a store, the three segment pickers read 1 and the toggles below read off.
int SettingsView::motion() const { return settings() ? static_cast<int>(settings()->motion()) : 1; }
int SettingsView::driftSpeed() const { return settings() ? static_cast<int>(settings()->driftSpeed()) : 1; }
int SettingsView::foam() const { return settings() ? static_cast<int>(settings()->foam()) : 1; }
bool SettingsView::blinks() const { return settings() && settings()->blinks(); }
bool SettingsView::breath() const { return settings() && settings()->breath(); }
bool SettingsView::fireflies() const { return settings() && settings()->fireflies(); }
bool SettingsView::ecoCadence() const { return settings() && settings()->ecoCadence(); }
bool SettingsView::launchAtLogin() const { return settings() && settings()->launchAtLogin(); }

QString SettingsView::launchAtLoginError() const {
    const LivingSettings* store = settings();
    return store && store->launchAtLoginError() ? errorText(*store->launchAtLoginError()) : QString();
}

QString SettingsView::saveError() const {
    const LivingSettings* store = settings();
    if (!store || !store->defaults().lastWriteFailure()) return {};
    return QStringLiteral("Settings could not be saved: ") + errorText(*store->defaults().lastWriteFailure());
}

void SettingsView::refresh() {
    const auto controller = controller_.lock();
    if (!controller) return;
    std::vector<Screen> screens;
    for (const auto& screen : controller->currentScreens()) screens.push_back({screen.displayKey, screen.localizedName});
    // screensChanged fires only when an id or name differs, so the display pickers are not rebuilt
    // on every state notice.
    if (screens != screens_) {
        screens_ = std::move(screens);
        Q_EMIT screensChanged();
    }
    status_ = text(controller->statusText());
    rereadRows();
    Q_EMIT changed();
}

void SettingsView::act(const std::function<void(LivingSettings&)>& change) {
    // changed is emitted even with no store, so the control redraws from the stored value.
    if (LivingSettings* store = settings()) change(*store);
    Q_EMIT changed();
}

void SettingsView::chooseTheme(int row) {
    const auto controller = controller_.lock();
    const std::string theme = themeAt(row);
    // A row out of range or a lost controller changes nothing, but changed still resets the
    // picker.
    if (controller && !theme.empty()) {
        // Every apply still pending, a display's download included, is stale from here.
        controller->applyIntent().reset();
        controller->select(theme, false);
    }
    Q_EMIT changed();
}

void SettingsView::chooseDisplayTheme(const QString& displayKey, int row) {
    // The controller stores the choice once the theme is on disk and the request still the
    // display's latest; the picker writes nothing itself.
    const auto controller = controller_.lock();
    const std::string theme = themeAt(row);
    if (controller && !theme.empty()) controller->downloadAndApply(theme, displayKey.toStdString());
    Q_EMIT changed();
}

void SettingsView::setSameThemeOnAllDisplays(bool value) {
    act([&](LivingSettings& store) { store.setSameThemeOnAllDisplays(value); });
}

void SettingsView::togglePause() {
    if (const auto controller = controller_.lock()) controller->togglePause();
    // refresh reads the status line again and announces it after the toggle; with no controller it
    // returns before emitting.
    refresh();
}

void SettingsView::setMotion(int segment) {
    // Segments outside 0 to 2 write nothing but still announce, so the picker snaps back; for
    // example, 3 leaves the stored motion.
    if (segment < 0 || segment > 2) return Q_EMIT changed();
    act([&](LivingSettings& store) { store.setMotion(static_cast<LivingSettings::Motion>(segment)); });
}

void SettingsView::setDriftSpeed(int segment) {
    if (segment < 0 || segment > 2) return Q_EMIT changed();
    act([&](LivingSettings& store) { store.setDriftSpeed(static_cast<LivingSettings::Speed>(segment)); });
}

void SettingsView::setFoam(int segment) {
    if (segment < 0 || segment > 2) return Q_EMIT changed();
    act([&](LivingSettings& store) { store.setFoam(static_cast<LivingSettings::Foam>(segment)); });
}

void SettingsView::setBlinks(bool value) {
    act([&](LivingSettings& store) { store.setBlinks(value); });
}

void SettingsView::setBreath(bool value) {
    act([&](LivingSettings& store) { store.setBreath(value); });
}

void SettingsView::setFireflies(bool value) {
    act([&](LivingSettings& store) { store.setFireflies(value); });
}

void SettingsView::setEcoCadence(bool value) {
    act([&](LivingSettings& store) { store.setEcoCadence(value); });
}

void SettingsView::setLaunchAtLogin(bool value) {
    // Whether the item changed shows through launchAtLogin and launchAtLoginError, read back after
    // changed.
    act([&](LivingSettings& store) { store.setLaunchAtLogin(value); });
}

}  // namespace zorvik
