/*
 * Opens, re-presents and tears down the welcome window for a wallpaper controller. show builds an
 * OnboardingView from environment() and hands it to an OvraWindow whose content factory loads
 * Welcome.qml; it also stores finish_, which writes the onboarding marker and then opens the
 * gallery. The window's closed signal reaches windowWillClose, which clears window_, view_ and
 * finish_ at once, then drops the window and runs finish_ on a later main-queue turn. dismiss
 * clears finish_ before closing, so that path ends without the marker. The shared alive_ flag lets
 * the view's finish action see that the controller is gone.
 */
#include "ui/settings/onboarding_window_controller.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "app/playback_policy.h"
#include "app/wallpaper_controller.h"
#include "base/dispatch.h"
#include "base/user_defaults.h"
#include "distribution/theme_distribution.h"
#include "ui/gallery/quick_engine.h"
#include "ui/gallery/scene_preview_view.h"
#include "ui/gallery/window_exposure.h"
#include "ui/settings/onboarding_environment.h"
#include "ui/settings/onboarding_view.h"
#include "ui/settings/ovra_environment.h"
#include "ui/settings/ovra_window.h"

namespace zorvik {

OnboardingWindowController::OnboardingWindowController() : OnboardingWindowController(Services{}) {}

OnboardingWindowController::OnboardingWindowController(Services services) : services_(std::move(services)) {}

// The flag drops first for any environment action the view still holds, and the window is
// disconnected so nothing it emits while being dropped reaches this controller.
OnboardingWindowController::~OnboardingWindowController() {
    *alive_ = false;
    if (window_) window_->disconnect(this);
    window_.reset();
}

UserDefaults& OnboardingWindowController::defaults() const {
    // The returned reference is captured by address in show, so that store must outlive finish_.
    return services_.defaults ? *services_.defaults : UserDefaults::standard();
}

OnboardingEnvironment OnboardingWindowController::environment(WallpaperController& controller) {
    std::weak_ptr<WallpaperController> weak = controller.weak_from_this();
    std::weak_ptr<bool> alive = alive_;
    OnboardingEnvironment environment;
    // The switch is applied through the controller's settings, then the real state and error are
    // read back, so the view shows the item as it is. With the controller gone it reports off and
    // no error.
    environment.setLaunchAtLogin = [weak](bool wanted) -> OnboardingEnvironment::LoginResult {
        const auto controller = weak.lock();
        if (!controller) return {false, std::nullopt};
        LivingSettings& settings = controller->settings();
        settings.setLaunchAtLogin(wanted);
        return {settings.launchAtLogin(), settings.launchAtLoginError()};
    };
    // This captures the raw controller, so it checks alive first. It only closes the window; the
    // close path then reaches windowWillClose, which runs finish_.
    environment.finish = [this, alive] {
        const auto living = alive.lock();
        if (living && *living && window_) window_->close();
    };
    // The fallback is 30 frames per second once the controller is gone.
    environment.fps = [weak] { return weak.lock() ? preferredFrameRate() : 30.0f; };
    const auto& distribution = services_.distribution ? services_.distribution : ThemeDistribution::shared();
    environment.poster = distribution->posterURL(defaultThemeID);
    environment.package = ThemeDistribution::bundledPackageURL(defaultThemeID);
    environment.staticOnly = false;
    // This seeds the page with any error left from an earlier login-item change.
    environment.loginError = controller.settings().launchAtLoginError();
    return environment;
}

void OnboardingWindowController::show(WallpaperController& controller) {
    show(controller, {});
}

void OnboardingWindowController::show(WallpaperController& controller, std::function<void()> presented) {
    // A second show re-presents the existing window instead of building another. presented runs at
    // once only when that window is already exposed; otherwise it is not called.
    if (window_) {
        window_->present();
        if (presented && window_->isExposed()) presented();
        return;
    }
    std::weak_ptr<WallpaperController> weak = controller.weak_from_this();
    UserDefaults* defaults = &this->defaults();
    // Set before the window is built so that a failure below can discard it.
    finish_ = [weak, defaults] {
        defaults->set(onboardingKey, 1);
        // Recorded as a gallery opening, like the menu's.
        if (auto controller = weak.lock()) controller->openGallery();
    };

    // Registered before the page is built, since its preview is looked up below as a
    // ScenePreviewView.
    ScenePreviewView::registerQmlType();
    // The view has no parent yet: it is deleted on failure or parented to the window below.
    auto* view = new OnboardingView(environment(controller));
    std::shared_ptr<OvraWindow> window = OvraWindow::make(
        QString::fromUtf8(title),
        [view](OvraEnvironment& shell) -> QQuickItem* {
            QQmlComponent component(&sharedQmlEngine(),
                                    QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Settings/Welcome.qml")));
            QObject* made = component.createWithInitialProperties(
                {{QStringLiteral("environment"), QVariant::fromValue(static_cast<QObject*>(&shell))},
                 {QStringLiteral("view"), QVariant::fromValue(static_cast<QObject*>(view))}});
            auto* page = qobject_cast<QQuickItem*>(made);
            // A partial object is deleted and null returned, which the check below treats like a
            // shell that failed.
            if (!page) {
                logComponentFailure("welcome page", component);
                delete made;
            }
            return page;
        },
        false);
    // This covers both a shell that could not be built (null window) and a page that could not be
    // built (no content).
    if (!window || !window->content()) {
        // Nothing reached the screen: no marker, no finish.
        delete view;
        finish_ = nullptr;
        return;
    }
    // Parenting ties the view's lifetime to the window, so dropping window_ later deletes it.
    view->setParent(window.get());
    if (auto* preview = window->content()->findChild<ScenePreviewView*>(QStringLiteral("preview")))
        preview->setFps([view] { return view->fps(); });
    window_ = window;
    view_ = view;
    connect(window.get(), &OvraWindow::closed, this, &OnboardingWindowController::windowWillClose);
    if (presented) {
        // The first frame on screen, not the request to show it, marks the greeting as seen.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(
            window.get(), &QQuickWindow::frameSwapped, this,
            [once, presented] {
                // Disconnecting on the first swap makes presented run once. The queued connection
                // delivers it on this object's thread.
                disconnect(*once);
                presented();
            },
            Qt::QueuedConnection);
    }
    window->present();
}

bool OnboardingWindowController::isVisible() const {
    // A minimised window is excluded even while isVisible holds.
    return window_ && window_->isVisible() && window_->visibility() != QWindow::Minimized;
}

void OnboardingWindowController::whenShown(std::function<void(bool)> done) {
    whenExposed(window_.get(), std::move(done));
}

void OnboardingWindowController::dismiss() {
    // Clearing finish_ first means the close below reaches windowWillClose with nothing to run: no
    // marker and no gallery.
    finish_ = nullptr;
    if (window_) window_->close();
}

void OnboardingWindowController::windowWillClose() {
    if (!window_) return;
    // Both are taken out at once, so a show called before the deferred step builds a fresh window
    // with its own finish.
    auto finish = std::exchange(finish_, nullptr);
    auto window = std::exchange(window_, nullptr);
    view_ = nullptr;
    window->disconnect(this);
    // The window is dropped on a later turn, not inside its own closed signal, whose emitter is
    // still running its close handling.
    dispatchMain([window = std::move(window), finish = std::move(finish)]() mutable {
        // The page and its live preview go with the window.
        window.reset();
        if (finish) finish();
    });
}

}  // namespace zorvik
