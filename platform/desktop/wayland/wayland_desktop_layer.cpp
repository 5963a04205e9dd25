/*
 * Connects to the Wayland compositor on a connection of its own and keeps the layer's view of it:
 * the registry listener binds the globals it needs, each wl_output (with xdg_output where offered)
 * fills an Output's info until its done event marks it a screen, and removals drop Outputs after
 * the surfaces on them are told. Every completed or removed screen sets changed_, which
 * processEvents and sync turn into a single screenParametersChangedNotification. Surfaces register
 * in surfaces_ when made and leave through forget, so output removals, coverings and scale changes
 * reach them. Render threads that read the connection reach processEvents on the main thread
 * through eventsReadNotice, which holds only a weak pointer to the layer.
 */
#include "platform/desktop/wayland/wayland_desktop_layer.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/dispatch.h"
#include "base/notification_center.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/desktop/wayland/foreign_toplevels.h"
#include "platform/desktop/wayland/layer_surface.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace zorvik::desktop {
namespace {


// Binds at the lower of the compositor's version and the one this code is written for: offered 5
// and wanted 4 binds version 4, so no event newer than the code knows can arrive.
template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}  // namespace

// ---- Outputs: wl_output and xdg_output fill one OutputInfo; its done makes it a screen ----

namespace {

using Output = WaylandDesktopLayer::Output;
// Listener data is always the Output passed by addOutput or watchLogicalLayout.
Output& outputOf(void* data) { return *static_cast<Output*>(data); }

// The physical size and subpixel arguments are ignored; a null make or model is stored as an empty
// string.
void outputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                    const char* make, const char* model, std::int32_t transform) {
    auto& info = outputOf(data).info;
    info.geometryX = x, info.geometryY = y;
    info.make = make ? make : "", info.model = model ? model : "";
    info.transform = transform;
}
void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                std::int32_t refresh) {
    // Outputs may list many modes; only the one flagged current is kept.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto& info = outputOf(data).info;
    info.modeWidth = width, info.modeHeight = height, info.refreshMilliHertz = refresh;
}
void outputDone(void* data, wl_output*) {
    Output& output = outputOf(data);
    output.layer->outputDone(output);
}
// A factor of 0 or less is stored as 1, so later division by the scale cannot hit zero.
void outputScale(void* data, wl_output*, std::int32_t factor) { outputOf(data).info.scale = std::max(factor, 1); }
void outputName(void* data, wl_output*, const char* text) { outputOf(data).info.name = text ? text : ""; }
void outputDescription(void* data, wl_output*, const char* text) { outputOf(data).info.description = text ? text : ""; }

void logicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto& info = outputOf(data).info;
    // Position and size come as separate events; each keeps the other half of the rectangle,
    // starting from a default Rect when neither has come.
    Rect logical = info.logical.value_or(Rect{});
    logical.x = x, logical.y = y;
    info.logical = logical;
}
void logicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto& info = outputOf(data).info;
    Rect logical = info.logical.value_or(Rect{});
    logical.width = width, logical.height = height;
    info.logical = logical;
}
void logicalDone(void* data, zxdg_output_v1*) {
    // Before version 3 xdg_output ends its own burst; from 3 on wl_output.done does.
    Output& output = outputOf(data);
    // From version 3 on, the wl_output done listener alone marks the output done, so the burst is
    // not ended twice.
    if (zxdg_output_v1_get_version(output.xdg) < 3) output.layer->outputDone(output);
}
void logicalName(void* data, zxdg_output_v1*, const char* text) {
    // wl_output 4 names the output too; the older ones leave it to xdg_output.
    if (outputOf(data).info.name.empty() && text) outputOf(data).info.name = text;
}
void logicalDescription(void* data, zxdg_output_v1*, const char* text) {
    if (outputOf(data).info.description.empty() && text) outputOf(data).info.description = text;
}

// Aggregate order must follow the protocol's event order (geometry, mode, done, scale, name,
// description), since libwayland calls listener slots by event index.
const wl_output_listener outputListener{outputGeometry, outputMode, outputDone, outputScale, outputName,
                                        outputDescription};
const zxdg_output_v1_listener logicalListener{logicalPosition, logicalSize, logicalDone, logicalName,
                                              logicalDescription};

void registryGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<WaylandDesktopLayer*>(data)->globalAdded(name, interface, version);
}
void registryGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandDesktopLayer*>(data)->globalRemoved(name);
}
const wl_registry_listener registryListener{registryGlobal, registryGlobalRemove};

// Why libwayland cannot look for the socket `name`: one named without a path lies in the runtime
// folder, and without that folder libwayland writes a line of its own to standard error before
// it fails. None when it can (a socket handed over in WAYLAND_SOCKET needs no folder).
std::optional<std::string> socketFolderProblem(const std::string& name, bool handedOver) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Nothing blocks libwayland when the socket was handed over, the name is an absolute path, or
    // XDG_RUNTIME_DIR is absolute.
    if (handedOver || name.starts_with('/') || (runtime && *runtime == '/')) return std::nullopt;
    // An empty variable falls through to the "not set" message, since only a non-empty value is
    // named.
    if (runtime && *runtime) return "XDG_RUNTIME_DIR=" + std::string(runtime) + " is not an absolute path";
    return "XDG_RUNTIME_DIR is not set";
}

}  // namespace

// ---- The layer ----

std::unique_ptr<WaylandDesktopLayer> WaylandDesktopLayer::open(const std::optional<std::string>& socket) {
    // Named as the user set it, so the message says which setting to look at.
    const char* variable = std::getenv("WAYLAND_DISPLAY");
    // An explicit socket wins, then a non-empty WAYLAND_DISPLAY, then "wayland-0".
    const std::string name = socket ? *socket : variable && *variable ? variable : "wayland-0";
    // Only the environment's value is labelled: WAYLAND_DISPLAY=wayland-1 gives
    // "WAYLAND_DISPLAY=wayland-1", an explicit socket or the default just the name.
    const std::string where = socket || !variable || !*variable ? name : "WAYLAND_DISPLAY=" + name;
    // A socket in WAYLAND_SOCKET counts only when no socket was asked for explicitly.
    if (const auto problem = socketFolderProblem(name, !socket && std::getenv("WAYLAND_SOCKET")))
        throw WaylandUnavailable("no Wayland compositor answers at " + where + " (" + *problem + ")", false);
    std::unique_ptr<WaylandDesktopLayer> layer(new WaylandDesktopLayer());
    // With nullptr, libwayland picks the socket from the environment itself, matching the name
    // checked above.
    layer->display_ = wl_display_connect(socket ? socket->c_str() : nullptr);
    if (!layer->display_) {
        // errno is saved before the message is built, since the string operations may change it.
        const int error = errno;
        throw WaylandUnavailable("no Wayland compositor answers at " + where + " (" + std::strerror(error) + ")",
                                 false);
    }
    layer->registry_ = wl_display_get_registry(layer->display_);
    // The registry listener gets the layer, so each announced global reaches globalAdded.
    wl_registry_add_listener(layer->registry_, &registryListener, layer.get());
    // The globals, then the outputs' descriptions, then xdg_output's answers to them.
    for (int round = 0; round < 3; ++round)
        if (wl_display_roundtrip(layer->display_) < 0)
            throw WaylandUnavailable("the Wayland compositor closed the connection", false);
    // These failures pass reachable true: a compositor answered but lacks what the surfaces need.
    if (!layer->layerShell_)
        throw WaylandUnavailable("the Wayland compositor offers no layer-shell (zwlr_layer_shell_v1)", true);
    if (!layer->compositor_ || !layer->shm_)
        throw WaylandUnavailable("the Wayland compositor offers no wl_compositor 4 or no wl_shm", true);
    // The outputs found by the round trips set changed_ through outputDone; clearing it keeps the
    // first processEvents from posting a change.
    layer->changed_ = false;  // what is there at the start is no change
    return layer;
}

// The shared holder is nulled first, so a notice from eventsReadNotice still queued on the main
// thread finds no layer and does nothing; objects go before the registry and display they were
// made from.
WaylandDesktopLayer::~WaylandDesktopLayer() {
    *self_ = nullptr;
    toplevels_.reset();
    for (auto& [global, output] : outputs_) {
        if (output->xdg) zxdg_output_v1_destroy(output->xdg);
        // Older wl_output has no release request, so the proxy is only destroyed locally.
        if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output->output);
        else
            wl_output_destroy(output->output);
    }
    if (fractionalScale_) wp_fractional_scale_manager_v1_destroy(fractionalScale_);
    if (viewporter_) wp_viewporter_destroy(viewporter_);
    if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
    if (layerShell_) {
        // Layer-shell's destroy request exists only from its version 3; before that the proxy is
        // destroyed locally without telling the compositor.
        if (zwlr_layer_shell_v1_get_version(layerShell_) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(layerShell_);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell_));
    }
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) {
        // Flushed so the destroy and release requests above reach the compositor before the socket
        // closes.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void WaylandDesktopLayer::globalAdded(std::uint32_t name, const std::string& kind, std::uint32_t version) {
    // A compositor older than version 4 is left unbound, which open reports as missing.
    if (kind == wl_compositor_interface.name && version >= 4) {
        compositor_ = bind<wl_compositor>(registry_, name, &wl_compositor_interface, version, 4);
    } else if (kind == wl_shm_interface.name) {
        shm_ = bind<wl_shm>(registry_, name, &wl_shm_interface, version, 1);
    } else if (kind == zwlr_layer_shell_v1_interface.name) {
        layerShell_ = bind<zwlr_layer_shell_v1>(registry_, name, &zwlr_layer_shell_v1_interface, version, 4);
    } else if (kind == zxdg_output_manager_v1_interface.name) {
        xdgOutputs_ = bind<zxdg_output_manager_v1>(registry_, name, &zxdg_output_manager_v1_interface, version, 3);
        // When the xdg_output manager is announced after some outputs, those outputs get their
        // xdg_output now; watchLogicalLayout skips any that already have one.
        for (auto& [global, output] : outputs_) watchLogicalLayout(*output);
    } else if (kind == wp_viewporter_interface.name) {
        viewporter_ = bind<wp_viewporter>(registry_, name, &wp_viewporter_interface, version, 1);
    } else if (kind == wp_fractional_scale_manager_v1_interface.name) {
        fractionalScale_ = bind<wp_fractional_scale_manager_v1>(registry_, name,
                                                                &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (kind == wl_output_interface.name && version >= 2) {
        addOutput(name, version);
    } else if (kind == "zxdg_decoration_manager_v1") {
        // Only noted: the toolkit's windows, on the toolkit's own connection, are what it decorates.
        decoratesWindows_ = true;
    } else if (kind == wayland::ForeignToplevels::interfaceName && !toplevels_) {
        toplevels_ = std::make_unique<wayland::ForeignToplevels>(registry_, name, version);
        // Captures this; the destructor resets toplevels_ first, so the callback cannot outlive
        // the layer.
        toplevels_->onChange = [this](wl_output* output, bool covered) { setOutputCovered(output, covered); };
    }
}

void WaylandDesktopLayer::globalRemoved(std::uint32_t name) {
    const auto found = outputs_.find(name);
    // Only output removals are handled; other globals going away are ignored here.
    if (found == outputs_.end()) return;
    Output& output = *found->second;
    // The compositor closes its surfaces; the controller drops them after the notice.
    for (wayland::LayerSurface* surface : surfaces_) surface->outputGone(output.output);
    if (toplevels_) toplevels_->outputRemoved(output.output);
    if (output.xdg) zxdg_output_v1_destroy(output.xdg);
    if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output.output);
    else
        wl_output_destroy(output.output);
    // An output that never finished its first burst was never a screen, so losing it is no change.
    if (output.info.done) changed_ = true;
    // Erasing frees the Output only after its proxies are gone, so no later event carries a
    // dangling listener pointer.
    outputs_.erase(found);
}

void WaylandDesktopLayer::addOutput(std::uint32_t global, std::uint32_t version) {
    auto output = std::make_unique<Output>();
    output->layer = this;
    output->global = global;
    // Bound at version 4 at most, so the name and description events arrive only where the
    // compositor offers them.
    output->output = bind<wl_output>(registry_, global, &wl_output_interface, version, 4);
    wl_output_add_listener(output->output, &outputListener, output.get());
    // The reference is taken before the move; the unique_ptr keeps the Output's address fixed,
    // which the listener data relies on.
    Output& added = *output;
    outputs_[global] = std::move(output);
    watchLogicalLayout(added);
}

void WaylandDesktopLayer::watchLogicalLayout(Output& output) {
    if (!xdgOutputs_ || output.xdg) return;
    output.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.output);
    zxdg_output_v1_add_listener(output.xdg, &logicalListener, &output);
}

void WaylandDesktopLayer::outputDone(Output& output) {
    // An output without a name of its own (wl_output before 4, no xdg_output) is named after its
    // place in the registry, which the compositor keeps for as long as the output is there.
    if (output.info.name.empty()) output.info.name = "WL-" + std::to_string(output.global);
    output.info.done = true;
    // Set on every done, including repeated bursts for an already known output, so any update is
    // reported as a change.
    changed_ = true;
}

// Only outputs that have finished a burst match; with a repeated name, the lowest registry name
// wins, as the map is ordered by it.
WaylandDesktopLayer::Output* WaylandDesktopLayer::outputNamed(const std::string& monitorName) {
    for (auto& [global, output] : outputs_)
        if (output->info.done && output->info.name == monitorName) return output.get();
    return nullptr;
}

WaylandDesktopLayer::Output* WaylandDesktopLayer::outputOf(wl_output* proxy) {
    for (auto& [global, output] : outputs_)
        if (output->output == proxy) return output.get();
    return nullptr;
}

std::vector<Screen> WaylandDesktopLayer::screens() {
    std::vector<Screen> screens;
    // A lost connection yields no screens, matching the notification connected() posts.
    if (!connected()) return screens;
    for (const auto& [global, output] : outputs_)
        if (auto screen = wayland::screenOf(output->info)) {
            screen->stretchable = hasViewporter();
            screens.push_back(std::move(*screen));
        }
    return screens;
}

std::unique_ptr<DesktopSurface> WaylandDesktopLayer::makeSurface(const Screen& screen, const SurfaceOptions& options,
                                                                 gpu::RenderBackend) {
    if (!connected()) throw std::runtime_error("the Wayland compositor is gone");
    Output* output = outputNamed(screen.monitorName);
    if (!output) throw DisplayGone("the display " + screen.monitorName + " is gone");
    // Read before the surface is made; setOutputCovered only passes on changes, so a surface made
    // on an already covered output would otherwise never learn of it.
    const bool covered = output->covered;
    auto surface = std::make_unique<wayland::LayerSurface>(*this, *output, screen, options);
    // Registered so output removals and coverings reach it; forget takes it out again.
    surfaces_.insert(surface.get());
    if (covered || surface->showsStillOnly()) surface->reportCoveredSoon(covered);
    return surface;
}

void WaylandDesktopLayer::forget(wayland::LayerSurface* surface) {
    surfaces_.erase(surface);
}

WaylandDesktopLayer::Globals WaylandDesktopLayer::globals() const {
    return {display_, compositor_, shm_, layerShell_, viewporter_, fractionalScale_};
}

void WaylandDesktopLayer::setOutputCovered(wl_output* proxy, bool covered) {
    Output* output = outputOf(proxy);
    // An unknown output or an unchanged state does nothing, so surfaces hear only real
    // transitions.
    if (!output || output->covered == covered) return;
    output->covered = covered;
    // Iterates a copy, so a surface that leaves surfaces_ while being told does not break the
    // loop.
    for (wayland::LayerSurface* surface : std::set<wayland::LayerSurface*>(surfaces_))
        if (surface->output() == proxy) surface->setCoveredByToplevel(covered);
}

void WaylandDesktopLayer::preferredScaleChanged(wl_output* proxy, int scale120) {
    Output* output = outputOf(proxy);
    // scale120 counts in 120ths, as in the fractional-scale protocol: 180 means 1.5.
    if (!output || output->info.preferredScale120 == scale120) return;
    // The new value is stored either way, but only a change in the resulting backing scale beyond
    // 1e-9 flags the screens as changed.
    const double before = wayland::backingScaleOf(output->info);
    output->info.preferredScale120 = scale120;
    // A surface made at another scale is rebuilt at this one.
    if (std::abs(wayland::backingScaleOf(output->info) - before) > 1e-9) changed_ = true;
}

std::function<void()> WaylandDesktopLayer::eventsReadNotice() {
    // Safe to call from a render thread: it captures only a weak pointer and defers the work to
    // the main thread, where a layer that has been destroyed meanwhile is skipped.
    return [weak = std::weak_ptr<WaylandDesktopLayer*>(self_)] {
        dispatchMain([weak] {
            if (const auto self = weak.lock(); self && *self) (*self)->processEvents();
        });
    };
}

int WaylandDesktopLayer::fd() const {
    return wl_display_get_fd(display_);
}

bool WaylandDesktopLayer::connected() {
    // libwayland reports a nonzero error once the connection has failed or the compositor sent a
    // fatal error; it stays set from then on.
    const int error = wl_display_get_error(display_);
    if (!error) return true;
    // toldLost_ limits the message and notification to the first time the loss is seen.
    if (!toldLost_) {
        toldLost_ = true;
        std::fprintf(stderr, "zorvik: the Wayland compositor ended our connection (%s): nothing more is drawn\n",
                     std::strerror(error));
        // The displays are gone as far as we can tell.
        NotificationCenter::defaultCenter().post(screenParametersChangedNotification);
    }
    return false;
}

void WaylandDesktopLayer::processEvents() {
    if (!connected()) return;
    // What other threads read for us first, then what the socket holds now, without waiting.
    wl_display_dispatch_pending(display_);
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    pollfd watched{wl_display_get_fd(display_), POLLIN, 0};
    // After a successful prepare_read, this thread must either read or cancel, or other threads
    // reading the same connection stay blocked; poll with timeout 0 keeps this from ever waiting.
    if (poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN))
        wl_display_read_events(display_);
    else
        wl_display_cancel_read(display_);
    wl_display_dispatch_pending(display_);
    // What the handlers asked (a new output's binding) goes out now: the loop may sleep next.
    wl_display_flush(display_);
    if (!connected()) return;
    // exchange clears the flag as it reads it, so a burst of changes posts one notification.
    if (std::exchange(changed_, false)) NotificationCenter::defaultCenter().post(screenParametersChangedNotification);
}

void WaylandDesktopLayer::sync() {
    // The round trip blocks until the compositor has answered everything sent so far.
    if (connected()) wl_display_roundtrip(display_);
    // The round trip may have brought display changes.
    if (std::exchange(changed_, false)) NotificationCenter::defaultCenter().post(screenParametersChangedNotification);
}

}  // namespace zorvik::desktop
