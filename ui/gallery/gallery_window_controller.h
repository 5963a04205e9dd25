#pragma once

// The owner of the gallery window: one titled, resizable Qt Quick window over a GalleryModel,
// built at a show when there is none and thrown away with its model on the main-queue turn after
// the user closes it, so every opening starts from a fresh search, filters and selection. Its
// frame is kept in the user defaults under "ZorvikGallery" and restored at the next opening when
// it still lies on a connected screen.

#include <QObject>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/auxiliary_window.h"
#include "platform/desktop/screens.h"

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

    // None until a show and again after every close.
    QQuickWindow* window() const { return window_.get(); }
    GalleryModel* model() const { return model_.get(); }
    GallerySettings* settings() const { return settings_.get(); }
    // The view's root item, for tests that find its parts by object name.
    QQuickItem* view() const { return view_; }

    // The frame a new window takes: the saved one when it lies on one of `screens`, else the
    // default size centred on `workArea`. Sizes below the minimum grow to it.
    static QRect initialFrame(const std::optional<QRect>& saved, const std::vector<QRect>& screens,
                              const QRect& workArea);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(WallpaperController& controller);
    void saveFrame() const;
    std::optional<QRect> savedFrame() const;
    UserDefaults& defaults() const;

    Services services_;
    std::unique_ptr<GalleryModel> model_;
    std::unique_ptr<GallerySettings> settings_;
    std::unique_ptr<QObject> updates_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* view_ = nullptr;  // owned by the window's content item
};

}  // namespace zorvik
