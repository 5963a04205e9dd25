#pragma once

// Which outputs a fullscreen window covers, from the compositor's list of every client's
// toplevel windows (zwlr_foreign_toplevel_manager_v1, offered by wlroots compositors and KDE).
// A Wayland client learns nothing else about the windows above its surfaces, so this is the one
// covering rule the Wayland desktop can apply itself: an output that shows a fullscreen toplevel,
// one that is not minimised, is covered, like a desktop window under an opaque X11 window that
// hides all of it. Where the compositor has no such list, the frame callbacks it stops sending
// for hidden surfaces decide alone.
//
// A toplevel's title, outputs and states change together at its done event; the covered outputs
// are recomputed then and when a toplevel closes, and every change is reported. Events arrive as
// the display's default queue is dispatched: main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

struct wl_output;
struct wl_registry;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace zorvik::desktop::wayland {

class ForeignToplevels {
public:
    // The registry global's interface name this binds.
    static constexpr const char* interfaceName = "zwlr_foreign_toplevel_manager_v1";

    // Binds the global `name` announced on `registry` at `version` (at most 3 is used). The
    // toplevels that exist arrive with the next roundtrip.
    ForeignToplevels(wl_registry* registry, std::uint32_t name, std::uint32_t version);
    ~ForeignToplevels();
    ForeignToplevels(const ForeignToplevels&) = delete;
    ForeignToplevels& operator=(const ForeignToplevels&) = delete;

    // Whether a fullscreen toplevel shows on `output` now.
    bool covers(wl_output* output) const { return covered_.count(output) != 0; }
    const std::set<wl_output*>& coveredOutputs() const { return covered_; }
    // Whether the compositor can say a toplevel is fullscreen at all (version 2 and later).
    bool knowsFullscreen() const { return version_ >= 2; }

    // An output became covered or uncovered.
    std::function<void(wl_output* output, bool covered)> onChange;

    // The output is going away: its proxy is forgotten before it is destroyed, without a report.
    void outputRemoved(wl_output* output);

    struct Toplevel;

private:
    void toplevelDone(Toplevel& toplevel);
    void toplevelClosed(zwlr_foreign_toplevel_handle_v1* handle);
    void recompute();

    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::uint32_t version_ = 0;
    std::map<zwlr_foreign_toplevel_handle_v1*, std::unique_ptr<Toplevel>> toplevels_;
    std::set<wl_output*> covered_;
    friend struct ForeignToplevelsListeners;
};

}  // namespace zorvik::desktop::wayland
