#pragma once

// The owner of the welcome window: one dark shell titled "Welcome to Zorvik" hosting the welcome
// page over the default theme's live preview. Every opening builds a new window with a new
// finish action; closing it (Continue, Skip, Escape, the drawn close button or the window
// manager) clears the controller at once and, on the next main-queue turn, drops the window
// (tearing the preview down) and runs the finish action: the onboarding marker, then one
// gallery opening. A link handled meanwhile dismisses the window without that action.
// Main thread only.

#include <QObject>
#include <functional>
#include <memory>

#include "app/auxiliary_window.h"

namespace zorvik {

class OvraWindow;
class OnboardingView;
class ThemeDistribution;
class UserDefaults;
struct OnboardingEnvironment;

class OnboardingWindowController : public QObject, public WelcomeWindow {
    Q_OBJECT
public:
    static constexpr const char* title = "Welcome to Zorvik";
    static constexpr const char* onboardingKey = "onboarding.completedVersion";
    static constexpr const char* defaultThemeID = "living_seaside_daisies_v2";

    struct Services {
        // The preview's poster; none: the application's distribution service.
        std::shared_ptr<ThemeDistribution> distribution;
        // Where the onboarding marker goes; none: the standard user defaults.
        UserDefaults* defaults = nullptr;
    };

    OnboardingWindowController();
    explicit OnboardingWindowController(Services services);
    ~OnboardingWindowController() override;

    void show(WallpaperController& controller) override;
    void show(WallpaperController& controller, std::function<void()> presented) override;
    bool isVisible() const override;
    // On screen: exposed.
    void whenShown(std::function<void(bool)> done) override;
    void dismiss() override;

    // The open window and its page's view model; none while no window is open.
    OvraWindow* window() const { return window_.get(); }
    OnboardingView* view() const { return view_; }

private:
    OnboardingEnvironment environment(WallpaperController& controller);
    // The window's close handler.
    void windowWillClose();
    UserDefaults& defaults() const;

    Services services_;
    std::shared_ptr<OvraWindow> window_;
    OnboardingView* view_ = nullptr;  // a child of the window
    std::function<void()> finish_;
    // Lets actions that outlive this controller see that it went.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorvik
