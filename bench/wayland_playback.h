#pragma once

// The living desktop on Wayland for bench-desktop-playback: the same theme through the real
// controller and the Wayland desktop layer (a layer-shell background surface) on sway, headless,
// one 1920x1080 output, pixman renderer, measured as the CPU time of this process plus sway's
// over the same seconds as the X11 figure (ours + Xvfb), measured again before each Wayland round,
// with every zone's reached rate. Where
// the two differ is printed too: ours and the compositor's each beside the X11 figure's, and per
// present what reached the compositor (the rectangles repainted, the region of boxes they make,
// the boxes the surface damaged) and what the double-buffered surface copied from its other
// buffer, against the rectangles put to the X server.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/theme_source.h"
#include "app/window_compositor.h"
#include "app/wallpaper_controller.h"
#include "bench/playback_goals.h"
#include "bench/process_counters.h"
#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/v2_layer_tree.h"
#include "platform/desktop/wayland/surface_damage.h"
#include "platform/desktop/wayland/wayland_desktop_layer.h"
#include "platform/layers/cpu/window_host.h"
#include "platform/gpu/render_backend.h"
#include "tests/app/private_settings.h"
#include "tests/helpers/sway_session.h"

namespace zorvik::bench {

// The X11 figure the Wayland one stands beside: CPU seconds over the measurement, and what the
// presents sent to the X server.
struct X11PlayingCost {
    double own = 0, server = 0;
    double presentsPerSecond = 0;
    double rectanglesPerPresent = 0, pixelsPerPresent = 0;
    double total() const { return own + server; }
};

struct WaylandPlayingCost {
    bool played = false;
    double own = 0, compositor = 0;  // CPU seconds per `seconds` of playback
    double seconds = 0;
    double presentsPerSecond = 0;
    double total() const { return own + compositor; }
};

namespace detail {

// One playback on a sway of its own: its cost, what its presents repainted and copied, and the
// frames each zone showed; `failure` says why there is none.
struct SwayPlayback {
    std::string failure;
    double own = 0, compositor = 0, seconds = 0;
    std::uint64_t presents = 0;
    std::vector<std::vector<PixelRect>> repaints;  // each present's rectangles
    PixelRect bounds;
    long long copied = 0;  // pixels copied from the other buffer
    std::vector<std::string> zoneIDs;
    std::vector<double> zoneFPS;
    std::vector<std::int64_t> zoneFrames;  // shown over the measurement
};

inline SwayPlayback playOnSway(const std::string& theme, double seconds) {
    SwayPlayback playback;
    test::SwaySession sway(1, {"output HEADLESS-1 mode 1920x1080"});
    if (!sway.available()) {
        playback.failure = "not measured (" + sway.skipReason() + ")";
        return playback;
    }
    std::shared_ptr<desktop::WaylandDesktopLayer> layer;
    try {
        layer = desktop::WaylandDesktopLayer::open(sway.socketPath());
    } catch (const std::exception& error) {
        playback.failure = std::string("not measured (") + error.what() + ")";
        return playback;
    }
    auto serve = [&](double duration) {
        const double end = hostTime() + duration;
        MainQueue::shared().runUntil(
            [&] {
                layer->processEvents();
                return hostTime() >= end;
            },
            duration + 1);
    };
    test::PrivateSettings settings;
    auto living = settings.load();
    if (theme != kDefaultTheme) living->setTheme(theme);
    auto controller = WallpaperController::make(
        std::make_shared<BundledThemeSource>(), nullptr,
        DesktopEnvironment::of(layer, Backend::make(gpu::processRenderBackend())), std::move(living));
    controller->setUp();
    MainQueue::shared().runUntil(
        [&] {
            layer->processEvents();
            return controller->state() == "playing" || controller->state() == "failed";
        },
        60);
    if (controller->state() != "playing" || controller->windows().size() != 1) {
        playback.failure = theme + " did not play on sway (" + controller->statusText() + ", " +
                           std::to_string(controller->windows().size()) + " surfaces)";
        controller->stop();
        return playback;
    }
    serve(1.0);  // warm-up: first frames, caches
    // A profiler can attach to both sides of the playing theme before it is measured.
    if (const char* hold = std::getenv("ZORVIK_BENCH_HOLD_SECONDS")) {
        std::fprintf(stderr, "wayland: playing for %s s before measuring (pid %d, sway %d)\n", hold, int(getpid()),
                     int(sway.pid()));
        serve(std::atof(hold));
    }
    WindowCompositor& compositor = controller->windows()[0]->compositor();
    auto* host = dynamic_cast<const CpuWindowHost*>(&compositor.host());
    playback.bounds = {0, 0, compositor.host().width(), compositor.host().height()};
    // What each present repainted, kept as it comes (the X11 figure records its presents alike)
    // and looked at once the measurement is over.
    playback.repaints.reserve(static_cast<std::size_t>(seconds * 120));
    compositor.onPresent = [&playback](const std::vector<gpu::Region>& rects) {
        std::vector<PixelRect>& repainted = playback.repaints.emplace_back();
        for (const auto& r : rects) repainted.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
    };
    const std::uint64_t presents0 = compositor.presents();
    const long long copied0 = host ? host->pixelsCopied() : 0;
    const std::vector<std::int64_t> shown0 = zonesShown(*controller);
    const double own0 = ownCPU(), sway0 = processCPU(sway.pid()), start = hostTime();
    serve(seconds);
    playback.own = ownCPU() - own0;
    playback.compositor = processCPU(sway.pid()) - sway0;
    playback.seconds = hostTime() - start;
    playback.copied = (host ? host->pixelsCopied() : 0) - copied0;
    playback.presents = compositor.presents() - presents0;
    compositor.onPresent = nullptr;
    const std::vector<std::int64_t> shown1 = zonesShown(*controller);
    std::size_t index = 0;
    for (const auto& view : controller->views())
        for (const auto& zone : view->tree()->zones()) {
            playback.zoneIDs.push_back(zone->id);
            playback.zoneFPS.push_back(zone->cadence.fps);
            playback.zoneFrames.push_back(shown1[index] - shown0[index]);
            ++index;
        }
    controller->stop();
    serve(0.2);
    return playback;
}

}  // namespace detail

// Plays `theme` on sway for `seconds` after a second's warm-up, `rounds` times, each after a
// playback on the X server (`playOnX11`, ours + Xvfb over the same seconds), so that both see
// the same machine however its load drifts; prints each round and their sums, the goal being
// within 1.1x of the X11 figure. `x11` holds what the X11 presents sent, per present. A run that
// put far fewer frames on the screen than X11 did cost less for that alone: it is said to be no
// comparison. On the CPU backend only: the process's GL device belongs to the X server.
inline WaylandPlayingCost measureWaylandDesktop(const std::string& theme, const X11PlayingCost& x11,
                                                const std::function<X11PlayingCost()>& playOnX11, double seconds,
                                                int rounds = 2) {
    WaylandPlayingCost cost;
    if (gpu::processRenderBackend().backend != gpu::RenderBackend::cpu) {
        std::printf("wayland: measured on the CPU backend only (the GL device keeps the X server)\n");
        return cost;
    }
    X11PlayingCost onX11;  // summed over the rounds
    std::vector<detail::SwayPlayback> playbacks;
    for (int round = 1; round <= rounds; ++round) {
        const X11PlayingCost x = playOnX11();
        detail::SwayPlayback playback = detail::playOnSway(theme, seconds);
        if (!playback.failure.empty()) {
            std::printf("wayland: %s\n", playback.failure.c_str());
            return cost;
        }
        if (x.presentsPerSecond <= 0) {
            std::printf("wayland: not measured (the theme did not play on the X server again)\n");
            return cost;
        }
        std::printf("wayland round %d: %.3f CPU s (ours %.3f + sway %.3f), %.1f presents/s; X11 just before: %.3f "
                    "(ours %.3f + Xvfb %.3f), %.1f presents/s\n",
                    round, playback.own + playback.compositor, playback.own, playback.compositor,
                    double(playback.presents) / playback.seconds, x.total(), x.own, x.server, x.presentsPerSecond);
        onX11.own += x.own / rounds;
        onX11.server += x.server / rounds;
        onX11.presentsPerSecond += x.presentsPerSecond / rounds;
        cost.own += playback.own / rounds;
        cost.compositor += playback.compositor / rounds;
        cost.seconds += playback.seconds;
        playbacks.push_back(std::move(playback));
    }
    std::uint64_t presentCount = 0;
    long long copied = 0;
    for (const auto& playback : playbacks) presentCount += playback.presents, copied += playback.copied;
    cost.presentsPerSecond = double(presentCount) / cost.seconds;
    cost.played = true;
    const double x11CPU = onX11.total(), x11Presents = onX11.presentsPerSecond;

    std::printf("wayland: %.3f CPU s per %.0f s (ours %.3f + sway %.3f), %.1f presents/s; X11: %.3f (ours %.3f + "
                "Xvfb %.3f), %.1f presents/s (means of %d alternate rounds)\n",
                cost.total(), seconds, cost.own, cost.compositor, cost.presentsPerSecond, x11CPU, onX11.own,
                onX11.server, x11Presents, rounds);
    const double presents = std::max(double(presentCount), 1.0);
    std::printf("wayland - X11: ours %+.3f, compositor %+.3f CPU s per %.0f s (sway %.2f ms per present, Xvfb %.2f)\n",
                cost.own - onX11.own, cost.compositor - onX11.server, seconds,
                cost.compositor * rounds * 1000 / presents,
                onX11.server * 1000 / std::max(x11Presents * seconds, 1.0));
    // The region the repainted rectangles make, and what the surface's commits damaged of it.
    struct {
        long long rectangles = 0, regionBoxes = 0, overWlrootsLimit = 0, boxesSent = 0, pixelsSent = 0;
    } damage;
    for (const auto& playback : playbacks)
        for (const std::vector<PixelRect>& repainted : playback.repaints) {
            const auto region =
                desktop::wayland::surfaceDamage(repainted, playback.bounds, std::numeric_limits<std::size_t>::max());
            const auto sent = desktop::wayland::surfaceDamage(repainted, playback.bounds);
            damage.rectangles += static_cast<long long>(repainted.size());
            damage.regionBoxes += static_cast<long long>(region.size());
            damage.overWlrootsLimit += region.size() > 20 ? 1 : 0;
            damage.boxesSent += static_cast<long long>(sent.size());
            for (const PixelRect& r : sent) damage.pixelsSent += r.area();
        }
    std::printf("wayland per present: %.1f rectangles repainted (a region of %.1f boxes; %lld of %.0f presents over "
                "wlroots' 20, which it would repaint whole), %.1f boxes damaged, %.0f pixels damaged, %.0f pixels "
                "copied from the other buffer; X11 per present: %.1f rectangles put, %.0f pixels\n",
                double(damage.rectangles) / presents, double(damage.regionBoxes) / presents, damage.overWlrootsLimit,
                presents, double(damage.boxesSent) / presents, double(damage.pixelsSent) / presents,
                double(copied) / presents, x11.rectanglesPerPresent, x11.pixelsPerPresent);
    // Every zone's rate: frames shown (a slot kept because nothing moved counts) per designed one.
    for (std::size_t zone = 0; zone < playbacks[0].zoneIDs.size(); ++zone) {
        std::int64_t frames = 0;
        for (const auto& playback : playbacks) frames += zone < playback.zoneFrames.size() ? playback.zoneFrames[zone] : 0;
        const double reached = double(frames) / cost.seconds;
        const double designed = playbacks[0].zoneFPS[zone];
        const double ratio = designed > 0 ? reached / designed : 0;
        std::printf("ratio wayland zone %s reached / designed fps: %.3f (%.2f of %.2f; goal >= 0.95) %s\n",
                    playbacks[0].zoneIDs[zone].c_str(), ratio, reached, designed, ratio >= 0.95 ? "met" : "NOT met");
    }
    const double ratio = cost.total() / std::max(x11CPU, 1e-3);
    if (cost.presentsPerSecond < 0.9 * x11Presents) {
        std::printf("ratio wayland playback CPU (ours + sway) / X11 playback CPU (ours + Xvfb): %.3f NOT comparable "
                    "(%.1f presents/s reached sway, %.1f the X server)\n",
                    ratio, cost.presentsPerSecond, x11Presents);
        cost.played = false;
        return cost;
    }
    std::printf("ratio wayland playback CPU (ours + sway) / X11 playback CPU (ours + Xvfb): %.3f (goal <= 1.1) %s\n",
                ratio, ratio <= 1.1 ? "within 1.1x of the X11 figure" : "NOT within 1.1x of the X11 figure");
    return cost;
}

}  // namespace zorvik::bench
