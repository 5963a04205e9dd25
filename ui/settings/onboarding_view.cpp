/*
 * Serves the welcome page's environment to QML as properties: optional paths become file URLs, and
 * the login switch and its error signal only when they actually change. continueTapped applies the
 * login choice, shows the state it returned, and closes the window only when no error came back.
 */
#include "ui/settings/onboarding_view.h"

#include <utility>

#include "base/display_text.h"

namespace zorvik {

namespace {

// An absent path gives an empty QUrl.
QUrl fileURL(const std::optional<std::filesystem::path>& path) {
    return path ? QUrl::fromLocalFile(QString::fromStdString(path->string())) : QUrl();
}

}  // namespace

OnboardingView::OnboardingView(OnboardingEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), loginError_(environment_.loginError) {}

void OnboardingView::setLogin(bool on) {
    if (on == login_) return;
    login_ = on;
    Q_EMIT loginChanged();
}

QString OnboardingView::loginError() const {
    // The login item's error may quote a file name.
    return loginError_ ? QString::fromStdString(displayText(*loginError_, kDisplayLineMaxCharacters)) : QString();
}

void OnboardingView::setLoginError(std::optional<std::string> error) {
    if (error == loginError_) return;
    loginError_ = std::move(error);
    Q_EMIT loginErrorChanged();
}

QUrl OnboardingView::poster() const {
    return fileURL(environment_.poster);
}

QUrl OnboardingView::package() const {
    return fileURL(environment_.package);
}

// Falls back to 30 when no frame-rate function was handed in.
float OnboardingView::fps() const {
    return environment_.fps ? environment_.fps() : 30;
}

// With no login setter the window simply closes. If the wanted state is on but the result is
// (false, error), the switch turns off, the error shows, and the window stays open.
void OnboardingView::continueTapped() {
    if (!environment_.setLaunchAtLogin) return skip();
    auto [on, error] = environment_.setLaunchAtLogin(login_);
    // The switch shows the item's real state.
    setLogin(on);
    const bool failed = error.has_value();
    setLoginError(std::move(error));
    if (!failed) skip();
}

void OnboardingView::skip() {
    if (environment_.finish) environment_.finish();
}

}  // namespace zorvik
