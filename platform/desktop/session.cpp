/*
 * Chooses which desktop layer the process uses from a SessionProbe. An explicit ZORVIK_DESKTOP
 * request wins when its layer opens; otherwise, or with no request, the automatic choice goes by
 * the session. Answers wraps the probe so that each of its two questions (does the Wayland layer
 * open, does an X display open) is asked at most once and then reused, whichever branch asks
 * first. The DesktopChoice gathers its log lines in order, so the line for a request that could
 * not be had comes before the line naming the layer finally chosen.
 */
#include "platform/desktop/session.h"

namespace zorvik::desktop {

namespace {

// Asks each question once, when it is first needed: asking opens connections.
struct Answers {
    const SessionProbe& probe;
    // The outer optional says whether the question has been asked yet; the inner one is the
    // answer, empty when the layer opens.
    std::optional<std::optional<std::pair<std::string, bool>>> wayland;
    std::optional<std::optional<std::string>> x11;

    // Without $WAYLAND_DISPLAY, or without a probe function, the answer is a problem whose flag is
    // false, meaning no compositor answered; automatic then logs it as a plain reason.
    const std::optional<std::pair<std::string, bool>>& waylandProblem() {
        if (!wayland) {
            if (!probe.waylandSession)
                wayland = std::pair<std::string, bool>{"$WAYLAND_DISPLAY is unset", false};
            else
                wayland = probe.waylandProblem ? probe.waylandProblem()
                                               : std::pair<std::string, bool>{"no Wayland layer", false};
        }
        return *wayland;
    }
    const std::optional<std::string>& x11Problem() {
        // A missing probe function counts as a problem, so X11 is never chosen when the probe
        // cannot try it.
        if (!x11) x11 = probe.x11Problem ? probe.x11Problem() : std::optional<std::string>("no X11 layer");
        return *x11;
    }
};

// Starts from `choice`, which may already hold the log line of a request that could not be had,
// and appends to it.
DesktopChoice automatic(Answers& answers, DesktopChoice choice) {
    if (answers.probe.waylandSession) {
        const auto& wayland = answers.waylandProblem();
        if (!wayland) {
            choice.kind = DesktopKind::wayland;
            choice.toolkitOnWayland = true;
            choice.log.push_back("desktop layer: Wayland (layer-shell)");
            return choice;
        }
        // Wayland failed, so X11 is tried next; with wayland->second set, that is Xwayland under a
        // compositor without layer-shell.
        if (!answers.x11Problem()) {
            choice.kind = DesktopKind::x11;
            choice.log.push_back(wayland->second
                                     ? "desktop layer: X11 through Xwayland (the Wayland compositor offers no "
                                       "layer-shell)"
                                     : "desktop layer: X11 (" + wayland->first + ")");
            return choice;
        }
        // The compositor answered but has no layer-shell, and X11 failed too. The kind stays none,
        // but the toolkit still runs on Wayland.
        if (wayland->second) {
            // The toolkit's windows, the tray and links still work on the compositor itself.
            choice.toolkitOnWayland = true;
            choice.log.push_back("no desktop layer: the Wayland compositor offers no layer-shell and no X display is "
                                 "reachable (" + *answers.x11Problem() + ")");
            choice.unavailable =
                "This desktop gives Zorvik no way to draw behind its windows: its compositor has no layer-shell and "
                "no Xwayland runs. The gallery, the settings and links work; the desktop stays as it is.";
            return choice;
        }
        // No compositor answers there (a stale variable) and no X server: both are what the user
        // can act on.
        choice.unavailable = wayland->first + ", and " + *answers.x11Problem();
        choice.log.push_back("no desktop layer: " + choice.unavailable);
        return choice;
    }
    // Outside a Wayland session, X11 is the only layer tried.
    if (const auto& x11 = answers.x11Problem()) {
        choice.log.push_back("no desktop layer: " + *x11);
        choice.unavailable = *x11;
        return choice;
    }
    choice.kind = DesktopKind::x11;
    choice.log.push_back("desktop layer: X11");
    return choice;
}

}  // namespace

DesktopChoice chooseDesktop(const SessionProbe& probe) {
    Answers answers{probe, {}, {}};
    DesktopChoice choice;
    // An absent request reads as empty, which goes straight to the automatic choice without adding
    // a log line.
    const std::string requested = probe.requested.value_or("");
    if (requested == "x11") {
        if (!answers.x11Problem()) {
            choice.kind = DesktopKind::x11;
            choice.log.push_back("desktop layer: X11 (ZORVIK_DESKTOP=x11)");
            return choice;
        }
        // This reads the answer cached just above, so no second X connection is opened for the log
        // text.
        choice.log.push_back("ZORVIK_DESKTOP=x11, but " + *answers.x11Problem() + ": choosing by the session");
    } else if (requested == "wayland") {
        if (!answers.waylandProblem()) {
            choice.kind = DesktopKind::wayland;
            choice.toolkitOnWayland = true;
            choice.log.push_back("desktop layer: Wayland (layer-shell) (ZORVIK_DESKTOP=wayland)");
            return choice;
        }
        choice.log.push_back("ZORVIK_DESKTOP=wayland, but " + answers.waylandProblem()->first +
                             ": choosing by the session");
    } else if (!requested.empty()) {
        choice.log.push_back("ZORVIK_DESKTOP=" + requested + " is neither x11 nor wayland: choosing by the session");
    }
    // The same Answers go along, so a layer already tried for the request is not probed again.
    return automatic(answers, std::move(choice));
}

}  // namespace zorvik::desktop
