/*
 * Decides for each watched window whether the viewable, opaque top-levels stacked above its own
 * top-level hide its whole rectangle. handleEvent only raises a stale flag, and eventsHandled runs
 * update after each batch of events, so a burst of events costs one recomputation. update asks
 * `watched` for the windows, recomputes through computeAll when the state is stale or a window has
 * no known state yet, and calls onChange only for states that differ from the previous pass.
 * computeAll walks the root's children bottom to top, collects cover rectangles and subscribes to
 * new top-levels' property changes, then subtracts the covers above each window with
 * uncoveredParts.
 */
#include "platform/desktop/x11/occlusion.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zorvik::desktop {

namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

// The child of the root that holds `window` (a window manager reparents clients into frames).
Window topLevelOf(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    Window current = window;
    // Climbs one parent per step until the parent is the root; the bound of 64 steps ends the walk
    // on a very deep tree, and returns 0 then, as it does when XQueryTree fails for a window that
    // is gone.
    for (int depth = 0; depth < 64; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &rootReturn, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return current;
        current = parent;
    }
    return 0;
}

// Only a single 32-bit CARDINAL below 0xffffffff counts as translucent; a missing property, or one
// of another type or format, leaves the window opaque.
bool translucent(Display* display, Window window, Atom opacity) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool below = false;
    // Xlib hands back format-32 data as an array of long, so the value is read as unsigned long
    // and then narrowed to 32 bits before the comparison.
    if (XGetWindowProperty(display, window, opacity, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        below = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data)) < 0xffffffffu;
    if (data) XFree(data);
    return below;
}

// Ignores the errors of windows that vanish between the query of the stack and their reads.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Subtracts each cover in turn from every remaining part. Example: area {0,0,100,100} minus cover
// {25,25,50,50} gives above {0,0,100,25}, below {0,75,100,25}, left {0,25,25,50} and right
// {75,25,25,50}; the bands above and below span the full width, and the side pieces span only the
// intersection's rows, so no two pieces overlap.
std::vector<Rect> uncoveredParts(const Rect& area, const std::vector<Rect>& covers) {
    std::vector<Rect> parts{area};
    for (const Rect& cover : covers) {
        std::vector<Rect> next;
        for (const Rect& part : parts) {
            const double left = std::max(part.x, cover.x), right = std::min(part.x + part.width, cover.x + cover.width);
            const double top = std::max(part.y, cover.y),
                         bottom = std::min(part.y + part.height, cover.y + cover.height);
            // No overlap, or edges that only touch (>=), keeps the part whole.
            if (left >= right || top >= bottom) {
                next.push_back(part);
                continue;
            }
            // Up to four pieces around the intersection: above, below, left, right.
            if (top > part.y) next.push_back({part.x, part.y, part.width, top - part.y});
            if (bottom < part.y + part.height)
                next.push_back({part.x, bottom, part.width, part.y + part.height - bottom});
            if (left > part.x) next.push_back({part.x, top, left - part.x, bottom - top});
            if (right < part.x + part.width) next.push_back({right, top, part.x + part.width - right, bottom - top});
        }
        parts = std::move(next);
        // Once nothing is left, further covers cannot change the empty result.
        if (parts.empty()) break;
    }
    return parts;
}

OcclusionTracker::OcclusionTracker(XConnection& connection)
    : connection_(connection), display_(connection.display()) {
    // XSelectInput replaces this client's whole mask on the root, so the existing mask is read and
    // ORed in to keep other selections made on this connection.
    connection_.addWatcher(this);
    Display* display = asDisplay(display_);
    opacityAtom_ = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    XWindowAttributes root{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    XSelectInput(display, DefaultRootWindow(display), root.your_event_mask | SubstructureNotifyMask);
    XFlush(display);
}

OcclusionTracker::~OcclusionTracker() { connection_.removeWatcher(this); }

void OcclusionTracker::handleEvent(const void* event) {
    const auto& e = *static_cast<const XEvent*>(event);
    switch (e.type) {
        case MapNotify:
        case UnmapNotify:
        case ConfigureNotify:
        case CirculateNotify:
        case CreateNotify:
        case DestroyNotify:
        case ReparentNotify:
        case GravityNotify:
            stale_ = true;
            break;
        case PropertyNotify:
            // Other property changes on the top-levels do not affect coverage.
            if (e.xproperty.atom == opacityAtom_) stale_ = true;
            break;
        default:
            break;
    }
}

std::map<unsigned long, bool> OcclusionTracker::computeAll(const std::vector<unsigned long>& windows) {
    Display* display = asDisplay(display_);
    std::map<unsigned long, bool> out;
    // Errors from windows that vanish mid-pass are ignored; the XSync at the end makes any queued
    // errors arrive before the previous handler comes back.
    auto* previousHandler = XSetErrorHandler(ignoreErrors);
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree lists the root's children in stacking order, bottom first.
    if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) {
        // Bottom to top: every top-level's rectangle when it can hide what is below it.
        std::vector<Window> stack(children, children + count);
        // Parallel to `stack`; an empty entry is a window that hides nothing.
        std::vector<std::optional<Rect>> covers(count);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, stack[i], &attributes)) continue;
            if (!selected_.count(stack[i])) {
                // Opacity set on a frame after it appeared must reach us too.
                XSelectInput(display, stack[i], attributes.your_event_mask | PropertyChangeMask);
                selected_.insert(stack[i]);
            }
            if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
            if (attributes.depth == 32 || translucent(display, stack[i], opacityAtom_)) continue;
            // The outer rectangle includes the border on both sides: a 800x600 window with border
            // 2 covers 804x604 from its x,y.
            covers[i] = Rect{double(attributes.x), double(attributes.y), double(attributes.width + 2 * attributes.border_width),
                             double(attributes.height + 2 * attributes.border_width)};
        }
        for (const unsigned long window : windows) {
            const Window top = topLevelOf(display, window);
            const auto at = std::find(stack.begin(), stack.end(), top);
            XWindowAttributes own{};
            // A window whose top-level cannot be found or read is reported as not occluded.
            if (at == stack.end() || !XGetWindowAttributes(display, top, &own)) {
                out[window] = false;
                continue;
            }
            std::vector<Rect> above;
            // Only windows stacked above the watched window's top-level count.
            for (auto i = std::size_t(at - stack.begin()) + 1; i < stack.size(); ++i)
                if (covers[i]) above.push_back(*covers[i]);
            // The window's own area excludes its border.
            const Rect area{double(own.x), double(own.y), double(own.width), double(own.height)};
            out[window] = uncoveredParts(area, above).empty();
        }
        // Forget the top-levels that are gone.
        std::set<unsigned long> present(stack.begin(), stack.end());
        // Keeps selected_ from growing with windows destroyed since they were subscribed.
        std::erase_if(selected_, [&](unsigned long w) { return !present.count(w); });
    }
    if (children) XFree(children);
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    return out;
}

void OcclusionTracker::update() {
    const auto windows = watched ? watched() : std::vector<unsigned long>{};
    bool fresh = false;
    // A window with no known state forces a pass even when nothing is stale, so it gets its first
    // report.
    for (const auto window : windows) fresh = fresh || !known_.count(window);
    if (!stale_ && !fresh) return;
    stale_ = false;
    const auto states = computeAll(windows);
    // Windows no longer watched drop out of known_ here without any report.
    std::map<unsigned long, bool> previous = std::move(known_);
    known_ = states;
    for (const auto& [window, occluded] : states) {
        const auto before = previous.find(window);
        // A window new to this pass has no previous entry and is always reported.
        if (before != previous.end() && before->second == occluded) continue;
        if (onChange) onChange(window, occluded);
    }
}

// Computes now without touching known_ or stale_, so update's reports are unaffected.
bool OcclusionTracker::isOccluded(unsigned long window) {
    const auto states = computeAll({window});
    const auto found = states.find(window);
    return found != states.end() && found->second;
}

}  // namespace zorvik::desktop
