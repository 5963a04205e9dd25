/*
 * Tracks every client's toplevel window through the wlr foreign-toplevel protocol and derives the
 * set of outputs a visible fullscreen window covers. The manager's toplevel event makes a Toplevel
 * record keyed by its handle, and that toplevel's events collect in its pending state. Its done
 * event copies pending into current and recomputes the set; its closed event destroys the handle
 * and recomputes. recompute compares the new set with the old and reports each output that changed
 * through onChange. The static listeners reach the tracker or the toplevel through the data
 * pointer they were registered with.
 */
#include "platform/desktop/wayland/foreign_toplevels.h"

#include <wayland-client.h>

#include <algorithm>
#include <utility>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace zorvik::desktop::wayland {

struct ForeignToplevels::Toplevel {
    struct State {
        std::set<wl_output*> outputs;
        bool fullscreen = false;
        bool minimized = false;
    };
    ForeignToplevels* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    State pending;  // what the events since the last done said
    // What recompute reads; it changes only at a done event.
    State current;
};

// The C listeners: each forwards to the tracker or the toplevel it was registered with.
struct ForeignToplevelsListeners {
    using Toplevel = ForeignToplevels::Toplevel;

    static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
    static void appId(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
    static void outputEnter(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
        // An output this client has not bound arrives as null.
        if (output) static_cast<Toplevel*>(data)->pending.outputs.insert(output);
    }
    // Erasing an output that is absent, or null, changes nothing.
    static void outputLeave(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
        static_cast<Toplevel*>(data)->pending.outputs.erase(output);
    }
    // Each state event carries the whole list, so both flags are cleared before the array is
    // scanned; states other than these two are ignored.
    static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        auto& pending = static_cast<Toplevel*>(data)->pending;
        pending.fullscreen = pending.minimized = false;
        const auto* values = static_cast<const std::uint32_t*>(states->data);
        // states->size counts bytes, so dividing by the element size gives the number of 32-bit
        // values.
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
            if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN) pending.fullscreen = true;
            if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) pending.minimized = true;
        }
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto& toplevel = *static_cast<Toplevel*>(data);
        toplevel.owner->toplevelDone(toplevel);
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        static_cast<Toplevel*>(data)->owner->toplevelClosed(handle);
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

    // Initialised by position, so the order must follow the protocol's listener struct: title,
    // app_id, output_enter, output_leave, state, done, closed, parent.
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handle{title, appId, outputEnter, outputLeave,
                                                                     state, done,  closed,      parent};

    // The Toplevel lives on the heap and does not move when its unique_ptr goes into the map, so
    // the listener data stays valid until the handle is erased.
    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* made) {
        auto& owner = *static_cast<ForeignToplevels*>(data);
        auto toplevel = std::make_unique<Toplevel>();
        toplevel->owner = &owner;
        toplevel->handle = made;
        zwlr_foreign_toplevel_handle_v1_add_listener(made, &handle, toplevel.get());
        owner.toplevels_[made] = std::move(toplevel);
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
        // The compositor has let the list go: nothing covers any more as far as we can tell.
        auto& owner = *static_cast<ForeignToplevels*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        owner.manager_ = nullptr;
        // Each handle is destroyed before the map drops its record. recompute then reports every
        // output that was covered as uncovered.
        for (auto& [made, toplevel] : owner.toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(made);
        owner.toplevels_.clear();
        owner.recompute();
    }

    static constexpr zwlr_foreign_toplevel_manager_v1_listener manager{toplevel, finished};
};

ForeignToplevels::ForeignToplevels(wl_registry* registry, std::uint32_t name, std::uint32_t version)
    : version_(std::min<std::uint32_t>(version, 3)) {
    manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, version_));
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &ForeignToplevelsListeners::manager, this);
}

ForeignToplevels::~ForeignToplevels() {
    // Handles and the manager are destroyed without a recompute, so no onChange report comes from
    // destruction.
    for (auto& [handle, toplevel] : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(handle);
    if (manager_) {
        // Toplevels announced after this land on the destroyed proxy, which libwayland drops.
        zwlr_foreign_toplevel_manager_v1_stop(manager_);
        zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    }
}

// No recompute runs here, so no report is made; the output is simply dropped from every set.
void ForeignToplevels::outputRemoved(wl_output* output) {
    for (auto& [handle, toplevel] : toplevels_) {
        toplevel->pending.outputs.erase(output);
        toplevel->current.outputs.erase(output);
    }
    covered_.erase(output);
}

void ForeignToplevels::toplevelDone(Toplevel& toplevel) {
    // The whole state is copied, so an output entered and left between two done events counts only
    // by its net result.
    toplevel.current = toplevel.pending;
    recompute();
}

void ForeignToplevels::toplevelClosed(zwlr_foreign_toplevel_handle_v1* handle) {
    // Erasing frees the Toplevel whose closed listener is running; nothing reads that record
    // afterwards.
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    toplevels_.erase(handle);
    recompute();
}

void ForeignToplevels::recompute() {
    // An output is covered when any toplevel that is fullscreen and not minimised lists it. For
    // example, one fullscreen toplevel on output A and a minimised fullscreen one on B cover only
    // A.
    std::set<wl_output*> covered;
    for (const auto& [handle, toplevel] : toplevels_)
        if (toplevel->current.fullscreen && !toplevel->current.minimized)
            covered.insert(toplevel->current.outputs.begin(), toplevel->current.outputs.end());
    // covered_ is updated before any report, so a handler that calls covers() already sees the new
    // state.
    const std::set<wl_output*> before = std::exchange(covered_, covered);
    // Reports may destroy this tracker's owner's views but not the tracker: read from copies.
    for (wl_output* output : before)
        if (!covered.count(output) && onChange) onChange(output, false);
    for (wl_output* output : covered)
        if (!before.count(output) && onChange) onChange(output, true);
}

}  // namespace zorvik::desktop::wayland
