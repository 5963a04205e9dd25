#pragma once

// What a Wayland compositor tells of one output (wl_output and, where offered, xdg_output), and
// the screen the application sees in it. Pure values and functions; nothing here talks to the
// compositor.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/desktop/screen.h"

namespace zorvik::desktop::wayland {

struct OutputInfo {
    std::string name;         // the connector, e.g. "DP-1" (wl_output 4, or xdg_output)
    std::string description;  // e.g. "Dell Inc. DELL U2720Q 7X3B (DP-1)"
    std::string make, model;  // wl_output.geometry's; "Unknown" or empty when the compositor does not know
    int transform = 0;        // wl_output.transform: odd values turn the output by 90 or 270 degrees
    int modeWidth = 0, modeHeight = 0;  // the current mode, in pixels before the transform
    int refreshMilliHertz = 0;
    int scale = 1;            // the integer buffer scale
    // The compositor's layout (xdg_output), in logical units; none without xdg_output.
    std::optional<Rect> logical;
    // The fractional scale the compositor prefers for our surface on it (120ths), once told.
    std::optional<int> preferredScale120;
    int geometryX = 0, geometryY = 0;  // wl_output.geometry's position, used without xdg_output
    bool done = false;                 // its first complete description has arrived
};

// The serial number in a description of the wlroots and KDE form "<make> <model> <serial> (<name>)";
// none when the description does not have that form.
std::optional<std::string> serialFromDescription(const OutputInfo& output);

// Stable across restarts and replugging: a key made from make, model and serial like X11's from
// the EDID, when the compositor tells all three; else the connector name.
std::string displayKeyOf(const OutputInfo& output);

// Pixels per logical unit as the compositor tells them: the fractional scale when it told it, else
// the mode's width over the logical width (to the nearest 120th, the unit of fractional scales),
// else the integer scale.
double announcedScaleOf(const OutputInfo& output);
// The same as Zorvik takes it (render_bound.h: a nonsense scale is brought within reason).
double backingScaleOf(const OutputInfo& output);
// Whether xdg_output told a logical size that is one (neither side zero or negative).
bool hasLogicalSize(const OutputInfo& output);

// The output as a screen; none until it is done and has a mode of positive size. Its frame is
// the logical layout where told, else the mode over the scale.
std::optional<Screen> screenOf(const OutputInfo& output);

}  // namespace zorvik::desktop::wayland
