/*
 * Builds and runs the frameless shell. make creates the window and loads OvraWindowContent.qml
 * with the window and its environment as initial properties. It then places the caller's content
 * inside the root's holder item. present chooses among restoring, raising and fading in. event
 * turns every Close into a hide plus closed, so the object stays until its owner drops it.
 */
#include "ui/settings/ovra_window.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>


#include "ui/gallery/quick_engine.h"
#include "ui/settings/ovra_environment.h"

namespace zorvik {

OvraWindow::OvraWindow(bool reduceMotionOverride)
    : environment_(new OvraEnvironment(reduceMotionOverride, this)),
      fade_(new QPropertyAnimation(this, "opacity", this)) {}

OvraWindow::~OvraWindow() {
    // The fade is stopped first so it no longer drives opacity during teardown.
    fade_->stop();
    // The hosted items go before the environment they read.
    delete root_;
}

std::unique_ptr<OvraWindow> OvraWindow::make(const QString& title, const ContentFactory& content,
                                             bool reduceMotionOverride) {
    QQmlEngine& engine = sharedQmlEngine();
    // Only make reaches the private constructor.
    std::unique_ptr<OvraWindow> window(new OvraWindow(reduceMotionOverride));
    window->setTitle(title);
    // No frame: the root draws its own buttons and covers the whole window.
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    // Equal minimum and maximum pin the size at 920 x 640.
    window->setMinimumSize(QSize(width, height));
    window->setMaximumSize(QSize(width, height));
    window->resize(width, height);
    window->setColor(Qt::black);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For an available area at 0,0 of 1920 x 1080, QRect::center is 959,539, so the top-left
        // lands at 499,219.
        window->setPosition(area.center() - QPoint(width / 2, height / 2));
    }

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Settings/OvraWindowContent.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("shell"), QVariant::fromValue(static_cast<QObject*>(window.get()))},
         {QStringLiteral("environment"), QVariant::fromValue(static_cast<QObject*>(window->environment_))}});
    window->root_ = qobject_cast<QQuickItem*>(made);
    // A result that is not an item fails the cast; it is deleted and make returns null.
    if (!window->root_) {
        logComponentFailure("window shell", component);
        delete made;
        return nullptr;
    }
    // Parented to the window's content item; the destructor still deletes it earlier itself.
    window->root_->setParentItem(window->contentItem());
    window->root_->setSize(QSizeF(width, height));

    // Without a holder, the content is built but not attached.
    auto* holder = window->root_->property("holder").value<QQuickItem*>();
    // The factory runs after the shell exists, so the content binds to the same environment as the
    // shell.
    window->content_ = content ? content(*window->environment_) : nullptr;
    if (window->content_ && holder) {
        // Both the QObject parent and the visual parent are the holder, so the item is owned and
        // drawn there.
        window->content_->setParent(holder);
        window->content_->setParentItem(holder);
        window->content_->setSize(QSizeF(width, height));
    }
    return window;
}

qreal OvraWindow::contentScale() const {
    const auto* holder = root_ ? root_->property("holder").value<QQuickItem*>() : nullptr;
    // Without a root or holder, the scale reads 1.
    return holder ? holder->scale() : 1;
}

void OvraWindow::present() {
    // A minimised window is also visible, so this test must come before the isVisible one.
    if (visibility() == QWindow::Minimized) {
        // Restored as it was: no fade.
        showNormal();
        raise();
        requestActivate();
        return;
    }
    if (isVisible()) {
        raise();
        requestActivate();
        return;
    }
    const bool instant = environment_->reduceMotion();
    fade_->stop();
    // Opacity is set before show so the window does not appear at full opacity before the fade
    // starts.
    setOpacity(instant ? 1 : 0);
    show();
    raise();
    requestActivate();
    // The content scales in with the fade, once for the life of the window.
    root_->setProperty("appeared", true);
    if (instant) return;
    fade_->setDuration(fadeMilliseconds);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
}

void OvraWindow::requestClose() {
    close();
}

void OvraWindow::minimise() {
    showMinimized();
}

void OvraWindow::beginMove() {
    startSystemMove();
}

bool OvraWindow::event(QEvent* event) {
    // The drawn button, through requestClose, and the window manager both arrive here, so closed
    // follows either path after the hide.
    if (event->type() == QEvent::Close) {
        // Closing only hides; the owner keeps or drops the window.
        event->ignore();
        fade_->stop();
        hide();
        Q_EMIT closed();
        return true;
    }
    return QQuickWindow::event(event);
}

}  // namespace zorvik
