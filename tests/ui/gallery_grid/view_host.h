#pragma once

// Gallery views on the test desktop: a window holding one view made from QML text (which sees
// the gallery's views as its neighbours), items found by object name through the item tree,
// clicks and pointer moves through Qt Test, and the window's pixels.

#include <gtest/gtest.h>

// Every Qt header before Xlib's, whose macros (Bool, None) break Qt's.
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "tests/ui/settings/quick_desktop.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::test {

// The grid tests share a screen larger than the gallery window.
inline QuickDesktop& gridDesktop() { return QuickDesktop::shared("1920x1080x24"); }

// Every item under `root` (itself included) whose object name is `name`, in tree order.
inline std::vector<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == name) found.push_back(item);
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    if (root) walk(root);
    return found;
}

// The first visible item so named (a hidden one is not on screen); null when there is none.
inline QQuickItem* shownItem(QQuickItem* root, const QString& name) {
    for (QQuickItem* item : itemsNamed(root, name))
        if (item->isVisible()) return item;
    return nullptr;
}

inline QPoint centreOf(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A window holding a view made from `qml` with `properties`.
class ViewHost {
public:
    ViewHost(const QByteArray& qml, const QVariantMap& properties, QSize size) {
        // The engine first: it picks the scene graph (software on a CPU rasteriser), which must
        // happen before the first QQuickWindow exists.
        QQmlEngine& engine = sharedQmlEngine();
        window_ = std::make_unique<QQuickWindow>();
        window_->resize(size);
        QQmlComponent component(&engine);
        // A URL beside the gallery's views, so their names resolve without an import.
        component.setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Gallery/TestHost.qml")));
        QObject* made = component.createWithInitialProperties(properties);
        root_ = qobject_cast<QQuickItem*>(made);
        if (!root_) {
            ADD_FAILURE() << "the view cannot be built: " << component.errorString().toStdString();
            delete made;
            return;
        }
        root_->setParent(window_->contentItem());
        root_->setParentItem(window_->contentItem());
        root_->setSize(QSizeF(size));
        window_->show();
        gridDesktop().runUntil([&] { return window_->isExposed(); }, 10);
        gridDesktop().settle(0.05);
    }
    ~ViewHost() {
        window_.reset();
        gridDesktop().settle(0.02);
    }
    QQuickWindow* window() const { return window_.get(); }
    QQuickItem* root() const { return root_; }
    QQuickItem* shown(const QString& name) const { return shownItem(root_, name); }
    void click(const QQuickItem* item) const { QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(item)); }

private:
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* root_ = nullptr;
};

}  // namespace zorvik::test
