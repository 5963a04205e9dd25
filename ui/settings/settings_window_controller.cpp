#include "ui/settings/settings_window_controller.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cstdio>

#include "ui/gallery/quick_engine.h"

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
    QQmlEngine& engine = sharedQmlEngine();
    view_ = std::make_unique<SettingsView>(controller.weak_from_this(), items_);
    support_ = std::make_unique<SupportSettingsView>(supportServices_ ? *supportServices_
                                                                      : SupportSettingsView::Services::fromApplication());
    window_ = std::make_unique<QQuickWindow>();
    window_->setTitle(QStringLiteral("Zorvik"));
    // Titled, closable and minimisable; a fixed size, so no maximise button.
    window_->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window_->setMinimumSize(QSize(width, height));
    window_->setMaximumSize(QSize(width, height));
    window_->resize(width, height);
    window_->setColor(QGuiApplication::palette().color(QPalette::Window));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->setPosition(area.center() - QPoint(width / 2, height / 2));
    }
    window_->installEventFilter(this);

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Settings/SettingsForm.qml")));
    QObject* made = component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(view_.get())},
                                                           {QStringLiteral("support"), QVariant::fromValue(support_.get())}});
    form_ = qobject_cast<QQuickItem*>(made);
    if (!form_) {
        std::fprintf(stderr, "zorvik: the settings form cannot be built: %s\n", qPrintable(component.errorString()));
        delete made;
        return;
    }
    form_->setParent(window_->contentItem());
    form_->setParentItem(window_->contentItem());
    form_->setSize(QSizeF(width, height));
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
