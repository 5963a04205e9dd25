#pragma once

// Which desktop layer the process uses, chosen once at its entry like the rendering backend: a
// Wayland session (a reachable $WAYLAND_DISPLAY) uses the Wayland layer; one whose compositor has
// no layer-shell (GNOME) uses the X11 layer through Xwayland, whose desktop-typed windows such a
// compositor keeps beneath all others; an X11 session the X11 layer. ZORVIK_DESKTOP=x11|wayland
// asks for one; when it cannot be had, the automatic choice stands and the log says why. Where
// no layer works the application still runs (tray, windows, links) and draws nothing on the
// desktop.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::desktop {

enum class DesktopKind { x11, wayland, none };

struct DesktopChoice {
    DesktopKind kind = DesktopKind::none;
    // Whether the toolkit talks Wayland (the session is one) or X11.
    bool toolkitOnWayland = false;
    // The lines for the log, in order: what was asked and not had, which layer is in use and why.
    std::vector<std::string> log;
    // For the user when kind is none: why the desktop stays as it is.
    std::string unavailable;
};

// What the session offers, as the entry finds out.
struct SessionProbe {
    std::optional<std::string> requested;  // ZORVIK_DESKTOP
    bool waylandSession = false;           // $WAYLAND_DISPLAY is set
    // Opening the Wayland layer: none when it opens, else why not and whether a compositor answered.
    std::function<std::optional<std::pair<std::string, bool>>()> waylandProblem;
    // Opening an X display: none when one opens, else why not.
    std::function<std::optional<std::string>()> x11Problem;
};

DesktopChoice chooseDesktop(const SessionProbe& probe);

}  // namespace zorvik::desktop
