#pragma once

// The desktop layer: what the application needs of a desktop session to show a wallpaper on it,
// whichever protocol the session speaks. It lists the screens (and posts
// screenParametersChangedNotification when they change), makes one desktop surface per screen
// that sits behind every window on every workspace, never takes input and shows a still from the
// moment it appears, gives each surface the present target its compositor host draws into, and
// says when a surface is covered. Two layers implement it, side by side: x11/ (desktop-typed X
// windows) and wayland/ (layer-shell background surfaces); the process chooses one at its entry
// (session.h). Main thread only, except each target, which is driven like any present target.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "platform/desktop/screen.h"
#include "platform/graphics/image.h"
#include "platform/gpu/render_backend.h"
#include "platform/layers/present_target.h"

namespace zorvik::desktop {

// A surface could not be made because its display went away meanwhile (unplugged while the
// compositor configured it, say): nothing is wrong with what it was to show, and the notice of
// the change follows.
class DisplayGone : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DesktopSurface {
public:
    virtual ~DesktopSurface() = default;

    // A number that names the surface for as long as it lives (the X window's id; a serial of
    // the layer's own on Wayland), for the covered reports and the metrics file.
    virtual unsigned long id() const = 0;
    virtual const Rect& pixelFrame() const = 0;
    virtual const std::string& title() const = 0;
    // The stacking level the surface asks for: the desktop level, below every normal window.
    static constexpr int desktopLevel = -1;
    int level() const { return desktopLevel; }
    // Whether clicks pass through it to the desktop beneath (its input region is empty).
    virtual bool ignoresMouseEvents() const = 0;
    // Whether the desktop shows it now.
    virtual bool isViewable() const = 0;
    // The target its frames are drawn into on `backend`, of the surface's pixel size: pixels in
    // memory for the CPU backend, textures for GL. Made once, before the first frame; the
    // surface outlives it. Throws std::runtime_error when it cannot be made.
    virtual std::unique_ptr<PresentTarget> makeTarget(gpu::RenderBackend backend) = 0;

    // The surface lost its pixels (an exposure): the next frame must repaint all of them.
    std::function<void()> onExposed;
    // Whether anyone can see the surface changed; also reported once for every new surface
    // whose state the layer can tell.
    std::function<void(bool covered)> onCovered;
    // Whether it shows its still alone (a display larger than Zorvik draws, which its desktop
    // cannot stretch a frame over): nobody sees what is drawn into it.
    virtual bool showsStillOnly() const { return false; }
    // Whether the layer tells that a covered surface is seen again though nothing is drawn into
    // it meanwhile (X11 reads it from the window stack), so its frames may stop while it is
    // covered. Not where a surface counts as covered because its frames stopped being taken
    // (Wayland): there the frame on its way is what says it is seen again.
    virtual bool reportsUncoverWithoutFrames() const { return false; }
};

class DesktopLayer {
public:
    virtual ~DesktopLayer() = default;

    // What the log calls it: "X11", "Wayland (layer-shell)", "X11 through Xwayland".
    virtual std::string name() const = 0;
    // The connected displays, in the session's order.
    virtual std::vector<Screen> screens() = 0;

    struct SurfaceOptions {
        std::string title;
        ImageRef still;  // shown from the first moment (screen pixels), until a frame covers it
        // What tools and tests tell the surfaces by (an X window's WM_CLASS instance; the
        // layer-shell namespace is always "zorvik").
        std::string role = "zorvik-desktop";
    };
    // A surface covering `screen`, ready for frames drawn on `backend`. Throws
    // std::runtime_error when it cannot be made (the session refuses; DisplayGone when the screen
    // is gone).
    virtual std::unique_ptr<DesktopSurface> makeSurface(const Screen& screen, const SurfaceOptions& options,
                                                        gpu::RenderBackend backend) = 0;

    // The application's loop watches fd() (none: -1) and calls processEvents() when it is
    // readable and after every turn of the main queue.
    virtual int fd() const { return -1; }
    virtual void processEvents() {}
    // Sends every request made so far and waits until the session has handled them (its
    // surfaces' state is then what the session shows).
    virtual void sync() {}
};

}  // namespace zorvik::desktop
