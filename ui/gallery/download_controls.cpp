/*
 * Turns one theme's distribution facts into its control block. ControlInputs::of gathers the
 * service's side, and the caller fills in the model's flags. downloadControls then tries fixed
 * rules in order: newer app needed, a live state, ready, download. It returns at the first that
 * matches. actionName and controlAction convert actions to and from the names that views pass
 * back.
 */
#include "ui/gallery/download_controls.h"

#include "ui/gallery/gallery_text.h"

namespace zorvik {

namespace {

ControlButton button(const char* title, ControlAction action, bool enabled = true, bool primary = false) {
    return {title, action, enabled, primary};
}

}  // namespace

ControlInputs ControlInputs::of(const ThemeDistribution& distribution, const std::string& id) {
    ControlInputs inputs;
    const CatalogTheme* entry = distribution.findCatalogTheme(id);
    // A theme with no catalog entry never asks for a newer app and reports 0 archive bytes.
    inputs.requiresNewerApp = entry && entry->requiresNewerApp(distribution.appShortVersion());
    if (const auto state = distribution.states().find(id); state != distribution.states().end())
        inputs.state = state->second;
    inputs.hasPackage = distribution.packageURL(id).has_value();
    inputs.installed = distribution.installed().contains(id);
    inputs.updateAvailable = distribution.updateAvailable(id);
    inputs.archiveBytes = entry ? entry->archive.bytes : 0;
    return inputs;
}

DownloadControls downloadControls(const ControlInputs& in, bool compact) {
    using Kind = DownloadControls::Kind;
    using State = ThemeDistribution::State;
    DownloadControls controls;

    // This wins over everything, even a running download, and offers a single button.
    if (in.requiresNewerApp) {
        controls.kind = Kind::updateApp;
        controls.buttons = {button("Update Zorvik", ControlAction::updateApp)};
        return controls;
    }

    // Any state decides the controls whatever hasPackage says; installing shows text but no
    // button.
    if (in.state) {
        switch (in.state->kind) {
            case State::Kind::downloading:
                controls.kind = Kind::downloading;
                // progress is set only here, so every other kind leaves it empty.
                controls.progress = in.state->fraction;
                controls.text = formatProgress(in.state->fraction).toStdString();
                controls.buttons = {button("Cancel", ControlAction::cancel)};
                break;
            case State::Kind::queued:
                controls.kind = Kind::queued;
                controls.text = "Waiting…";
                controls.buttons = {button("Cancel", ControlAction::cancel)};
                break;
            case State::Kind::installing:
                // An install can no longer be cancelled.
                controls.kind = Kind::installing;
                controls.text = "Installing…";
                break;
            case State::Kind::failed:
                controls.kind = Kind::failed;
                controls.text = in.state->message;
                controls.buttons = {button("Retry", ControlAction::install)};
                // The compact form offers only Retry; the full one adds applying when a package is
                // already on hand.
                if (!compact && in.hasPackage)
                    controls.buttons.push_back(button("Set as Wallpaper", ControlAction::apply, true, true));
                break;
        }
        return controls;
    }

    // A theme with an update available skips this branch and reaches the download kind below.
    if (in.hasPackage && !in.updateAvailable) {
        controls.kind = Kind::ready;
        // A compact ready theme shows nothing: no text and no buttons.
        if (compact) return controls;
        // The applied theme keeps its button but disabled; Remove Download is disabled while the
        // theme plays or is selected.
        controls.buttons = {button(in.applied ? "Current Wallpaper" : "Set as Wallpaper", ControlAction::apply,
                                   !in.applied, true)};
        // Built-in packages cannot be removed, only downloaded ones.
        if (in.installed)
            controls.buttons.push_back(button("Remove Download", ControlAction::remove, !in.playing && !in.selected));
        return controls;
    }

    // Reached with no package, or with a package that has an update; the text shows archiveBytes,
    // which is 0 without a catalog entry.
    controls.kind = Kind::download;
    controls.text = formatByteCount(in.archiveBytes).toStdString();
    controls.buttons = {button(in.updateAvailable ? "Update Wallpaper" : "Download", ControlAction::install)};
    // In the update case the package exists, so the primary button applies it as it is; without
    // one it downloads and then applies.
    if (!compact)
        controls.buttons.push_back(
            button(in.hasPackage ? "Set as Wallpaper" : "Download & Apply", ControlAction::apply, true, true));
    return controls;
}

const char* actionName(ControlAction action) {
    switch (action) {
        case ControlAction::apply: return "apply";
        case ControlAction::install: return "install";
        case ControlAction::cancel: return "cancel";
        case ControlAction::updateApp: return "updateApp";
        case ControlAction::remove: return "remove";
    }
    // Not reached for the five listed actions; any other value maps to "apply".
    return "apply";
}

// A linear search over the five actions, comparing with actionName, so every name round-trips; an
// unknown name gives nullopt.
std::optional<ControlAction> controlAction(std::string_view name) {
    for (const ControlAction action : {ControlAction::apply, ControlAction::install, ControlAction::cancel,
                                       ControlAction::updateApp, ControlAction::remove})
        if (name == actionName(action)) return action;
    return std::nullopt;
}

}  // namespace zorvik
