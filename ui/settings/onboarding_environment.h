#pragma once

// Everything the welcome page needs from outside, handed in when its window is built: the
// login-item switch's road to the settings store, the way out, the preview's theme and frame
// rate. The actions hold the playback controller and the window controller weakly.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zorvik {

struct OnboardingEnvironment {
    // The login item's state afterwards, and the error that applying the wanted state left.
    using LoginResult = std::pair<bool, std::optional<std::string>>;

    // Applies the login-item choice.
    std::function<LoginResult(bool wanted)> setLaunchAtLogin;
    // Closes the welcome window; what follows happens in its close handler.
    std::function<void()> finish;
    // The live preview's frame rate.
    std::function<float()> fps;
    std::optional<std::filesystem::path> poster;
    std::optional<std::filesystem::path> package;
    // True keeps the preview on its poster.
    bool staticOnly = false;
    // The error that applying the first-run login default left in the store, shown from the start
    // so a switch shown on never hides an item that is off.
    std::optional<std::string> loginError;
};

}  // namespace zorvik
