#pragma once

// The gallery window's view model: the catalog as filtered, sorted rows, what the user chose in
// the window (search, sidebar destination, time-of-day and impact boxes, order, selected theme and
// display), the connected displays with their themes, and the user's actions. The QML window
// binds to its properties, its row model and its changed() signal, and holds no logic.
//
// Announcements: every published field has its own signal; everything derived (rows, counts,
// controls, texts) is re-announced by changed(). Catalog, download, screen and favourite
// changes are gathered and published at most once per main-queue turn, the last state always
// included; a change of what the displays play (the controller's state, the same-theme and
// per-display choices) is published before the notice returns. Main thread only.

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/change_signal.h"
#include "base/notification_center.h"
#include "platform/desktop/screen.h"
#include "ui/gallery/download_controls.h"
#include "ui/gallery/gallery_display.h"
#include "ui/gallery/gallery_filter.h"
#include "ui/gallery/gallery_item.h"
#include "ui/gallery/gallery_item_list.h"
#include "ui/gallery/thumbnail_store.h"
#include "ui/gallery/quick_engine.h"

namespace zorvik {

class ThemeDistribution;
class WallpaperController;
class LivingSettings;

// What a model is made with: the playback controller, the distribution service it installs
// through, and the connected screens in the system's order.
struct GalleryServices {
    std::shared_ptr<WallpaperController> controller;
    std::shared_ptr<ThemeDistribution> distribution;
    std::function<std::vector<desktop::Screen>()> screens;
    ThumbnailStore::Options thumbnails;
};

class GalleryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString search READ searchText WRITE setSearchText NOTIFY searchChanged)
    // "" for none, else "library:<index>" or "collection:<index>" in the order of the lists.
    Q_PROPERTY(QString destination READ destinationTag WRITE setDestinationTag NOTIFY destinationChanged)
    Q_PROPERTY(int sort READ sortIndex WRITE setSortIndex NOTIFY sortChanged)
    Q_PROPERTY(QString selection READ selectionText WRITE setSelectionText NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedDisplay READ selectedDisplayText WRITE setSelectedDisplayText NOTIFY
                   selectedDisplayChanged)
    Q_PROPERTY(QObject* items READ itemList CONSTANT)

public:
    using Library = GalleryLibrary;
    using Sort = GallerySort;
    using Destination = GalleryDestination;

    explicit GalleryModel(GalleryServices services, QObject* parent = nullptr);
    ~GalleryModel() override;

    // Selects what a new model would: the applied theme, else the selected one, else the theme
    // the newest order shows first. For a model made ahead of its window's show.
    void retakeSelection();

    // ---- Published fields ----
    const std::string& search() const { return filter_.search; }
    void setSearch(std::string value);
    const std::optional<Destination>& destination() const { return filter_.destination; }
    void setDestination(std::optional<Destination> value);
    const std::set<GalleryLight>& lights() const { return filter_.lights; }
    void setLights(std::set<GalleryLight> value);
    const std::set<ResourceImpact>& impacts() const { return filter_.impacts; }
    void setImpacts(std::set<ResourceImpact> value);
    Sort sort() const { return filter_.sort; }
    void setSort(Sort value);
    const std::optional<std::string>& selection() const { return selection_; }
    void setSelection(std::optional<std::string> value);
    const std::optional<std::string>& selectedDisplay() const { return selectedDisplay_; }
    void setSelectedDisplay(std::optional<std::string> value);
    const std::vector<GalleryDisplay>& displays() const { return displays_; }
    const GalleryFilter& filter() const { return filter_; }

    // The filter boxes: whether a light or impact is shown; writing goes through the setters.
    bool membership(GalleryLight light) const { return filter_.lights.contains(light); }
    void setMembership(GalleryLight light, bool on);
    bool membership(ResourceImpact impact) const { return filter_.impacts.contains(impact); }
    void setMembership(ResourceImpact impact, bool on);

    // ---- Derived values (computed on every call) ----
    std::vector<GalleryItem> items() const;
    std::optional<GalleryItem> selectedItem() const;
    std::optional<GalleryDisplay> selectedDisplayInfo() const;
    bool perDisplay() const;
    std::optional<ResourceReading> reading(const std::string& id) const;
    double resourceCost(const GalleryItem& item) const;
    std::vector<std::string> playingDisplayNames(const std::string& id) const;
    int count(Library library) const;
    int collectionCount(GalleryCollection collection) const;
    bool isApplied(const std::string& id) const;
    bool isFavorite(const std::string& id) const;
    DownloadControls downloadControls(const std::string& id, bool compact) const;

    // The published rows, which follow items() after every publication.
    GalleryItemList* itemList() { return &rows_; }
    ThumbnailStore& thumbnails() { return thumbnails_; }
    WallpaperController& controller() const { return *services_.controller; }
    ThemeDistribution& distribution() const { return *services_.distribution; }

    // ---- Actions ----
    void apply(const std::string& id);
    void toggleFavorite(const std::string& id);
    // Rebuilds displays from the screens, repairs selectedDisplay and announces a change.
    void refreshDisplays();
    // A control's action for a theme.
    void perform(const std::string& id, ControlAction action);

    // ---- For QML ----
    QString searchText() const { return QString::fromStdString(filter_.search); }
    void setSearchText(const QString& value) { setSearch(value.toStdString()); }
    QString destinationTag() const;
    void setDestinationTag(const QString& tag);
    int sortIndex() const { return static_cast<int>(filter_.sort); }
    void setSortIndex(int index);
    QString selectionText() const { return QString::fromStdString(selection_.value_or("")); }
    void setSelectionText(const QString& id);
    QString selectedDisplayText() const { return QString::fromStdString(selectedDisplay_.value_or("")); }
    void setSelectedDisplayText(const QString& id);
    Q_INVOKABLE bool lightShown(int light) const;
    Q_INVOKABLE void setLightShown(int light, bool on);
    Q_INVOKABLE bool impactShown(int impact) const;
    Q_INVOKABLE void setImpactShown(int impact, bool on);
    // The QML names differ from the C++ ones, which a string literal could not choose between.
    Q_INVOKABLE void applyTheme(const QString& id) { apply(id.toStdString()); }
    Q_INVOKABLE void toggleFavoriteTheme(const QString& id) { toggleFavorite(id.toStdString()); }
    Q_INVOKABLE bool favorite(const QString& id) const { return isFavorite(id.toStdString()); }
    Q_INVOKABLE bool applied(const QString& id) const { return isApplied(id.toStdString()); }
    Q_INVOKABLE QStringList playingOn(const QString& id) const;
    Q_INVOKABLE int libraryCount(int library) const;
    Q_INVOKABLE int collectionBadge(int collection) const;
    Q_INVOKABLE QVariantMap controls(const QString& id, bool compact) const;
    Q_INVOKABLE void performAction(const QString& id, const QString& action);
    Q_INVOKABLE QString headerTitle() const;
    // Tiles of the display arrangement in a view of this size: id, x, y, width, height,
    // selected, isMain, name, help, theme.
    Q_INVOKABLE QVariantList tiles(double width, double height) const;
    Q_INVOKABLE int displayCount() const { return static_cast<int>(displays_.size()); }
    Q_INVOKABLE QString displaysCaption() const;
    Q_INVOKABLE QString playingText(const QString& id) const;
    // The URL of a theme's poster with corners cut at `radius` pixels; empty while it has none.
    Q_INVOKABLE QString posterSource(const QString& id, double radius);
    // cpu, gpu, memory texts and the scope the figures cover; empty without a reading.
    Q_INVOKABLE QVariantMap resourceLine(const QString& id) const;
    // label, value, fraction, color ("accent", "green", "orange", "red"); empty without a reading.
    Q_INVOKABLE QVariantList resourceBars(const QString& id) const;
    // What the bars' figures cover (per display, or the displays measured together); empty
    // without a reading.
    Q_INVOKABLE QString resourceScope(const QString& id) const;
    Q_INVOKABLE QString statusDot() const;
    Q_INVOKABLE QString statusText() const;
    // The status bar's first button: "Resume" while the user paused, else "Pause"; empty (no
    // Pause and no Stop) while the controller has no selected theme.
    Q_INVOKABLE QString pauseTitle() const;
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stopPlayback();
    // The titles of the sort menu, the library rows, the collection rows and the time-of-day
    // boxes, in the order the indexes above use.
    Q_INVOKABLE QStringList sortTitles() const;
    Q_INVOKABLE QStringList libraryTitles() const;
    Q_INVOKABLE QStringList collectionTitles() const;
    Q_INVOKABLE QStringList lightTitles() const;
    Q_INVOKABLE QStringList impactTitles() const;

    // The inspector's selected theme: id, name, collection and light (their raw values); empty
    // when nothing is selected or the selection left the catalog.
    Q_INVOKABLE QVariantMap selectedTheme() const;
    // The filled width of a resource bar's track of this width.
    Q_INVOKABLE double barWidth(double fraction, double trackWidth) const;
    // The sidebar's footer: the settings window of the playback controller and the feedback
    // window, each available only once the application has it.
    Q_INVOKABLE bool settingsAvailable() const;
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE bool feedbackAvailable() const;
    Q_INVOKABLE void sendFeedback();

Q_SIGNALS:
    void searchChanged();
    void destinationChanged();
    void lightsChanged();
    void impactsChanged();
    void sortChanged();
    void selectionChanged();
    void selectedDisplayChanged();
    void displaysChanged();
    // Every derived value may have changed: re-read.
    void changed();

private:
    std::optional<std::string> initialSelection() const;
    // Gathers changes into one publication on the next main-queue turn.
    void schedulePublish(bool screens);
    void publish();
    std::vector<desktop::Screen> screens() const;
    GalleryFacts facts() const;
    LivingSettings& settings() const;

    GalleryServices services_;
    // Whether the wallpapers render on a GPU at all; without one a GPU figure means nothing.
    bool gpuRuns_ = hardwareGPURenders();
    ThumbnailStore thumbnails_;
    GalleryFilter filter_;
    std::optional<std::string> selection_;
    std::optional<std::string> selectedDisplay_;
    std::vector<GalleryDisplay> displays_;
    GalleryItemList rows_;
    int posterNumber_ = 0;  // under which the image provider serves thumbnails_

    bool publishPosted_ = false;
    bool publishPending_ = false;  // a change waits for the posted publication
    bool screensDirty_ = false;
    std::vector<desktop::Screen> screens_;  // as last read; re-read on a screen notice
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<NotificationCenter::Token> observers_;
    std::vector<ChangeSignal::Token> signals_;
};

}  // namespace zorvik
