/*
 * The gallery window's model for QML. It holds the filter, the selected theme and the selected
 * display, and derives the visible rows, the display list and each theme's controls from the
 * distribution service, the wallpaper controller and its settings. Setters change one field, emit
 * its signal and schedule a publication, and so do catalog, download, favorites and screen
 * notices. Controller state and the per-display settings publish at once. publish() rebuilds
 * displays_ from the last screen list, repairs the selected display and then resets the rows;
 * refreshDisplays reads the screens again first. The QML-facing helpers range-check their index
 * arguments before use.
 */
#include "ui/gallery/gallery_model.h"

#include <algorithm>

#include "app/living_settings.h"
#include "app/wallpaper_controller.h"
#include "base/dispatch.h"
#include "base/display_text.h"
#include "distribution/theme_distribution.h"
#include "ui/gallery/display_arrangement.h"
#include "ui/gallery/gallery_images.h"
#include "ui/gallery/gallery_views.h"

namespace zorvik {

GalleryModel::GalleryModel(GalleryServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      thumbnails_(services_.distribution, services_.thumbnails) {
    // The poster number is taken before any poster source is asked for; the destructor withdraws
    // it.
    posterNumber_ = servePosters();
    selection_ = initialSelection();
    // Reads the screens and publishes. This fills displays_, picks the first display as the
    // selected one, and sets the rows.
    refreshDisplays();  // also fills the rows

    // Catalog, download and screen notices only mark the model for the next publication: a
    // burst of notices and progress reports becomes one update per main-queue turn. What the
    // displays play is published at once, so the views never paint a frame that still calls the
    // previous theme playing after the controller moved on; those changes come one at a time.
    auto& center = NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(WallpaperController::stateChangedNotification,
                                            [this](const Notification&) { publish(); }));
    observers_.push_back(center.addObserver(ThemeDistribution::catalogChangedNotification,
                                            [this](const Notification&) { schedulePublish(false); }));
    observers_.push_back(center.addObserver(desktop::screenParametersChangedNotification,
                                            [this](const Notification&) { schedulePublish(true); }));
    signals_.push_back(distribution().observeChanges([this] { schedulePublish(false); }));
    signals_.push_back(settings().observe(LivingSettings::Property::favorites, [this] { schedulePublish(false); }));
    // These two settings are handled like controller state: published at once rather than on the
    // next main-queue turn.
    signals_.push_back(settings().observe(LivingSettings::Property::sameThemeOnAllDisplays, [this] { publish(); }));
    signals_.push_back(settings().observe(LivingSettings::Property::themeByDisplay, [this] { publish(); }));
}

// A posted publication holds only a weak pointer to alive_, which expires when the model is
// destroyed, so the block then returns without touching it. Withdrawing the number forgets the
// poster files chosen for this model.
GalleryModel::~GalleryModel() {
    *alive_ = false;
    withdrawPosters(posterNumber_);
}

// Order: the applied theme, then the controller's selected theme, then the last enabled catalog
// theme, then none.
std::optional<std::string> GalleryModel::initialSelection() const {
    WallpaperController& controller = *services_.controller;
    if (controller.applied()) return controller.applied();
    if (controller.selected()) return controller.selected();
    const auto& catalog = distribution().catalog();
    // What the newest order shows first: the last theme that is not disabled.
    for (auto theme = catalog.rbegin(); theme != catalog.rend(); ++theme)
        if (!theme->isDisabled()) return theme->id;
    return std::nullopt;
}

// setSelection ignores an equal value, so retaking an unchanged selection emits nothing.
void GalleryModel::retakeSelection() { setSelection(initialSelection()); }

LivingSettings& GalleryModel::settings() const { return services_.controller->settings(); }

// With no screen source there are no screens, so displays_ stays empty and perDisplay() is false.
std::vector<desktop::Screen> GalleryModel::screens() const {
    return services_.screens ? services_.screens() : std::vector<desktop::Screen>{};
}

// ---- Published fields ----

void GalleryModel::setSearch(std::string value) {
    // Each setter returns early on an equal value, so assigning the same value again from QML
    // emits nothing and publishes nothing.
    if (value == filter_.search) return;
    filter_.search = std::move(value);
    Q_EMIT searchChanged();
    schedulePublish(false);
}

void GalleryModel::setDestination(std::optional<Destination> value) {
    if (value == filter_.destination) return;
    filter_.destination = value;
    Q_EMIT destinationChanged();
    schedulePublish(false);
}

void GalleryModel::setLights(std::set<GalleryLight> value) {
    if (value == filter_.lights) return;
    filter_.lights = std::move(value);
    Q_EMIT lightsChanged();
    schedulePublish(false);
}

void GalleryModel::setImpacts(std::set<ResourceImpact> value) {
    if (value == filter_.impacts) return;
    filter_.impacts = std::move(value);
    Q_EMIT impactsChanged();
    schedulePublish(false);
}

void GalleryModel::setSort(Sort value) {
    if (value == filter_.sort) return;
    filter_.sort = value;
    Q_EMIT sortChanged();
    schedulePublish(false);
}

void GalleryModel::setSelection(std::optional<std::string> value) {
    if (value == selection_) return;
    selection_ = std::move(value);
    Q_EMIT selectionChanged();
    schedulePublish(false);
}

void GalleryModel::setSelectedDisplay(std::optional<std::string> value) {
    if (value == selectedDisplay_) return;
    selectedDisplay_ = std::move(value);
    Q_EMIT selectedDisplayChanged();
    schedulePublish(false);
}

void GalleryModel::setMembership(GalleryLight light, bool on) {
    // Works on a copy so that setLights can compare it with the old set. Turning on a light
    // already in the set leaves it equal, so nothing is published.
    auto lights = filter_.lights;
    if (on) lights.insert(light);
    else lights.erase(light);
    setLights(std::move(lights));
}

void GalleryModel::setMembership(ResourceImpact impact, bool on) {
    auto impacts = filter_.impacts;
    if (on) impacts.insert(impact);
    else impacts.erase(impact);
    setImpacts(std::move(impacts));
}

// ---- Derived values ----

GalleryFacts GalleryModel::facts() const {
    // playing and reading capture this, so the facts must not outlive the model.
    return {.favorites = settings().favorites(),
            .playing = [this](const std::string& id) { return !playingDisplayNames(id).empty(); },
            .reading = [this](const std::string& id) { return reading(id); }};
}

std::vector<GalleryItem> GalleryModel::items() const {
    // Builds the catalog items afresh on every call, then filters them with the current filter and
    // facts.
    return filteredItems(catalogItems(distribution()), filter_, facts());
}

std::optional<GalleryItem> GalleryModel::selectedItem() const {
    if (!selection_) return std::nullopt;
    // Searches catalog items, so a selected theme that is disabled or gone from the catalog gives
    // no item.
    for (GalleryItem& item : catalogItems(distribution()))
        if (item.id == *selection_) return std::move(item);
    return std::nullopt;
}

std::optional<GalleryDisplay> GalleryModel::selectedDisplayInfo() const {
    for (const GalleryDisplay& display : displays_)
        if (selectedDisplay_ && display.id == *selectedDisplay_) return display;
    return std::nullopt;
}

// Choices go to one display only when the setting allows different themes and there are at least
// two displays.
bool GalleryModel::perDisplay() const { return !settings().sameThemeOnAllDisplays() && displays_.size() > 1; }

std::optional<ResourceReading> GalleryModel::reading(const std::string& id) const {
    // The catalog's reference measurement wins over this machine's. It is copied through a JSON
    // round trip, and its own date is cleared; the reading's date is taken from the measurement
    // instead. With no entry, no resources, or a failed conversion, the controller's reading for
    // the id is used.
    if (const CatalogTheme* entry = distribution().findCatalogTheme(id); entry && entry->resources) {
        try {
            ResourceReading reading;
            reading.use = ResourceUse::fromJSON(entry->resources->toJSON());
            reading.use.date.reset();
            reading.source = ResourceReading::Source::reference;
            reading.machine = entry->resources->machine.value_or("");
            reading.date = entry->resources->measured;
            return reading;
        } catch (const std::exception&) {
            // An unreadable reference falls back to this machine's own measurement.
        }
    }
    return services_.controller->resources().reading(id);
}

double GalleryModel::resourceCost(const GalleryItem& item) const { return zorvik::resourceCost(reading(item.id)); }

std::vector<std::string> GalleryModel::playingDisplayNames(const std::string& id) const {
    std::vector<std::string> names;
    // Nothing plays while the controller has no applied theme. Otherwise the names come from
    // displays_ as last published, so they follow the controller only after the next publish().
    if (!services_.controller->applied()) return names;
    for (const GalleryDisplay& display : displays_)
        if (display.theme == id) names.push_back(display.name);
    return names;
}

int GalleryModel::count(Library library) const {
    // Rebuilt on each call. Favorites count only ids that are enabled catalog themes, so a
    // favorite no longer in the catalog is not counted.
    const auto all = catalogItems(distribution());
    switch (library) {
        case Library::all: return static_cast<int>(all.size());
        case Library::favorites: {
            const auto& favorites = settings().favorites();
            return static_cast<int>(
                std::count_if(all.begin(), all.end(), [&](const GalleryItem& item) { return favorites.contains(item.id); }));
        }
        case Library::playing:
            // Calls playingDisplayNames once per item, so the cost grows with items times
            // displays.
            return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const GalleryItem& item) {
                return !playingDisplayNames(item.id).empty();
            }));
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

int GalleryModel::collectionCount(GalleryCollection collection) const {
    const auto all = catalogItems(distribution());
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [&](const GalleryItem& item) { return item.collection == collection; }));
}

bool GalleryModel::isApplied(const std::string& id) const {
    if (!services_.controller->applied()) return false;
    // In per-display mode only the selected display's theme counts.
    if (perDisplay()) {
        const auto display = selectedDisplayInfo();
        return display && display->theme == id;
    }
    // Otherwise every display must play the id. With no displays, all_of over the empty range is
    // true, so any id counts as applied while the controller has an applied theme.
    return std::all_of(displays_.begin(), displays_.end(),
                       [&](const GalleryDisplay& display) { return display.theme == id; });
}

bool GalleryModel::isFavorite(const std::string& id) const { return settings().favorites().contains(id); }

DownloadControls GalleryModel::downloadControls(const std::string& id, bool compact) const {
    // Starts from the distribution's state for the id, then replaces the applied, playing and
    // selected flags with the model's own view of them.
    ControlInputs inputs = ControlInputs::of(distribution(), id);
    const auto& selected = services_.controller->selected();
    inputs.applied = isApplied(id);
    inputs.playing = !playingDisplayNames(id).empty();
    inputs.selected = selected && *selected == id;
    return zorvik::downloadControls(inputs, compact);
}

// ---- Actions ----

void GalleryModel::apply(const std::string& id) {
    // Selects the card first; the download goes to the selected display only in per-display mode,
    // and otherwise no display is passed.
    setSelection(id);
    services_.controller->downloadAndApply(id, perDisplay() ? selectedDisplay_ : std::nullopt);
}

void GalleryModel::toggleFavorite(const std::string& id) {
    auto favorites = settings().favorites();
    // erase returns 0 when the id was absent, and only then is it inserted, so one call adds or
    // removes it.
    if (!favorites.erase(id)) favorites.insert(id);
    settings().setFavorites(std::move(favorites));
    // Saved at once. The favorites observer also schedules a publication, and both requests merge
    // into one posted block.
    settings().save();
    schedulePublish(false);
}

void GalleryModel::perform(const std::string& id, ControlAction action) {
    switch (action) {
        case ControlAction::apply: apply(id); break;
        case ControlAction::install:
            // Progress and failure reach the controls through the service's states.
            distribution().install(id, true, [](const Outcome<std::filesystem::path>&) {});
            break;
        case ControlAction::cancel: distribution().cancelDownload(id); break;
        case ControlAction::updateApp: services_.controller->checkUpdates(); break;
        case ControlAction::remove: services_.controller->removeDownload(id); break;
    }
}

void GalleryModel::refreshDisplays() {
    screens_ = screens();
    // Cleared before publishing, so a block already posted does not read the screens a second
    // time.
    screensDirty_ = false;
    publish();
}

void GalleryModel::schedulePublish(bool screens) {
    // The screens flag stays set until refreshDisplays clears it. Example: a catalog notice and
    // then a screen notice in the same turn post one block, and that block calls refreshDisplays
    // once.
    screensDirty_ = screensDirty_ || screens;
    publishPending_ = true;
    if (publishPosted_) return;
    publishPosted_ = true;
    dispatchMain([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        publishPosted_ = false;
        // A direct publish() in between clears publishPending_, but a dirty screen list still
        // forces a refresh.
        if (!publishPending_ && !screensDirty_) return;  // published at once since
        if (screensDirty_) {
            refreshDisplays();
        } else {
            publish();
        }
    });
}

void GalleryModel::publish() {
    publishPending_ = false;
    WallpaperController& controller = *services_.controller;
    std::vector<GalleryDisplay> displays;
    displays.reserve(screens_.size());
    for (std::size_t i = 0; i < screens_.size(); ++i) {
        const desktop::Screen& screen = screens_[i];
        // The first screen counts as main. A display has a theme only while the controller has a
        // selected theme.
        displays.push_back({.id = screen.displayKey,
                            .name = screen.localizedName,
                            .frame = screen.frame,
                            .scale = screen.backingScaleFactor,
                            .isMain = i == 0,
                            .theme = controller.selected() ? controller.themeForScreen(screen) : std::nullopt});
    }
    // Comparing first means displaysChanged fires only on a real difference.
    if (displays != displays_) {
        displays_ = std::move(displays);
        Q_EMIT displaysChanged();
    }
    // A selected display that is missing or no longer listed becomes the first display, or none
    // when there are no displays. The signal fires only if the value actually changes.
    const bool known = selectedDisplay_ && std::any_of(displays_.begin(), displays_.end(), [&](const auto& display) {
                           return display.id == *selectedDisplay_;
                       });
    if (!known) {
        std::optional<std::string> first;
        if (!displays_.empty()) first = displays_.front().id;
        if (first != selectedDisplay_) {
            selectedDisplay_ = std::move(first);
            Q_EMIT selectedDisplayChanged();
        }
    }
    // Rows come last because the playing fact in items() reads the displays_ set just above.
    rows_.setItems(items());
    Q_EMIT changed();
}

// ---- For QML ----

QString GalleryModel::destinationTag() const {
    // The tag is "library:<n>" or "collection:<n>", where n is the enum's integer value.
    // setDestinationTag reads n as a position in the all-values array; for collections that
    // position equals the declared order.
    if (!filter_.destination) return {};
    if (filter_.destination->kind == Destination::Kind::library)
        return QStringLiteral("library:%1").arg(static_cast<int>(filter_.destination->library));
    return QStringLiteral("collection:%1").arg(static_cast<int>(filter_.destination->collection));
}

void GalleryModel::setDestinationTag(const QString& tag) {
    const auto parts = tag.split(QLatin1Char(':'));
    bool ok = false;
    // Without exactly one colon, ok stays false. A bad kind, a non-number or an out-of-range n,
    // e.g. "collection:9", clears the destination.
    const int index = parts.size() == 2 ? parts[1].toInt(&ok) : -1;
    if (ok && parts[0] == QLatin1String("library") && index >= 0 && index < int(allGalleryLibraries.size()))
        setDestination(Destination::of(allGalleryLibraries[std::size_t(index)]));
    else if (ok && parts[0] == QLatin1String("collection") && index >= 0 && index < int(allGalleryCollections.size()))
        setDestination(Destination::of(allGalleryCollections[std::size_t(index)]));
    else
        setDestination(std::nullopt);
}

void GalleryModel::setSortIndex(int index) {
    // An out-of-range index leaves the sort unchanged, whereas a bad destination tag clears the
    // destination.
    if (index >= 0 && index < int(allGallerySorts.size())) setSort(allGallerySorts[std::size_t(index)]);
}

void GalleryModel::setSelectionText(const QString& id) {
    // Empty text means no selection.
    setSelection(id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString()));
}

void GalleryModel::setSelectedDisplayText(const QString& id) {
    setSelectedDisplay(id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString()));
}

bool GalleryModel::lightShown(int light) const {
    return light >= 0 && light < int(allGalleryLights.size()) && membership(allGalleryLights[std::size_t(light)]);
}

void GalleryModel::setLightShown(int light, bool on) {
    if (light >= 0 && light < int(allGalleryLights.size())) setMembership(allGalleryLights[std::size_t(light)], on);
}

bool GalleryModel::impactShown(int impact) const {
    return impact >= 0 && impact < int(allResourceImpacts.size()) && membership(allResourceImpacts[std::size_t(impact)]);
}

void GalleryModel::setImpactShown(int impact, bool on) {
    if (impact >= 0 && impact < int(allResourceImpacts.size()))
        setMembership(allResourceImpacts[std::size_t(impact)], on);
}

QStringList GalleryModel::playingOn(const QString& id) const {
    QStringList names;
    for (const auto& name : playingDisplayNames(id.toStdString())) names.push_back(QString::fromStdString(name));
    return names;
}

int GalleryModel::libraryCount(int library) const {
    return library >= 0 && library < int(allGalleryLibraries.size()) ? count(allGalleryLibraries[std::size_t(library)])
                                                                     : 0;
}

int GalleryModel::collectionBadge(int collection) const {
    return collection >= 0 && collection < int(allGalleryCollections.size())
               ? collectionCount(allGalleryCollections[std::size_t(collection)])
               : 0;
}

QVariantMap GalleryModel::controls(const QString& id, bool compact) const {
    // Indexed by value.kind's integer value, so this list's order is tied to that enum's order.
    static const char* kinds[] = {"updateApp", "downloading", "queued", "installing", "failed", "ready", "download"};
    const DownloadControls value = downloadControls(id.toStdString(), compact);
    QVariantList buttons;
    for (const ControlButton& button : value.buttons)
        buttons.push_back(QVariantMap{{"title", QString::fromStdString(button.title)},
                                      {"action", QString::fromUtf8(actionName(button.action))},
                                      {"enabled", button.enabled},
                                      {"primary", button.primary}});
    // The text is cut by displayText to kDisplayLineMaxCharacters.
    QVariantMap map{{"kind", QString::fromUtf8(kinds[static_cast<int>(value.kind)])},
                    {"text", QString::fromStdString(displayText(value.text, kDisplayLineMaxCharacters))},
                    {"buttons", buttons}};
    // The "progress" key exists only while there is progress to show.
    if (value.progress) map.insert(QStringLiteral("progress"), *value.progress);
    return map;
}

void GalleryModel::performAction(const QString& id, const QString& action) {
    // An action name that controlAction does not know is ignored.
    if (const auto known = controlAction(action.toStdString())) perform(id.toStdString(), *known);
}

QString GalleryModel::headerTitle() const { return QString::fromStdString(zorvik::headerTitle(filter_.destination)); }

QVariantList GalleryModel::tiles(double width, double height) const {
    QVariantList list;
    // In per-display mode the selected display is passed so its tile can be marked selected.
    const auto tiles = arrangeDisplays(displays_, perDisplay() ? selectedDisplay_ : std::nullopt, {width, height});
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const DisplayTile& tile = tiles[i];
        // Pairs each tile with displays_[i] by position, so the tiles come in the order of
        // displays_.
        const GalleryDisplay& display = displays_[i];
        list.push_back(QVariantMap{{"id", QString::fromStdString(tile.id)},
                                   {"x", tile.rect.x},
                                   {"y", tile.rect.y},
                                   {"width", tile.rect.width},
                                   {"height", tile.rect.height},
                                   {"selected", tile.selected},
                                   {"isMain", display.isMain},
                                   {"name", QString::fromStdString(display.name)},
                                   {"help", QString::fromStdString(tile.help)},
                                   {"theme", QString::fromStdString(display.theme.value_or(""))}});
    }
    return list;
}

QString GalleryModel::displaysCaption() const {
    const auto caption =
        zorvik::displaysCaption(displays_, perDisplay(), selectedDisplayInfo(), catalogItems(distribution()));
    // The caption quotes a catalog title.
    return QString::fromStdString(displayText(caption.value_or(""), kDisplayLineMaxCharacters));
}

QString GalleryModel::playingText(const QString& id) const {
    return QString::fromStdString(
        zorvik::playingText(playingDisplayNames(id.toStdString()), displays_.size()).value_or(""));
}

QString GalleryModel::posterSource(const QString& id, double radius) {
    // Not const because the store may choose a file here; the source is empty while the theme has
    // no poster.
    return zorvik::posterSource(posterNumber_, thumbnails_, id.toStdString(), radius);
}

QVariantMap GalleryModel::resourceLine(const QString& id) const {
    const auto line = zorvik::resourceLine(reading(id.toStdString()), QLocale::system(), gpuRuns_);
    if (!line) return {};
    return {{"cpu", line->cpu}, {"gpu", line->gpu}, {"memory", line->memory}, {"scope", line->scope}};
}

QVariantList GalleryModel::resourceBars(const QString& id) const {
    // Indexed by bar.color's integer value, so this list's order is tied to that enum's order.
    static const char* colors[] = {"accent", "green", "orange", "red"};
    QVariantList list;
    const auto found = reading(id.toStdString());
    // No reading gives no bars.
    if (!found) return list;
    for (const ResourceBarValue& bar : zorvik::resourceBars(*found, QLocale::system(), gpuRuns_))
        list.push_back(QVariantMap{{"label", QString::fromStdString(bar.label)},
                                   {"value", bar.value},
                                   {"fraction", bar.fraction},
                                   {"color", QString::fromUtf8(colors[static_cast<int>(bar.color)])}});
    return list;
}

QString GalleryModel::resourceScope(const QString& id) const {
    const auto found = reading(id.toStdString());
    return found ? zorvik::resourceScope(found->use, QLocale::system()) : QString();
}

QString GalleryModel::statusDot() const {
    switch (zorvik::statusDot(services_.controller->state())) {
        case StatusDot::green: return QStringLiteral("green");
        case StatusDot::red: return QStringLiteral("red");
        // Falls through to the same "secondary" that any other value gets.
        case StatusDot::secondary: break;
    }
    return QStringLiteral("secondary");
}

QString GalleryModel::statusText() const { return QString::fromStdString(services_.controller->statusText()); }

QString GalleryModel::pauseTitle() const {
    // There is no title while the controller has no selected theme.
    if (!services_.controller->selected()) return {};
    return services_.controller->userPaused() ? QStringLiteral("Resume") : QStringLiteral("Pause");
}

void GalleryModel::togglePause() { services_.controller->togglePause(); }

void GalleryModel::stopPlayback() { services_.controller->stop(); }

namespace {

// Works for any value type with a rawValue overload, keeping the titles in the all-values array's
// order.
template <typename Values>
QStringList titlesOf(const Values& values) {
    QStringList titles;
    for (const auto value : values) titles.push_back(QString::fromUtf8(rawValue(value)));
    return titles;
}

}  // namespace

QStringList GalleryModel::sortTitles() const { return titlesOf(allGallerySorts); }
QStringList GalleryModel::libraryTitles() const { return titlesOf(allGalleryLibraries); }
QStringList GalleryModel::collectionTitles() const { return titlesOf(allGalleryCollections); }
QStringList GalleryModel::lightTitles() const { return titlesOf(allGalleryLights); }

QStringList GalleryModel::impactTitles() const {
    return {QStringLiteral("Low impact"), QStringLiteral("Medium impact"), QStringLiteral("High impact")};
}

QVariantMap GalleryModel::selectedTheme() const {
    const auto item = selectedItem();
    if (!item) return {};
    // The name goes through displayText like the rows' names; the collection and light are raw
    // values.
    return {{"id", QString::fromStdString(item->id)},
            {"name", QString::fromStdString(displayText(item->name))},
            {"collection", QString::fromUtf8(rawValue(item->collection))},
            {"light", QString::fromUtf8(rawValue(item->light))}};
}

double GalleryModel::barWidth(double fraction, double trackWidth) const { return barFillWidth(fraction, trackWidth); }

bool GalleryModel::settingsAvailable() const { return services_.controller->settingsWindow() != nullptr; }

void GalleryModel::openSettings() { services_.controller->openSettings(); }

bool GalleryModel::feedbackAvailable() const { return services_.controller->hasFeedbackWindow(); }

void GalleryModel::sendFeedback() { services_.controller->sendFeedback(); }

}  // namespace zorvik
