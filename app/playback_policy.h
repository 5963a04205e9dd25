#pragma once

// The playback policy's pure decisions, kept apart from the controller that carries them out:
// the frame rate the system allows, and what one 15-second tick may measure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// 15 frames per second on battery, with the power-saver profile or when it runs serious-hot;
// else 30. Read fresh from the system status on every call.
float preferredFrameRate();
// Whether the battery provides power now.
bool isOnBattery();

// What the periodic tick knows about the desktop when it decides whether to measure.
struct TickInputs {
    struct View {
        std::string themeID;
        bool occluded = false;
        double width = 0, height = 0;  // points
        double backingScale = 1;
    };
    std::string state;
    std::vector<View> views;
    bool auxiliaryWindowVisible = false;  // the gallery, settings or welcome window is on screen
    bool diagnosticsDefault = true;       // every engine diagnostics switch holds its default
    float fps = 30;
    bool ecoCadence = false;
};

// The arguments of one resource-monitor step. `theme` is set only while exactly one theme plays
// unobstructed with the engine as shipped, so a measurement never mixes themes or costs of
// things that are not the theme.
struct TickMeasurement {
    std::optional<std::string> theme;
    std::int64_t displays = 0;
    double megapixels = 0;
    double fps = 0;
};

TickMeasurement tickMeasurement(const TickInputs& inputs);

}  // namespace zorvik
