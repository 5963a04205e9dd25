/*
 * Describes the active monitors: activeScreens lists RandR monitors with their pixel rectangles
 * and a frame in points divided by the scale that backingScaleOf derives from Xft.dpi. For each
 * monitor it takes a refresh rate from its first output's current mode and, when parseEdid accepts
 * that output's EDID, a display key and product name. Without RandR 1.5 the list is empty.
 */
#include "platform/desktop/x11/screens.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/desktop/edid.h"
#include "platform/desktop/render_bound.h"

namespace zorvik::desktop {
namespace {

std::vector<std::uint8_t> outputEdid(Display* display, RROutput output) {
    std::vector<std::uint8_t> bytes;
    // Only-if-exists lookup: a server that never created an EDID property yields None and an empty
    // result.
    const Atom edidAtom = XInternAtom(display, "EDID", True);
    if (edidAtom == None) return bytes;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 1024 bytes are read; only 8-bit data is kept.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type, &format,
                             &count, &after, &data) == Success &&
        data && format == 8)
        bytes.assign(data, data + count);
    if (data) XFree(data);
    return bytes;
}

double outputRefresh(Display* display, XRRScreenResources* resources, RROutput output) {
    double rate = 0;
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    // An output with no CRTC is off and falls back to the default rate.
    if (info && info->crtc) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
            for (int m = 0; m < resources->nmode; ++m) {
                const XRRModeInfo& mode = resources->modes[m];
                if (mode.id != crtc->mode) continue;
                const double dots = double(mode.hTotal) * double(mode.vTotal);
                // Frames per second is the pixel clock over pixels per frame: 148500000 / (2200 ×
                // 1125) = 60.
                if (dots > 0 && mode.dotClock > 0) rate = double(mode.dotClock) / dots;
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    if (info) XRRFreeOutputInfo(info);
    return rate > 0 ? rate : 60;  // Xvfb's modes report no clock
}

}  // namespace

double backingScaleOf(void* x11Display) {
    auto* display = static_cast<Display*>(x11Display);
    const char* resources = XResourceManagerString(display);
    if (!resources) return 1;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    double scale = 1;
    char* type = nullptr;
    XrmValue value{};
    // 96 dpi is scale 1, so an Xft.dpi of 144 gives 1.5; a missing or non-positive value keeps 1
    // before saneBackingScale.
    if (database && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const double dpi = std::strtod(value.addr, nullptr);
        if (dpi > 0) scale = dpi / 96;
    }
    if (database) XrmDestroyDatabase(database);
    return saneBackingScale(scale);
}

std::vector<Screen> activeScreens(void* x11Display) {
    auto* display = static_cast<Display*>(x11Display);
    std::vector<Screen> screens;
    int event = 0, error = 0, major = 0, minor = 0;
    // Version 1.5 encodes as 105, the first with XRRGetMonitors; older servers give no screens.
    if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
        major * 100 + minor < 105)
        return screens;
    const Window root = DefaultRootWindow(display);
    const double scale = backingScaleOf(display);
    int count = 0;
    // True asks for active monitors only.
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        if (monitor.width <= 0 || monitor.height <= 0) continue;  // nothing to draw on
        Screen screen;
        char* name = XGetAtomName(display, monitor.name);
        screen.monitorName = name ? name : "";
        if (name) XFree(name);
        screen.pixelFrame = {double(monitor.x), double(monitor.y), double(monitor.width), double(monitor.height)};
        screen.backingScaleFactor = scale;
        screen.frame = {screen.pixelFrame.x / scale, screen.pixelFrame.y / scale, screen.pixelFrame.width / scale,
                        screen.pixelFrame.height / scale};
        // The monitor name serves as key and name until an EDID supplies better ones.
        screen.displayKey = screen.localizedName = screen.monitorName;
        if (monitor.noutput > 0 && resources) {
            // Only the first output is read; a monitor with no outputs keeps Screen's own default
            // refresh rate.
            screen.refreshRate = outputRefresh(display, resources, monitor.outputs[0]);
            const auto edid = outputEdid(display, monitor.outputs[0]);
            if (const auto identity = parseEdid(edid)) {
                screen.displayKey = displayKeyOf(*identity);
                if (!identity->productName.empty()) screen.localizedName = identity->productName;
            }
        }
        screens.push_back(std::move(screen));
    }
    if (resources) XRRFreeScreenResources(resources);
    if (monitors) XRRFreeMonitors(monitors);
    return screens;
}

}  // namespace zorvik::desktop
