/*
 * Builds the application's fixed-size Qt Quick windows and loads the QML view that fills each one,
 * both through the process's shared QML engine.
 */
#include "ui/gallery/quick_window.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cstdio>

#include "ui/gallery/quick_engine.h"

namespace zorvik {

std::unique_ptr<QQuickWindow> makeFixedSizeWindow(const QString& title, QSize size, Qt::WindowFlags flags) {
    // The engine chooses the scene graph, which Qt reads when the first window is made.
    sharedQmlEngine();
    auto window = std::make_unique<QQuickWindow>();
    window->setTitle(title);
    window->setFlags(flags);
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->resize(size);
    window->setColor(QGuiApplication::palette().color(QPalette::Window));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The window is centred on the available area; for example a centre of (960, 540) and a
        // size of 400 × 300 give the position (760, 390).
        window->setPosition(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    return window;
}

QQuickItem* loadWindowView(QQuickWindow& window, const QUrl& url, const QVariantMap& properties, const char* what) {
    QQmlComponent component(&sharedQmlEngine(), url);
    // Any object that is not a QQuickItem is deleted, and a null result from a failed build is
    // handled by the same branch.
    QObject* made = component.createWithInitialProperties(properties);
    auto* view = qobject_cast<QQuickItem*>(made);
    if (!view) {
        std::fprintf(stderr, "zorvik: the %s cannot be built: %s\n", what, qPrintable(component.errorString()));
        delete made;
        return nullptr;
    }
    // setParent gives ownership to the content item, and setParentItem makes the view draw in the
    // window.
    view->setParent(window.contentItem());
    view->setParentItem(window.contentItem());
    // Sized once at load; nothing here resizes the view later, and the window cannot resize
    // because its minimum and maximum sizes are equal.
    view->setSize(window.size());
    return view;
}

}  // namespace zorvik
