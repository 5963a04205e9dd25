#pragma once

// The desktop layer of a Wayland session whose compositor offers layer-shell (KDE Plasma, COSMIC,
// sway and the other wlroots compositors): the outputs the registry announces as screens
// (wl_output, with xdg_output's logical layout where offered), added and removed as announced,
// and one background layer surface per screen (surface.h). The layer speaks to the compositor on
// a connection of its own, apart from the toolkit's; the application's loop watches fd() and
// calls processEvents(). Main thread only; a surface's target is driven by its render thread on
// an event queue of its own.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/desktop/desktop_layer.h"
#include "platform/desktop/wayland/output_info.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_output;
struct zwlr_layer_shell_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;

namespace zorvik::desktop {

namespace wayland {
class ForeignToplevels;
class LayerSurface;
}

// Why no Wayland desktop layer can be opened: no compositor answers (reachable false), or the one
// that does lacks what the layer needs (reachable true: no layer-shell, say).
class WaylandUnavailable : public std::runtime_error {
public:
    WaylandUnavailable(const std::string& message, bool reachable)
        : std::runtime_error(message), reachable(reachable) {}
    bool reachable;
};

class WaylandDesktopLayer : public DesktopLayer {
public:
    // Connects to `socket` (none: $WAYLAND_DISPLAY, a name under $XDG_RUNTIME_DIR or an absolute
    // path) and reads the globals and outputs; throws WaylandUnavailable when there is no
    // compositor there or it offers no layer-shell, wl_compositor 4 or wl_shm.
    static std::unique_ptr<WaylandDesktopLayer> open(const std::optional<std::string>& socket = std::nullopt);
    ~WaylandDesktopLayer() override;
    WaylandDesktopLayer(const WaylandDesktopLayer&) = delete;
    WaylandDesktopLayer& operator=(const WaylandDesktopLayer&) = delete;

    std::string name() const override { return "Wayland (layer-shell)"; }
    std::vector<Screen> screens() override;
    std::unique_ptr<DesktopSurface> makeSurface(const Screen& screen, const SurfaceOptions& options,
                                                gpu::RenderBackend backend) override;
    int fd() const override;
    void processEvents() override;
    void sync() override;

    // Marks an output covered, or no longer, by something the layer cannot see itself (a
    // fullscreen window that foreign-toplevel management reports); its surfaces are told. Where
    // the compositor lists its toplevels, the layer does this itself.
    void setOutputCovered(wl_output* output, bool covered);

    wl_display* display() const { return display_; }
    // What the compositor offers beyond the core.
    bool hasViewporter() const { return viewporter_ != nullptr; }
    bool hasFractionalScale() const { return fractionalScale_ != nullptr; }
    bool listsToplevels() const { return toplevels_ != nullptr; }
    // Whether the compositor offers to draw windows' frames itself (zxdg_decoration_manager_v1,
    // the xdg-decoration protocol): the toolkit's windows need not draw their own there.
    bool decoratesWindows() const { return decoratesWindows_; }

    // The protocol objects the surfaces use (internal to the layer's files).
    struct Globals {
        wl_display* display = nullptr;
        wl_compositor* compositor = nullptr;
        wl_shm* shm = nullptr;
        zwlr_layer_shell_v1* layerShell = nullptr;
        wp_viewporter* viewporter = nullptr;
        wp_fractional_scale_manager_v1* fractionalScale = nullptr;
    };

    // One announced output (internal to the layer's files).
    struct Output {
        WaylandDesktopLayer* layer = nullptr;
        std::uint32_t global = 0;
        wl_output* output = nullptr;
        zxdg_output_v1* xdg = nullptr;
        wayland::OutputInfo info;
        bool covered = false;
    };
    // Called by the listeners (internal to the layer's files).
    void globalAdded(std::uint32_t name, const std::string& interface, std::uint32_t version);
    void globalRemoved(std::uint32_t name);
    void outputDone(Output& output);

private:
    friend class wayland::LayerSurface;
    WaylandDesktopLayer() = default;
    void addOutput(std::uint32_t global, std::uint32_t version);
    void watchLogicalLayout(Output& output);
    Output* outputNamed(const std::string& monitorName);
    Output* outputOf(wl_output* output);
    void forget(wayland::LayerSurface* surface);
    Globals globals() const;
    // A surface learnt the fractional scale the compositor prefers on its output.
    void preferredScaleChanged(wl_output* output, int scale120);
    // For a render thread that read the connection's events: the main queue's may be among
    // them, so the main thread dispatches soon. Safe to call after the layer has gone.
    std::function<void()> eventsReadNotice();
    // Says once when the compositor has gone or refused us; false then.
    bool connected();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalScale_ = nullptr;
    // Which outputs a fullscreen window covers, where the compositor lists toplevels.
    std::unique_ptr<wayland::ForeignToplevels> toplevels_;
    std::map<std::uint32_t, std::unique_ptr<Output>> outputs_;  // by registry name, in announcement order
    std::set<wayland::LayerSurface*> surfaces_;
    bool decoratesWindows_ = false;
    bool changed_ = false;
    bool toldLost_ = false;
    std::shared_ptr<WaylandDesktopLayer*> self_ = std::make_shared<WaylandDesktopLayer*>(this);
};

}  // namespace zorvik::desktop
