#pragma once

// The owner of the gallery window: one titled, resizable Qt Quick window over a GalleryModel,
// built at a show when there is none and thrown away with its model on the main-queue turn after
// the user closes it, so every opening starts from a fresh search, filters and selection. Its
// frame is kept in the user defaults under "ZorvikGallery" and restored at the next opening when
// it still lies on a connected screen.
//
// Once a window was closed, the next opening is made ahead, hidden, while the application is
// idle: a new model, view and window, laid out and with the grid's first cards built, so that
// showing the gallery again only maps the window and paints it. It becomes the window at the
// next show (taking the selection from the controller then, as a new model would), and is never
// shown or reachable through window() and model() before that.

#include <QObject>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/auxiliary_window.h"
#include "platform/desktop/screen.h"

class QQuickItem;
class QQuickWindow;

namespace zorvik {

class GalleryModel;
class GallerySettings;
class ThemeDistribution;
class UserDefaults;

class GalleryWindowController : public QObject, public AuxiliaryWindow {
    Q_OBJECT
public:
    static constexpr int width = 1320;
    static constexpr int height = 840;
    static constexpr int minimumWidth = 1060;
    static constexpr int minimumHeight = 640;
    static constexpr const char* frameKey = "ZorvikGallery";

    struct Services {
        // None: the application's distribution service.
        std::shared_ptr<ThemeDistribution> distribution;
        // Where the frame is kept; none: the standard user defaults.
        UserDefaults* defaults = nullptr;
        // The connected screens in the system's order; none: the controller's.
        std::function<std::vector<desktop::Screen>()> screens;
        // Makes the update banner's view model for each new window; none: no banner.
        std::function<std::unique_ptr<QObject>()> updates = {};
    };

    GalleryWindowController();
    explicit GalleryWindowController(Services services);
    ~GalleryWindowController() override;

    void show(WallpaperController& controller) override;
    bool isVisible() const override;
    // On screen: exposed.
    void whenShown(std::function<void(bool)> done) override;

    // None until a show and again after every close.
    QQuickWindow* window() const { return shown_.window.get(); }
    GalleryModel* model() const { return shown_.model.get(); }
    GallerySettings* settings() const { return shown_.settings.get(); }
    // The view's root item, for tests that find its parts by object name.
    QQuickItem* view() const { return shown_.view; }

    // The frame a new window takes: the saved one when it lies on one of `screens`, else the
    // default size centred on `workArea`. Sizes below the minimum grow to it.
    static QRect initialFrame(const std::optional<QRect>& saved, const std::vector<QRect>& screens,
                              const QRect& workArea);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One opening of the gallery: the view goes before the model and settings it reads.
    struct Opening {
        std::unique_ptr<GalleryModel> model;
        std::unique_ptr<GallerySettings> settings;
        std::unique_ptr<QObject> updates;
        std::unique_ptr<QQuickWindow> window;
        QQuickItem* view = nullptr;  // owned by the window's content item
        Opening() = default;
        Opening(Opening&& other) noexcept;
        Opening& operator=(Opening&&);
        ~Opening();
    };
    // How long after a close the next opening is made: a window closed and opened again at once
    // is built at its show, as the first one is.
    static constexpr int prepareDelayMillis = 300;
    Opening build(WallpaperController& controller);
    // Makes the next opening ahead, a moment after a close, unless one is made or shown.
    void prepareNext();
    void saveFrame() const;
    std::optional<QRect> savedFrame() const;
    // initialFrame() for the saved frame and the screens connected now.
    QRect newFrame() const;
    UserDefaults& defaults() const;

    Services services_;
    Opening shown_;  // the window while it exists
    Opening next_;   // the next opening, made ahead
    std::weak_ptr<WallpaperController> controller_;
};

}  // namespace zorvik
