/*
 * Pins the rules by which downloadControls picks a theme's control kind, text and buttons from a
 * ControlInputs, and checks that action names round-trip. Each ControlsCase names only what a case
 * varies. The loop fills in the remaining inputs, including a fixed archive size, calls
 * downloadControls in full or compact form, and compares kind, buttons, progress and text. The
 * cases are grouped in rule order, and a case that matches an earlier rule shows that rule
 * winning.
 */
#include <gtest/gtest.h>

#include "ui/gallery/download_controls.h"
#include "ui/gallery/gallery_text.h"

namespace zorvik::test {
namespace {

using Kind = DownloadControls::Kind;
using State = ThemeDistribution::State;
using A = ControlAction;

// Whether the theme has no package, a built-in one or an installed download. The loop turns this
// into hasPackage and installed.
enum class Package { none, builtIn, installed };

// One expected outcome. The trailing flags default to false, so most cases list only the state,
// package, form and result. text is ignored for the downloading and download kinds, because the
// loop derives it.
struct ControlsCase {
    const char* name;
    std::optional<State> state;
    Package package;
    bool compact;
    Kind kind;
    std::string text;
    std::vector<ControlButton> buttons;
    bool update = false;
    bool applied = false, playing = false, selected = false;
    bool tooOld = false;
};

// Buttons are built from title, action, enabled and a final flag that only primary sets to true.
ControlButton plain(const char* title, A action, bool enabled = true) { return {title, action, enabled, false}; }
ControlButton primary(const char* title, A action, bool enabled = true) { return {title, action, enabled, true}; }

TEST(DownloadControlsRules, FirstRuleThatAppliesChoosesTheControls) {
    // The cases show the rules in order. A too-old app shows only Update Zorvik, even while
    // downloading. An active or failed state comes next, and failed adds Set as Wallpaper only
    // when a package exists in the full form. A package with no state is ready: the compact form
    // has no buttons, built-in never offers Remove, and Remove is disabled while the theme is
    // applied, playing or selected. Otherwise the theme can be downloaded, or updated when an
    // update is available.
    const std::vector<ControlsCase> cases = {
        // Rule 1 wins over everything, compact too.
        {"too old, downloading", State::downloading(0.5), Package::installed, false, Kind::updateApp, "",
         {plain("Update Zorvik", A::updateApp)}, false, false, false, false, true},
        {"too old, compact", std::nullopt, Package::none, true, Kind::updateApp, "",
         {plain("Update Zorvik", A::updateApp)}, false, false, false, false, true},
        // Rule 2.
        {"downloading", State::downloading(0.42), Package::none, false, Kind::downloading, "42%",
         {plain("Cancel", A::cancel)}},
        {"downloading, compact", State::downloading(0.42), Package::none, true, Kind::downloading, "42%",
         {plain("Cancel", A::cancel)}},
        {"queued", State::queued(), Package::installed, true, Kind::queued, "Waiting…", {plain("Cancel", A::cancel)}},
        {"installing", State::installing(), Package::none, false, Kind::installing, "Installing…", {}},
        {"failed without package", State::failed("The server is unavailable. Please try again."), Package::none, false,
         Kind::failed, "The server is unavailable. Please try again.", {plain("Retry", A::install)}},
        {"failed with package", State::failed("x"), Package::builtIn, false, Kind::failed, "x",
         {plain("Retry", A::install), primary("Set as Wallpaper", A::apply)}},
        {"failed with package, compact", State::failed("x"), Package::installed, true, Kind::failed, "x",
         {plain("Retry", A::install)}},
        // Rule 3.
        {"ready compact shows nothing", std::nullopt, Package::installed, true, Kind::ready, "", {}},
        {"built-in ready", std::nullopt, Package::builtIn, false, Kind::ready, "",
         {primary("Set as Wallpaper", A::apply)}},
        {"built-in applied: never Remove", std::nullopt, Package::builtIn, false, Kind::ready, "",
         {primary("Current Wallpaper", A::apply, false)}, false, true, true, true},
        {"installed ready", std::nullopt, Package::installed, false, Kind::ready, "",
         {primary("Set as Wallpaper", A::apply), plain("Remove Download", A::remove)}},
        {"installed playing", std::nullopt, Package::installed, false, Kind::ready, "",
         {primary("Set as Wallpaper", A::apply), plain("Remove Download", A::remove, false)}, false, false, true},
        {"installed selected", std::nullopt, Package::installed, false, Kind::ready, "",
         {primary("Set as Wallpaper", A::apply), plain("Remove Download", A::remove, false)}, false, false, false,
         true},
        {"installed applied", std::nullopt, Package::installed, false, Kind::ready, "",
         {primary("Current Wallpaper", A::apply, false), plain("Remove Download", A::remove, false)}, false, true,
         true, true},
        // Rule 4.
        {"not downloaded", std::nullopt, Package::none, false, Kind::download, "48.0 MB",
         {plain("Download", A::install), primary("Download & Apply", A::apply)}},
        {"not downloaded, compact", std::nullopt, Package::none, true, Kind::download, "48.0 MB",
         {plain("Download", A::install)}},
        {"update available", std::nullopt, Package::installed, false, Kind::download, "48.0 MB",
         {plain("Update Wallpaper", A::install), primary("Set as Wallpaper", A::apply)}, true},
        {"update available, compact", std::nullopt, Package::builtIn, true, Kind::download, "48.0 MB",
         {plain("Update Wallpaper", A::install)}, true},
    };
    for (const ControlsCase& c : cases) {
        ControlInputs inputs;
        inputs.requiresNewerApp = c.tooOld;
        inputs.state = c.state;
        // A built-in package has a package but is not installed, and an installed one sets both
        // flags.
        inputs.hasPackage = c.package != Package::none;
        inputs.installed = c.package == Package::installed;
        inputs.updateAvailable = c.update;
        // 48,000,000 bytes, which the table shows as 48.0 MB, although the compared text comes
        // from formatByteCount.
        inputs.archiveBytes = 48'000'000;
        inputs.applied = c.applied;
        inputs.playing = c.playing;
        inputs.selected = c.selected;
        const DownloadControls got = downloadControls(inputs, c.compact);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        EXPECT_EQ(got.buttons, c.buttons) << c.name;
        // Only downloading carries progress, equal to the state's fraction, for example 0.42 in
        // the 42% cases. Every other kind has none.
        if (c.kind == Kind::downloading) {
            EXPECT_EQ(got.progress, c.state->fraction) << c.name;
        } else {
            EXPECT_FALSE(got.progress) << c.name;
        }
        // Numbers follow the system's locale, whose forms the format tests pin down.
        std::string text = c.text;
        // The table's 42% and 48.0 MB are readable labels only, and the compared text is
        // recomputed from the same inputs.
        if (c.kind == Kind::downloading) text = formatProgress(c.state->fraction).toStdString();
        if (c.kind == Kind::download) text = formatByteCount(inputs.archiveBytes).toStdString();
        EXPECT_EQ(got.text, text) << c.name;
    }
}

TEST(DownloadControlsRules, ActionNamesRoundTrip) {
    // Each of the five actions survives actionName followed by controlAction.
    for (const A action : {A::apply, A::install, A::cancel, A::updateApp, A::remove})
        EXPECT_EQ(controlAction(actionName(action)), action);
    // An unknown name gives no action.
    EXPECT_FALSE(controlAction("format"));
}

}  // namespace
}  // namespace zorvik::test
