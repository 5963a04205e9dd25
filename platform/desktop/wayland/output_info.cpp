/*
 * Turns what the compositor announced about one output into the application's Screen: the pixel
 * size after rotation, the scale, the logical and pixel frames, the refresh rate and a stable
 * display key. announcedScaleOf prefers the fractional scale, then the mode-to-logical ratio, then
 * the integer scale. screenOf compares that with backingScaleOf to tell whether the mode's own
 * pixels still match the frame.
 */
#include "platform/desktop/wayland/output_info.h"

#include <algorithm>
#include <cmath>

#include "platform/desktop/edid.h"
#include "platform/desktop/render_bound.h"

namespace zorvik::desktop::wayland {
namespace {

bool known(const std::string& text) {
    // An empty field and the literal "Unknown" both mean the compositor did not know.
    return !text.empty() && text != "Unknown";
}

// The mode's size as the output shows it: a quarter turn swaps width and height.
std::pair<int, int> pixelSize(const OutputInfo& output) {
    // Example: an odd transform turns a 3840x2160 mode into 2160x3840.
    if (output.transform % 2) return {output.modeHeight, output.modeWidth};
    return {output.modeWidth, output.modeHeight};
}

}  // namespace

// Example: make "Acme", model "M1", name "HDMI-A-1" and description "Acme M1 ABC123 (HDMI-A-1)"
// leave "ABC123". The size check needs at least one character between prefix and suffix, and a
// middle containing a space or reading "Unknown" is rejected.
std::optional<std::string> serialFromDescription(const OutputInfo& output) {
    const std::string prefix = output.make + " " + output.model + " ";
    const std::string suffix = " (" + output.name + ")";
    const std::string& text = output.description;
    if (output.name.empty() || text.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return std::nullopt;
    std::string serial = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    if (!known(serial) || serial.find(' ') != std::string::npos) return std::nullopt;
    return serial;
}

std::string displayKeyOf(const OutputInfo& output) {
    if (known(output.make) && known(output.model))
        if (const auto serial = serialFromDescription(output))
            return displayKeyOfName("wayland:" + output.make + ":" + output.model + ":" + *serial);
    // The connector name is the fallback whenever make, model or serial is missing.
    return output.name;
}

double backingScaleOf(const OutputInfo& output) {
    return saneBackingScale(announcedScaleOf(output));
}

double announcedScaleOf(const OutputInfo& output) {
    // Example: 180 gives 1.5.
    if (output.preferredScale120 && *output.preferredScale120 > 0) return *output.preferredScale120 / 120.0;
    const int pixelWidth = pixelSize(output).first;
    if (hasLogicalSize(output) && pixelWidth > 0)
        return std::max(1.0, std::round(pixelWidth / output.logical->width * 120.0)) / 120.0;
    return std::max(output.scale, 1);
}

bool hasLogicalSize(const OutputInfo& output) {
    return output.logical && output.logical->width > 0 && output.logical->height > 0;
}

std::optional<Screen> screenOf(const OutputInfo& output) {
    const auto [width, height] = pixelSize(output);
    // Nothing until the output's description is complete and its rotated mode has positive sides.
    if (!output.done || width <= 0 || height <= 0) return std::nullopt;
    Screen screen;
    screen.monitorName = output.name;
    screen.backingScaleFactor = backingScaleOf(output);
    const double scale = screen.backingScaleFactor;
    // Without xdg_output the frame is the wl_output position and the mode over the scale:
    // 3840x2160 at 2 gives 1920x1080.
    if (hasLogicalSize(output))
        screen.frame = *output.logical;
    else
        screen.frame = {double(output.geometryX), double(output.geometryY), width / scale, height / scale};
    // The mode's pixels, unless the scale announced was nonsense: then the pixels are what the
    // scale taken makes of the frame.
    const bool sane = scale == announcedScaleOf(output);
    // When backingScaleOf changed the announced scale, the mode no longer equals frame times
    // scale, so the pixel size is recomputed from the frame, at least 1.
    screen.pixelFrame = {std::round(screen.frame.x * scale), std::round(screen.frame.y * scale),
                         sane ? double(width) : std::max(1.0, std::round(screen.frame.width * scale)),
                         sane ? double(height) : std::max(1.0, std::round(screen.frame.height * scale))};
    // Without a refresh rate from the compositor, the rate is 60.
    screen.refreshRate = output.refreshMilliHertz > 0 ? output.refreshMilliHertz / 1000.0 : 60;
    screen.displayKey = displayKeyOf(output);
    screen.localizedName = known(output.model) ? output.model : output.name;
    return screen;
}

}  // namespace zorvik::desktop::wayland
