#pragma once

// The settings store as the gallery's views see it: the same-theme switch the inspector shows
// and writes, and the favourites the heart buttons read. The store stays the one owner of the
// values; this only announces its changes to QML. Main thread only.

#include <QObject>
#include <QStringList>

#include <vector>

#include "base/change_signal.h"

namespace zorvik {

class LivingSettings;

class GallerySettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sameThemeOnAllDisplays READ sameThemeOnAllDisplays WRITE setSameThemeOnAllDisplays NOTIFY
                   changed)
    Q_PROPERTY(QStringList favorites READ favorites NOTIFY changed)

public:
    // `settings` must outlive this object.
    explicit GallerySettings(LivingSettings& settings, QObject* parent = nullptr);

    bool sameThemeOnAllDisplays() const;
    // Saves, and the playback controller reloads for the new choice.
    void setSameThemeOnAllDisplays(bool value);
    QStringList favorites() const;
    Q_INVOKABLE bool isFavorite(const QString& id) const;

Q_SIGNALS:
    void changed();

private:
    LivingSettings& settings_;
    std::vector<ChangeSignal::Token> signals_;
};

}  // namespace zorvik
