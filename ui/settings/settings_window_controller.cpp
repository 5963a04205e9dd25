#include "ui/settings/settings_window_controller.h"

#include <QCloseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "ui/gallery/quick_engine.h"
#include "ui/gallery/window_exposure.h"

namespace zorvik {

SettingsWindowController::SettingsWindowController(SettingsView::Items items,
                                                   std::optional<SupportSettingsView::Services> support)
    : items_(std::move(items)), supportServices_(std::move(support)) {}

SettingsWindowController::~SettingsWindowController() {
    // The form goes before the views it reads.
    window_.reset();
    view_.reset();
    support_.reset();
}

void SettingsWindowController::build(WallpaperController& controller) {
    view_ = std::make_unique<SettingsView>(controller.weak_from_this(), items_);
    support_ = std::make_unique<SupportSettingsView>(supportServices_ ? *supportServices_
                                                                      : SupportSettingsView::Services::fromApplication());
    window_ = makeFixedWindow(QSize(width, height));
    window_->setTitle(QStringLiteral("Zorvik Settings"));
    // Titled, closable and minimisable; a fixed size, so no maximise button.
    window_->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window_->installEventFilter(this);
    form_ = hostView(*window_, QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Settings/SettingsForm.qml")),
                     {{QStringLiteral("view"), QVariant::fromValue(view_.get())},
                      {QStringLiteral("support"), QVariant::fromValue(support_.get())}},
                     "settings form");
}

void SettingsWindowController::show(WallpaperController& controller) {
    if (!window_) build(controller);
    // At every show, whatever changed while the window was away.
    view_->refresh();
    support_->refresh();
    window_->show();
    window_->raise();
    window_->requestActivate();
}

bool SettingsWindowController::isVisible() const {
    // Qt calls a minimised window visible; it draws nothing then.
    return window_ && window_->isVisible() && window_->visibility() != QWindow::Minimized;
}

void SettingsWindowController::whenShown(std::function<void(bool)> done) {
    whenExposed(window_.get(), std::move(done));
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        // Closing only hides: the window keeps its place and the form its state.
        event->ignore();
        window_->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zorvik
