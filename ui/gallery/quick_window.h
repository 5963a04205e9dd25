#pragma once

// What the application's small fixed windows (settings, feedback, the updater's dialogs) share:
// a titled window of one size, centred on the primary screen, in the system's window colour, and
// the QML view that fills it.

#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <Qt>

#include <memory>

class QQuickItem;
class QQuickWindow;

namespace zorvik {

// `flags`: the window's kind and buttons; the size is both its minimum and its maximum.
std::unique_ptr<QQuickWindow> makeFixedSizeWindow(const QString& title, QSize size, Qt::WindowFlags flags);

// Builds the view at `url` from the shared engine with its initial `properties` and lays it over
// the window's whole content; the window's content item owns it. None when the view cannot be
// built: the reason goes to stderr, naming `what`.
QQuickItem* loadWindowView(QQuickWindow& window, const QUrl& url, const QVariantMap& properties, const char* what);

}  // namespace zorvik
