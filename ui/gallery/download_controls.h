#pragma once

// The block of buttons and progress under a theme, as a value: which of the five situations the
// theme is in, the texts and the buttons to show in their order, each with its action and whether
// it can be pressed. The card grid asks for the compact form, the inspector for the full one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/theme_distribution.h"

namespace zorvik {

enum class ControlAction { apply, install, cancel, updateApp, remove };

struct ControlButton {
    std::string title;
    ControlAction action = ControlAction::apply;
    bool enabled = true;
    bool primary = false;  // the large full-width button

    bool operator==(const ControlButton&) const = default;
};

struct DownloadControls {
    enum class Kind { updateApp, downloading, queued, installing, failed, ready, download };
    Kind kind = Kind::download;
    std::optional<double> progress;  // downloading: the bar's value, 0 to 1
    // The line's text: the percentage, "Waiting…", "Installing…", the failure text or the
    // archive's size; empty when there is none.
    std::string text;
    std::vector<ControlButton> buttons;  // in the order shown

    bool operator==(const DownloadControls&) const = default;
};

// Everything the choice depends on, read from the distribution service and the model.
struct ControlInputs {
    bool requiresNewerApp = false;  // the catalog entry asks for a newer application
    std::optional<ThemeDistribution::State> state;
    bool hasPackage = false;        // installed or built in
    bool installed = false;         // downloaded into the library (only these can be removed)
    bool updateAvailable = false;
    std::int64_t archiveBytes = 0;  // 0 without a catalog entry
    bool applied = false;           // the theme is what the inspector's scope shows
    bool playing = false;           // it plays on some display
    bool selected = false;          // it is the controller's selected theme

    // The service's side of the inputs; the model's three flags stay false.
    static ControlInputs of(const ThemeDistribution& distribution, const std::string& id);
};

// The first rule that applies: application too old, a running or failed download, ready, or
// download (also for an update).
DownloadControls downloadControls(const ControlInputs& inputs, bool compact);

const char* actionName(ControlAction action);  // "apply", "install", ...
std::optional<ControlAction> controlAction(std::string_view name);

}  // namespace zorvik
