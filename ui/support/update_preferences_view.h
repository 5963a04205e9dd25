#pragma once

// The update service as the views see it: the banner's two rows (the reported version unless
// the user set it aside, and the notice) and their buttons, and the automatic-update switch.
// It keeps nothing of its own; every read goes to the service, and every change the service
// announces (a check's outcome, a notice, the switch, "Later") is announced again here.

#include <QObject>
#include <QString>

#include <memory>

#include "base/change_signal.h"

namespace zorvik {

class UpdatePreferencesService;

class UpdatePreferencesView : public QObject {
    Q_OBJECT
    // Empty when the updater reported none.
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY changed)
    // The version set aside with "Later"; empty when none.
    Q_PROPERTY(QString dismissedVersion READ dismissedVersion NOTIFY changed)
    // Whether the banner's update row shows, and its text ("Zorvik V is available").
    Q_PROPERTY(bool showsUpdateRow READ showsUpdateRow NOTIFY changed)
    Q_PROPERTY(QString updateRowText READ updateRowText NOTIFY changed)
    // Empty when none.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool automatic READ automatic NOTIFY changed)

public:
    // `service` none: UpdatePreferencesService::shared().
    explicit UpdatePreferencesView(std::shared_ptr<UpdatePreferencesService> service = {}, QObject* parent = nullptr);
    ~UpdatePreferencesView() override;

    QString availableVersion() const;
    QString dismissedVersion() const;
    bool showsUpdateRow() const;
    QString updateRowText() const;
    QString notice() const;
    bool automatic() const;

    // "Update…" and the settings' "Check for Updates…".
    Q_INVOKABLE void checkNow();
    // "Later" on the version the row shows.
    Q_INVOKABLE void dismissVersion(const QString& version);
    // "OK" on the notice row.
    Q_INVOKABLE void clearNotice();
    Q_INVOKABLE void setAutomatic(bool value);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<UpdatePreferencesService> service_;
    ChangeSignal::Token token_;
};

}  // namespace zorvik
