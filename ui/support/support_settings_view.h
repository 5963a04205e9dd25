#pragma once

// The view model of the settings window's "Updates & Feedback" section: the two permission
// switches of the support services, the automatic-update switch and the update notice, and the
// section's buttons. It keeps no value of its own: every read goes to the store or the update
// service, so the section shows the current values each time it is built. The permission
// switches re-apply the support services' preferences after a change the user made, never when
// the section is merely shown.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "base/change_signal.h"

namespace zorvik {

class UpdatePreferencesService;
class UserDefaults;

class SupportSettingsView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool crashReports READ crashReports NOTIFY changed)
    Q_PROPERTY(bool usageStats READ usageStats NOTIFY changed)
    Q_PROPERTY(bool automaticUpdates READ automaticUpdates NOTIFY changed)
    // The update service's notice; empty when none.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)

public:
    // What the section acts on. The application's are fromApplication(); tests give their own.
    struct Services {
        UserDefaults* defaults = nullptr;  // where the permission switches live
        std::shared_ptr<UpdatePreferencesService> updates;
        std::function<void()> applyPreferences;  // the support services' re-read of both switches
        std::function<void()> showFeedback;
        std::function<void()> exportDiagnostics;

        static Services fromApplication();
    };

    explicit SupportSettingsView(Services services, QObject* parent = nullptr);
    ~SupportSettingsView() override;

    bool crashReports() const;
    bool usageStats() const;
    bool automaticUpdates() const;
    QString notice() const;

    // Announces every value again: the window shows the section anew at each opening.
    Q_INVOKABLE void refresh() { Q_EMIT changed(); }
    // The switches' user actions. A value equal to the stored one is no change and applies nothing.
    Q_INVOKABLE void setCrashReports(bool value);
    Q_INVOKABLE void setUsageStats(bool value);
    Q_INVOKABLE void setAutomaticUpdates(bool value);
    // The buttons.
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void sendFeedback();
    Q_INVOKABLE void exportDiagnostics();

Q_SIGNALS:
    void changed();

private:
    void setPermission(const char* key, bool current, bool value);

    Services services_;
    ChangeSignal::Token updatesToken_;
};

}  // namespace zorvik
