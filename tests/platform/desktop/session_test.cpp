// Which desktop layer a session gets: Wayland with layer-shell, X11 (also through Xwayland where
// the compositor has no layer-shell), or none, with what the log and the user are told.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/desktop/session.h"

namespace zorvik::desktop {
namespace {

using WaylandAnswer = std::optional<std::pair<std::string, bool>>;
// For the Wayland probe, an empty answer means layer-shell is offered; otherwise it is the
// problem's text and a flag, which is true for a missing layer-shell and false when no compositor
// answers.
const WaylandAnswer kLayerShell = std::nullopt;
const WaylandAnswer kNoLayerShell = std::pair<std::string, bool>{"the compositor offers no layer-shell", true};
const WaylandAnswer kNoCompositor =
    std::pair<std::string, bool>{"no Wayland compositor answers at WAYLAND_DISPLAY=wayland-0", false};
// For the X11 probe, no text means an X display is reachable; otherwise the text names what is
// missing.
const std::optional<std::string> kX11 = std::nullopt;
const std::optional<std::string> kNoX11 = std::string("$DISPLAY is not set");

// One session setup and the choice expected for it; requested is the value of ZORVIK_DESKTOP,
// which the expected log lines echo.
struct Case {
    const char* name;
    std::optional<std::string> requested;
    bool waylandSession;
    WaylandAnswer wayland;
    std::optional<std::string> x11;
    DesktopKind kind;
    bool toolkitOnWayland;
    const char* logged;  // a line of the log says this (and perhaps more)
    bool toldUser;       // the user hears why nothing is drawn
};

// Covers the session alone, each working combination of Wayland and X11, and a ZORVIK_DESKTOP
// request that is honoured, cannot be met or is unknown; a request that fails falls back to
// choosing by the session.
TEST(DesktopSession, ChoosesTheLayerTheSessionCanShow) {
    const Case cases[] = {
        {"X11 session", std::nullopt, false, kNoCompositor, kX11, DesktopKind::x11, false, "desktop layer: X11", false},
        {"Wayland with layer-shell", std::nullopt, true, kLayerShell, kX11, DesktopKind::wayland, true,
         "desktop layer: Wayland (layer-shell)", false},
        {"Wayland with layer-shell, no Xwayland", std::nullopt, true, kLayerShell, kNoX11, DesktopKind::wayland, true,
         "desktop layer: Wayland (layer-shell)", false},
        {"GNOME: no layer-shell, Xwayland", std::nullopt, true, kNoLayerShell, kX11, DesktopKind::x11, false,
         "desktop layer: X11 through Xwayland (the Wayland compositor offers no layer-shell)", false},
        {"no layer-shell, no Xwayland", std::nullopt, true, kNoLayerShell, kNoX11, DesktopKind::none, true,
         "no desktop layer: the Wayland compositor offers no layer-shell and no X display is reachable", true},
        {"a stale WAYLAND_DISPLAY in an X11 session", std::nullopt, true, kNoCompositor, kX11, DesktopKind::x11, false,
         "desktop layer: X11 (no Wayland compositor answers at WAYLAND_DISPLAY=wayland-0)", false},
        {"no display at all", std::nullopt, false, kNoCompositor, kNoX11, DesktopKind::none, false,
         "no desktop layer: $DISPLAY is not set", true},
        {"X11 asked for on Wayland", std::string("x11"), true, kLayerShell, kX11, DesktopKind::x11, false,
         "desktop layer: X11 (ZORVIK_DESKTOP=x11)", false},
        {"X11 asked for without an X display", std::string("x11"), true, kLayerShell, kNoX11, DesktopKind::wayland,
         true, "ZORVIK_DESKTOP=x11, but $DISPLAY is not set: choosing by the session", false},
        {"Wayland asked for without layer-shell", std::string("wayland"), true, kNoLayerShell, kX11, DesktopKind::x11,
         false, "ZORVIK_DESKTOP=wayland, but the compositor offers no layer-shell: choosing by the session", false},
        {"Wayland asked for in an X11 session", std::string("wayland"), false, kNoCompositor, kX11, DesktopKind::x11,
         false, "ZORVIK_DESKTOP=wayland, but $WAYLAND_DISPLAY is unset: choosing by the session", false},
        {"an unknown request", std::string("mir"), true, kLayerShell, kX11, DesktopKind::wayland, true,
         "ZORVIK_DESKTOP=mir is neither x11 nor wayland: choosing by the session", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts the calls to waylandProblem, since each one stands for opening a Wayland
        // connection.
        int waylandOpened = 0;
        SessionProbe probe;
        probe.requested = c.requested;
        probe.waylandSession = c.waylandSession;
        // The probe lambdas capture the case by reference; they are only used within this
        // iteration, while c is alive.
        probe.waylandProblem = [&] {
            ++waylandOpened;
            return c.wayland;
        };
        probe.x11Problem = [&] { return c.x11; };
        const DesktopChoice choice = chooseDesktop(probe);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.toolkitOnWayland, c.toolkitOnWayland);
        // Only a substring of one log line is required, so extra detail or extra lines do not fail
        // a case; on failure the last log line is printed.
        EXPECT_TRUE(std::any_of(choice.log.begin(), choice.log.end(),
                                [&](const std::string& line) { return line.find(c.logged) != std::string::npos; }))
            << (choice.log.empty() ? "" : choice.log.back());
        // The user is told something exactly when unavailable has text; it should have text only
        // when kind is none.
        EXPECT_EQ(!choice.unavailable.empty(), c.toldUser) << choice.unavailable;
        // Opening the Wayland layer is asked once at most (it opens a connection), and never
        // outside a Wayland session.
        EXPECT_LE(waylandOpened, c.waylandSession ? 1 : 0);
    }
}

// Without any layer the user is told what each display setting lacks: a Wayland socket no
// compositor answers at is named beside the missing X display, not left out.
TEST(DesktopSession, WithoutAnyDisplayTheUserHearsWhatEachSettingLacks) {
    // Here both probes always report a problem, so every case must end with no layer.
    struct Case {
        const char* name;
        bool waylandSession;
        const char* unavailable;
    };
    const Case cases[] = {
        {"no Wayland session", false, "$DISPLAY is not set"},
        {"a Wayland socket no compositor answers at", true,
         "no Wayland compositor answers at WAYLAND_DISPLAY=wayland-0, and $DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionProbe probe;
        probe.waylandSession = c.waylandSession;
        // In the case without a Wayland session, this answer must not appear in the message: only
        // the missing X display is named.
        probe.waylandProblem = [] { return kNoCompositor; };
        probe.x11Problem = [] { return kNoX11; };
        const DesktopChoice choice = chooseDesktop(probe);
        EXPECT_EQ(choice.kind, DesktopKind::none);
        EXPECT_EQ(choice.unavailable, c.unavailable);
        // The log holds exactly one line, the user's message with a prefix, so the two cannot
        // drift apart.
        EXPECT_EQ(choice.log, std::vector<std::string>{std::string("no desktop layer: ") + c.unavailable});
    }
}

}  // namespace
}  // namespace zorvik::desktop
