/*
 * Hands the QML views of five windows to warmQmlViews in one batch, and does so only on the first
 * call in the process.
 */
#include "ui/settings/window_warmup.h"

#include <utility>

#include <QUrl>

#include "ui/gallery/quick_engine.h"

namespace zorvik {

void warmApplicationWindows() {
    static bool warmed = false;
    // std::exchange sets the flag and returns its old value, so every call after the first returns
    // here.
    if (std::exchange(warmed, true)) return;
    warmQmlViews({QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Gallery/GalleryView.qml")),
                  QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Settings/OvraWindowContent.qml")),
                  QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Settings/SettingsForm.qml")),
                  QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Settings/Welcome.qml")),
                  QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Support/FeedbackForm.qml"))});
}

}  // namespace zorvik
