#pragma once

#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "base/change_signal.h"
#include "base/user_defaults.h"
#include "core/layertree/v2_tuning.h"
#include "platform/system/login_item.h"

namespace zorvik {

// The application's one settings store: the theme choice, the motion strengths and effect
// switches, the favourites and launch at login, kept in the user defaults. Every published
// property has its own change signal for the views that show it; the owner hears the changes
// that affect playback through `onChange`. Main thread only.
class LivingSettings {
public:
    enum class Motion { subtle, normal, lively };
    enum class Speed { slow, normal, fast };
    enum class Foam { subtle, normal, visible };

    enum class Property {
        theme,
        sameThemeOnAllDisplays,
        themeByDisplay,
        motion,
        driftSpeed,
        foam,
        blinks,
        breath,
        fireflies,
        ecoCadence,
        favorites,
        launchAtLogin,
        launchAtLoginError,
    };

    // Loads every setting; malformed or missing values fall back to their initial ones.
    LivingSettings(UserDefaults& defaults, LoginItem loginItem);

    const std::optional<std::string>& theme() const { return theme_; }
    bool sameThemeOnAllDisplays() const { return sameThemeOnAllDisplays_; }
    const std::map<std::string, std::string>& themeByDisplay() const { return themeByDisplay_; }
    Motion motion() const { return motion_; }
    Speed driftSpeed() const { return driftSpeed_; }
    Foam foam() const { return foam_; }
    bool blinks() const { return blinks_; }
    bool breath() const { return breath_; }
    bool fireflies() const { return fireflies_; }
    bool ecoCadence() const { return ecoCadence_; }
    const std::set<std::string>& favorites() const { return favorites_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    const std::optional<std::string>& launchAtLoginError() const { return launchAtLoginError_; }
    bool loading() const { return loading_; }
    // The user defaults the store saves into.
    UserDefaults& defaults() const { return defaults_; }

    // These save and then call onChange (unless loading), even for an unchanged value.
    void setSameThemeOnAllDisplays(bool value);
    void setThemeByDisplay(std::map<std::string, std::string> value);
    void setMotion(Motion value);
    void setDriftSpeed(Speed value);
    void setFoam(Foam value);
    void setBlinks(bool value);
    void setBreath(bool value);
    void setFireflies(bool value);
    void setEcoCadence(bool value);
    // These save without onChange.
    void setTheme(std::optional<std::string> value);
    void setFavorites(std::set<std::string> value);
    // Not stored: synchronises the login item (unless loading).
    void setLaunchAtLogin(bool value);
    void setLaunchAtLoginError(std::optional<std::string> value);

    std::function<void()> onChange;
    [[nodiscard]] ChangeSignal::Token observe(Property property, std::function<void()> observer);

    void save();
    V2Tuning tuning() const;
    // The eleven entries of the metrics file.
    nlohmann::json diagnostics() const;
    void migrateThemeIdentifiers(const std::map<std::string, std::string>& renameMap);
    void applyLaunchAtLoginDefault();
    void syncLaunchAtLogin();

    static const char* rawValue(Motion value);
    static const char* rawValue(Speed value);
    static const char* rawValue(Foam value);

private:
    template <typename T>
    void setOption(T& field, T value, Property property);
    void published(Property property);

    UserDefaults& defaults_;
    LoginItem loginItem_;
    bool loading_ = true;

    std::optional<std::string> theme_;
    bool sameThemeOnAllDisplays_ = true;
    std::map<std::string, std::string> themeByDisplay_;
    Motion motion_ = Motion::normal;
    Speed driftSpeed_ = Speed::normal;
    Foam foam_ = Foam::normal;
    bool blinks_ = true;
    bool breath_ = true;
    bool fireflies_ = true;
    bool ecoCadence_ = false;
    std::set<std::string> favorites_;
    bool launchAtLogin_ = false;
    std::optional<std::string> launchAtLoginError_;

    std::array<ChangeSignal, 13> signals_;
};

// The same map when every value is text; none as soon as one is not (or the input is no object).
std::optional<std::map<std::string, std::string>> stringDictionary(const nlohmann::json& dictionary);

// Retired theme identifiers and their current ones.
const std::map<std::string, std::string>& themeRenameMap();

}  // namespace zorvik
