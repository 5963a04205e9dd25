#pragma once

// The owner of the settings window: one titled, fixed-size Qt Quick window hosting the settings
// form, built at the first show and kept (closing only hides it, so its place, the form and the
// form's state survive) until the controller goes.

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include "app/auxiliary_window.h"
#include "ui/settings/settings_view.h"
#include "ui/support/support_settings_view.h"

class QQuickItem;
class QQuickWindow;

namespace zorvik {

class SettingsWindowController : public QObject, public AuxiliaryWindow {
    Q_OBJECT
public:
    static constexpr int width = 460;
    static constexpr int height = 640;

    // `items`: the theme pickers' rows; none: the distribution service's catalog. `support`: what
    // the "Updates & Feedback" section acts on; none: the application's support services.
    explicit SettingsWindowController(SettingsView::Items items = {},
                                      std::optional<SupportSettingsView::Services> support = {});
    ~SettingsWindowController() override;

    void show(WallpaperController& controller) override;
    bool isVisible() const override;
    // On screen: exposed.
    void whenShown(std::function<void(bool)> done) override;

    // None until the first show.
    QQuickWindow* window() const { return window_.get(); }
    SettingsView* view() const { return view_.get(); }
    SupportSettingsView* supportView() const { return support_.get(); }
    // The form's root item, for tests that find its controls by object name.
    QQuickItem* form() const { return form_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(WallpaperController& controller);

    SettingsView::Items items_;
    std::optional<SupportSettingsView::Services> supportServices_;
    std::unique_ptr<SettingsView> view_;
    std::unique_ptr<SupportSettingsView> support_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* form_ = nullptr;  // owned by the window's content item
};

}  // namespace zorvik
