#pragma once

// The desktop layer of an X11 session (or of Xwayland under a compositor without layer-shell):
// the XRandR monitors as screens, a DesktopWindow per screen as its surface, presented through
// MIT-SHM images on the CPU backend and an EGL window surface of the shared device on GL, and
// covered states computed from the window stack when the layer is given the connection whose
// events it may watch.

#include <memory>
#include <set>
#include <string>

#include "platform/desktop/desktop_layer.h"

namespace zorvik::desktop {

class XConnection;
class OcclusionTracker;
class X11DesktopSurface;

class X11DesktopLayer : public DesktopLayer {
public:
    // On the Xlib Display* `x11Display` (not owned); `connection` (not owned, may be none) is the
    // loop's connection to the same display, whose events tell exposures and covered states.
    // `name` is what the log calls the layer.
    X11DesktopLayer(void* x11Display, XConnection* connection, std::string name = "X11");
    // On the connection's own display.
    explicit X11DesktopLayer(XConnection& connection, std::string name = "X11");
    // On a display connection of its own ($DISPLAY), closed with the layer; none when no X
    // server lets us in. Its surfaces are never told covered or exposed.
    static std::unique_ptr<X11DesktopLayer> open(std::string name = "X11");
    ~X11DesktopLayer() override;
    X11DesktopLayer(const X11DesktopLayer&) = delete;
    X11DesktopLayer& operator=(const X11DesktopLayer&) = delete;

    std::string name() const override { return name_; }
    std::vector<Screen> screens() override;
    std::unique_ptr<DesktopSurface> makeSurface(const Screen& screen, const SurfaceOptions& options,
                                                gpu::RenderBackend backend) override;
    int fd() const override;
    void processEvents() override;
    void sync() override;

    void* display() const { return display_; }
    XConnection* connection() const { return connection_; }

private:
    friend class X11DesktopSurface;
    void forget(X11DesktopSurface* surface);

    void* display_;
    bool ownsDisplay_ = false;
    XConnection* connection_;
    std::string name_;
    std::shared_ptr<std::set<X11DesktopSurface*>> surfaces_ = std::make_shared<std::set<X11DesktopSurface*>>();
    std::unique_ptr<OcclusionTracker> occlusion_;
};

}  // namespace zorvik::desktop
