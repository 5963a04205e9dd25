#pragma once

// The settings form's view model: what the form shows, read from the settings store and the
// playback controller each time it is asked, and the form's actions. The QML holds no value of
// its own: a control shows a property here and calls an action on the user's signal only
// (never on a property change, which would write at every open). Every action ends by
// announcing again what it touched, changed or not, so a control whose click was refused (a
// login item that failed, a theme still downloading, a disabled theme) shows the stored value
// again instead of keeping the click.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/wallpaper_controller.h"
#include "base/change_signal.h"
#include "base/notification_center.h"
#include "ui/gallery/gallery_item.h"

namespace zorvik {

class SettingsView : public QObject {
    Q_OBJECT
    // The theme pickers' rows: the enabled catalog themes' names, in catalog order.
    Q_PROPERTY(QStringList themeNames READ themeNames NOTIFY rowsChanged)
    // The row of the "Theme" picker's value; -1 when the value is in no row.
    Q_PROPERTY(int themeIndex READ themeIndex NOTIFY changed)
    // One {id, name} per connected display, as of the last refresh.
    Q_PROPERTY(QVariantList screens READ screens NOTIFY screensChanged)
    // A display key → the row of that display's picker.
    Q_PROPERTY(QVariantMap displayIndexes READ displayIndexes NOTIFY changed)
    Q_PROPERTY(bool sameThemeOnAllDisplays READ sameThemeOnAllDisplays NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool userPaused READ userPaused NOTIFY changed)
    // 0, 1, 2: the segments of the three option pickers.
    Q_PROPERTY(int motion READ motion NOTIFY changed)
    Q_PROPERTY(int driftSpeed READ driftSpeed NOTIFY changed)
    Q_PROPERTY(int foam READ foam NOTIFY changed)
    Q_PROPERTY(bool blinks READ blinks NOTIFY changed)
    Q_PROPERTY(bool breath READ breath NOTIFY changed)
    Q_PROPERTY(bool fireflies READ fireflies NOTIFY changed)
    Q_PROPERTY(bool ecoCadence READ ecoCadence NOTIFY changed)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    // Empty when the last login-item change worked.
    Q_PROPERTY(QString launchAtLoginError READ launchAtLoginError NOTIFY changed)
    // "Settings could not be saved: …" while the last save of the settings failed; else empty.
    Q_PROPERTY(QString saveError READ saveError NOTIFY changed)

public:
    static constexpr const char* fallbackThemeID = "living_jungle_pond_v2";
    using Items = std::function<std::vector<GalleryItem>()>;

    // Holds the controller weakly: the controller owns the window this view lives in. `items`
    // none: the distribution service's catalog.
    explicit SettingsView(std::weak_ptr<WallpaperController> controller, Items items = {},
                          QObject* parent = nullptr);
    ~SettingsView() override;

    QStringList themeNames() const;
    int themeIndex() const;
    QVariantList screens() const;
    QVariantMap displayIndexes() const;
    bool sameThemeOnAllDisplays() const;
    QString status() const { return status_; }
    bool userPaused() const;
    int motion() const;
    int driftSpeed() const;
    int foam() const;
    bool blinks() const;
    bool breath() const;
    bool fireflies() const;
    bool ecoCadence() const;
    bool launchAtLogin() const;
    QString launchAtLoginError() const;
    QString saveError() const;

    // The theme identifier of a "Theme" picker row; empty for none.
    std::string themeAt(int row) const;

    // Recomputes the displays and the status line.
    Q_INVOKABLE void refresh();
    // Actions of the controls.
    Q_INVOKABLE void chooseTheme(int row);
    Q_INVOKABLE void chooseDisplayTheme(const QString& displayKey, int row);
    Q_INVOKABLE void setSameThemeOnAllDisplays(bool value);
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void setMotion(int segment);
    Q_INVOKABLE void setDriftSpeed(int segment);
    Q_INVOKABLE void setFoam(int segment);
    Q_INVOKABLE void setBlinks(bool value);
    Q_INVOKABLE void setBreath(bool value);
    Q_INVOKABLE void setFireflies(bool value);
    Q_INVOKABLE void setEcoCadence(bool value);
    Q_INVOKABLE void setLaunchAtLogin(bool value);

Q_SIGNALS:
    void rowsChanged();
    void screensChanged();
    void changed();

private:
    struct Screen {
        std::string id;
        std::string name;
        bool operator==(const Screen&) const = default;
    };
    // The store of the controller, none once the controller is gone.
    LivingSettings* settings() const;
    int rowOf(const std::string& themeID) const;
    // Reads the catalog again; announces the rows when they differ.
    void rereadRows();
    // Runs `change` on the store when there is one, then announces every value again.
    void act(const std::function<void(LivingSettings&)>& change);

    std::weak_ptr<WallpaperController> controller_;
    Items items_;
    std::vector<GalleryItem> rows_;
    std::vector<Screen> screens_;
    QString status_;
    std::vector<ChangeSignal::Token> storeTokens_;
    ChangeSignal::Token saveFailureToken_;
    std::vector<NotificationCenter::Token> notices_;
};

}  // namespace zorvik
