#pragma once

// The welcome page's view model: the "Open at login" switch, the last login-item error, the
// live preview's theme, and the page's two actions. Continue applies the switch and finishes
// unless that failed, in which case the page stays with the error beside the switch and the
// switch at the item's real state; Skip finishes without touching the login item. Main thread
// only.

#include <QObject>
#include <QString>
#include <QUrl>

#include "ui/settings/onboarding_environment.h"

namespace zorvik {

class OnboardingView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool login READ login WRITE setLogin NOTIFY loginChanged)
    // Empty while there is no error.
    Q_PROPERTY(QString loginError READ loginError NOTIFY loginErrorChanged)
    Q_PROPERTY(QUrl poster READ poster CONSTANT)
    // "package" is reserved in QML's JavaScript.
    Q_PROPERTY(QUrl packageUrl READ package CONSTANT)
    Q_PROPERTY(bool staticOnly READ staticOnly CONSTANT)
public:
    explicit OnboardingView(OnboardingEnvironment environment, QObject* parent = nullptr);

    bool login() const { return login_; }
    void setLogin(bool on);
    QString loginError() const;
    QUrl poster() const;
    QUrl package() const;
    bool staticOnly() const { return environment_.staticOnly; }
    float fps() const;
    const OnboardingEnvironment& environment() const { return environment_; }

    // Return triggers it, as the "Continue" button does.
    Q_INVOKABLE void continueTapped();
    // Escape, the "Skip" button and the window's close button.
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void loginChanged();
    void loginErrorChanged();

private:
    void setLoginError(std::optional<std::string> error);

    OnboardingEnvironment environment_;
    bool login_ = true;
    std::optional<std::string> loginError_;
};

}  // namespace zorvik
