/*
 * Loads the settings from the user defaults into fields, lets the setters store each change back
 * and notify per-property observers, and maps the stored choices to the engine's tuning. The
 * constructor fills the fields directly while loading_ still holds its initial true, so nothing is
 * saved and onChange stays silent, and it clears loading_ only at its end. Every setter publishes
 * its property's signal; most then rewrite all settings through save(), and those that affect
 * playback also call onChange. Launch at login is never stored: its setter and the error path go
 * through the login item instead.
 */
#include "app/living_settings.h"

#include <algorithm>

namespace zorvik {
namespace {

// Marks that applyLaunchAtLoginDefault has run; it is written directly and is not part of save().
constexpr const char* kDefaultApplied = "launchAtLogin.defaultApplied";

// A stored Boolean, or a number that is exactly 0 or 1; anything else counts as absent.
std::optional<bool> storedBool(const UserDefaults& defaults, const std::string& key) {
    const auto value = defaults.value(key);
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) {
        const double number = value->get<double>();
        // For example 1 gives true, 0 gives false, and 0.5 or 2 give none, so the caller falls
        // back to its default.
        if (number == 0 || number == 1) return number == 1;
    }
    return std::nullopt;
}

// Returns the first listed case whose raw value equals the stored text exactly. No stored text or
// an unknown one gives the fallback; the match is case-sensitive, so "Lively" gives the fallback
// too.
template <typename Enum, std::size_t N>
Enum storedCase(const UserDefaults& defaults, const std::string& key, const std::array<Enum, N>& cases, Enum fallback) {
    const auto text = defaults.stringValue(key);
    if (!text) return fallback;
    for (const Enum c : cases) {
        if (*text == LivingSettings::rawValue(c)) return c;
    }
    return fallback;
}

// The only cases storedCase can read back; a case left out of its list would always load as the
// fallback.
constexpr std::array kMotions{LivingSettings::Motion::subtle, LivingSettings::Motion::normal,
                              LivingSettings::Motion::lively};
constexpr std::array kSpeeds{LivingSettings::Speed::slow, LivingSettings::Speed::normal, LivingSettings::Speed::fast};
constexpr std::array kFoams{LivingSettings::Foam::subtle, LivingSettings::Foam::normal, LivingSettings::Foam::visible};

}  // namespace

std::optional<std::map<std::string, std::string>> stringDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return std::nullopt;
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : dictionary.items()) {
        // One non-text value discards the whole map, not just that entry.
        if (!value.is_string()) return std::nullopt;
        result.emplace(key, value.get<std::string>());
    }
    return result;
}

// A function-local static, built once on the first call and shared by every later call.
const std::map<std::string, std::string>& themeRenameMap() {
    static const std::map<std::string, std::string> map = {
        {"living_blossom_peek", "living_blossom_peek_v2"},
        {"living_jungle_pond", "living_jungle_pond_v2"},
        {"living_firefly_lake", "living_firefly_lake_v2"},
    };
    return map;
}

// These texts are what save() stores, what storedCase matches and what diagnostics() reports. The
// trailing return covers a value outside the enum's cases, which reads as "normal".
const char* LivingSettings::rawValue(Motion value) {
    switch (value) {
        case Motion::subtle:
            return "subtle";
        case Motion::normal:
            return "normal";
        case Motion::lively:
            return "lively";
    }
    return "normal";
}

const char* LivingSettings::rawValue(Speed value) {
    switch (value) {
        case Speed::slow:
            return "slow";
        case Speed::normal:
            return "normal";
        case Speed::fast:
            return "fast";
    }
    return "normal";
}

const char* LivingSettings::rawValue(Foam value) {
    switch (value) {
        case Foam::subtle:
            return "subtle";
        case Foam::normal:
            return "normal";
        case Foam::visible:
            return "visible";
    }
    return "normal";
}

// Fields are assigned directly rather than through the setters, so no signal fires and the
// defaults stay untouched until the first setter runs.
LivingSettings::LivingSettings(UserDefaults& defaults, LoginItem loginItem)
    : defaults_(defaults), loginItem_(std::move(loginItem)) {
    theme_ = defaults_.stringValue("theme");
    sameThemeOnAllDisplays_ = storedBool(defaults_, "sameThemeOnAllDisplays").value_or(true);
    if (const auto stored = defaults_.value("themeByDisplay")) {
        // A non-object or any non-text value leaves the map empty.
        themeByDisplay_ = stringDictionary(*stored).value_or(std::map<std::string, std::string>{});
    }
    motion_ = storedCase(defaults_, "motion", kMotions, Motion::normal);
    driftSpeed_ = storedCase(defaults_, "driftSpeed", kSpeeds, Speed::normal);
    foam_ = storedCase(defaults_, "foam", kFoams, Foam::normal);
    blinks_ = storedBool(defaults_, "blinks").value_or(true);
    breath_ = storedBool(defaults_, "breath").value_or(true);
    fireflies_ = storedBool(defaults_, "fireflies").value_or(true);
    ecoCadence_ = storedBool(defaults_, "ecoCadence").value_or(false);
    // Favourites are taken only when every element is text; one non-text element discards them
    // all, and duplicates collapse in the set.
    if (const auto stored = defaults_.value("favorites"); stored && stored->is_array()) {
        const bool allText = std::all_of(stored->begin(), stored->end(), [](const auto& v) { return v.is_string(); });
        if (allText) {
            for (const auto& item : *stored) favorites_.insert(item.get<std::string>());
        }
    }
    // Read from the login item's live status, not from the defaults; requiresApproval counts as
    // off.
    launchAtLogin_ = loginItem_.status() == LoginItemStatus::enabled;
    // From here on the setters save and call onChange.
    loading_ = false;
}

ChangeSignal::Token LivingSettings::observe(Property property, std::function<void()> observer) {
    // Indexed by the Property value into 13 signals, one per case; a new Property case needs the
    // array enlarged as well.
    return signals_[static_cast<std::size_t>(property)].observe(std::move(observer));
}

void LivingSettings::published(Property property) {
    signals_[static_cast<std::size_t>(property)].send();
}

// Observers see the new value when the signal fires, before the save and before onChange. There is
// no equality check, so an unchanged value still notifies and saves.
template <typename T>
void LivingSettings::setOption(T& field, T value, Property property) {
    field = std::move(value);
    published(property);
    save();
    if (!loading_ && onChange) onChange();
}

void LivingSettings::setSameThemeOnAllDisplays(bool value) {
    setOption(sameThemeOnAllDisplays_, value, Property::sameThemeOnAllDisplays);
}
void LivingSettings::setThemeByDisplay(std::map<std::string, std::string> value) {
    setOption(themeByDisplay_, std::move(value), Property::themeByDisplay);
}
void LivingSettings::setMotion(Motion value) {
    setOption(motion_, value, Property::motion);
}
void LivingSettings::setDriftSpeed(Speed value) {
    setOption(driftSpeed_, value, Property::driftSpeed);
}
void LivingSettings::setFoam(Foam value) {
    setOption(foam_, value, Property::foam);
}
void LivingSettings::setBlinks(bool value) {
    setOption(blinks_, value, Property::blinks);
}
void LivingSettings::setBreath(bool value) {
    setOption(breath_, value, Property::breath);
}
void LivingSettings::setFireflies(bool value) {
    setOption(fireflies_, value, Property::fireflies);
}
void LivingSettings::setEcoCadence(bool value) {
    setOption(ecoCadence_, value, Property::ecoCadence);
}

void LivingSettings::setTheme(std::optional<std::string> value) {
    theme_ = std::move(value);
    published(Property::theme);
    save();
}

void LivingSettings::setFavorites(std::set<std::string> value) {
    favorites_ = std::move(value);
    published(Property::favorites);
    save();
}

// While loading_ the login item is left alone; syncLaunchAtLogin relies on that to republish the
// item's state without calling itself again.
void LivingSettings::setLaunchAtLogin(bool value) {
    launchAtLogin_ = value;
    published(Property::launchAtLogin);
    if (!loading_) syncLaunchAtLogin();
}

void LivingSettings::setLaunchAtLoginError(std::optional<std::string> value) {
    launchAtLoginError_ = std::move(value);
    published(Property::launchAtLoginError);
}

// Rewrites every stored setting each time, not only the changed one. A missing theme removes its
// key instead of storing empty text.
void LivingSettings::save() {
    if (loading_) return;
    if (theme_)
        defaults_.set("theme", *theme_);
    else
        defaults_.remove("theme");
    defaults_.set("sameThemeOnAllDisplays", sameThemeOnAllDisplays_);
    defaults_.set("themeByDisplay", nlohmann::json(themeByDisplay_));
    defaults_.set("motion", rawValue(motion_));
    defaults_.set("driftSpeed", rawValue(driftSpeed_));
    defaults_.set("foam", rawValue(foam_));
    defaults_.set("blinks", blinks_);
    defaults_.set("breath", breath_);
    defaults_.set("fireflies", fireflies_);
    defaults_.set("ecoCadence", ecoCadence_);
    // A std::set of text is already in ascending code-point order.
    defaults_.set("favorites", nlohmann::json(std::vector<std::string>(favorites_.begin(), favorites_.end())));
}

// For example lively motion, slow drift and visible foam give 1.4, 2.0 and 1.6; every unlisted
// case gives 1.0.
V2Tuning LivingSettings::tuning() const {
    V2Tuning tuning;
    tuning.motion = motion_ == Motion::subtle ? 0.6 : motion_ == Motion::lively ? 1.4 : 1.0;
    // A slower drift is a longer crossing: the factor runs the other way.
    tuning.drift = driftSpeed_ == Speed::slow ? 2.0 : driftSpeed_ == Speed::fast ? 0.5 : 1.0;
    tuning.foam = foam_ == Foam::subtle ? 0.6 : foam_ == Foam::visible ? 1.6 : 1.0;
    tuning.blinks = blinks_;
    tuning.breath = breath_;
    tuning.fireflies = fireflies_;
    tuning.ecoCadence = ecoCadence_;
    return tuning;
}

nlohmann::json LivingSettings::diagnostics() const {
    // A missing theme reports as "". launchAtLogin is included although it is never stored.
    return {{"theme", theme_.value_or("")},
            {"sameThemeOnAllDisplays", sameThemeOnAllDisplays_},
            {"themeByDisplay", themeByDisplay_},
            {"motion", rawValue(motion_)},
            {"driftSpeed", rawValue(driftSpeed_)},
            {"foam", rawValue(foam_)},
            {"blinks", blinks_},
            {"breath", breath_},
            {"fireflies", fireflies_},
            {"ecoCadence", ecoCadence_},
            {"launchAtLogin", launchAtLogin_}};
}

// Each identifier found in the map is replaced by its new one and all others are kept. The theme
// is set only when it is renamed; the per-display map and favourites are set only when a rename
// changed them, and setThemeByDisplay then calls onChange. Two favourites renamed to the same
// identifier collapse into one.
void LivingSettings::migrateThemeIdentifiers(const std::map<std::string, std::string>& renameMap) {
    auto renamed = [&renameMap](const std::string& id) {
        const auto found = renameMap.find(id);
        return found == renameMap.end() ? id : found->second;
    };
    if (theme_ && renameMap.count(*theme_) != 0) setTheme(renamed(*theme_));

    // For example {"left": "living_jungle_pond"} becomes {"left": "living_jungle_pond_v2"} with
    // themeRenameMap().
    std::map<std::string, std::string> byDisplay;
    for (const auto& [display, id] : themeByDisplay_) byDisplay.emplace(display, renamed(id));
    if (byDisplay != themeByDisplay_) setThemeByDisplay(std::move(byDisplay));

    std::set<std::string> favorites;
    for (const auto& id : favorites_) favorites.insert(renamed(id));
    if (favorites != favorites_) setFavorites(std::move(favorites));

    // Writes everything even when nothing was renamed.
    save();
}

// Runs only once per defaults store: the flag is set before the item is checked, so a later
// opt-out is never overridden. An item that is already enabled is left as it is.
void LivingSettings::applyLaunchAtLoginDefault() {
    if (defaults_.boolValue(kDefaultApplied).value_or(false)) return;
    defaults_.set(kDefaultApplied, true);
    if (loginItem_.status() == LoginItemStatus::enabled) return;
    setLaunchAtLogin(true);
}

// Registers when launch at login is wanted and the item is not enabled, which includes an item
// awaiting approval. It unregisters when launch at login is unwanted and the item is enabled or
// awaiting approval. Success clears any earlier error.
void LivingSettings::syncLaunchAtLogin() {
    const LoginItemStatus status = loginItem_.status();
    try {
        if (launchAtLogin_ && status != LoginItemStatus::enabled) {
            loginItem_.registerItem();
        } else if (!launchAtLogin_ &&
                   (status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval)) {
            loginItem_.unregisterItem();
        }
        setLaunchAtLoginError(std::nullopt);
    } catch (const LoginItemError& e) {
        // The switch shows the item's real state and the window the reason; no retry.
        setLaunchAtLoginError(std::string(e.what()));
        // Raising loading_ lets setLaunchAtLogin publish the item's real state without syncing
        // again, so a failure cannot loop.
        loading_ = true;
        setLaunchAtLogin(loginItem_.status() == LoginItemStatus::enabled);
        loading_ = false;
    }
}

}  // namespace zorvik
