#pragma once

// Which of our desktop windows nobody can see. The X server keeps no such state for us, so it is
// computed from the window stack: a watched window is covered when the viewable top-level windows
// stacked above its own top-level cover its rectangle together. Windows that may show what lies
// beneath do not cover: 32-bit-depth (ARGB) windows and windows whose _NET_WM_WINDOW_OPACITY is
// below full. Windows of other workspaces and minimised ones are unmapped, hence not viewable.
//
// The root window's substructure events (a window mapped, unmapped, moved, restacked, created or
// destroyed) and property changes of the top-levels mark the state stale; update() recomputes it
// once, at the end of a loop turn, and reports every change, and the state of every window seen
// for the first time. Main thread only; Xlib stays in the source.

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "base/geometry.h"
#include "platform/desktop/x11/x_connection.h"

namespace zorvik::desktop {

class OcclusionTracker : public XEventWatcher {
public:
    // Watches the connection's events until it goes.
    explicit OcclusionTracker(XConnection& connection);
    ~OcclusionTracker() override;
    OcclusionTracker(const OcclusionTracker&) = delete;
    OcclusionTracker& operator=(const OcclusionTracker&) = delete;

    // The windows to watch; asked at every update.
    std::function<std::vector<unsigned long>()> watched;
    // A watched window's covered state changed, or was computed for the first time.
    std::function<void(unsigned long window, bool occluded)> onChange;

    void handleEvent(const void* event) override;
    void eventsHandled() override { update(); }
    // Recomputes when anything changed since the last time (or a watched window is new).
    void update();
    // Whether a window is covered, computed now.
    bool isOccluded(unsigned long window);

private:
    std::map<unsigned long, bool> computeAll(const std::vector<unsigned long>& windows);
    std::map<unsigned long, bool> known_;
    std::set<unsigned long> selected_;  // top-levels whose property changes we hear
    XConnection& connection_;
    void* display_;
    unsigned long opacityAtom_ = 0;
    bool stale_ = true;
};

// What is left of `area` once `covers` are taken away, as disjoint rectangles.
std::vector<Rect> uncoveredParts(const Rect& area, const std::vector<Rect>& covers);

}  // namespace zorvik::desktop
