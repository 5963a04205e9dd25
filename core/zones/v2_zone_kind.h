#pragma once

// A zone kind: everything that differs between a water zone, a sway, a field, a rain pane, … sits
// behind one V2ZoneKind, registered once in the kind table (V2ZoneKinds) under the manifest's
// "mode". The manifest reader, the zone factory, the CPU-pass registry and every caller that
// needs to know what a zone is ask the kind; no code compares a zone's mode with a name.
//
// How to add a kind (core/zones/README.md says the same with the folder picture):
//  1. A folder core/zones/<kind>/ with the kind's model and passes: a V2GlPass, a V2CpuPass if
//     it draws on the CPU (made from the model), and a V2ZoneKind subclass that names its mode
//     and overrides what it has: readManifest (the entry's keys), make (the zone from its node),
//     makeCpuPass, traits, and the publication hooks when its zones keep a V2ZoneState.
//  2. One line in v2_zone_kinds.cpp's list of built-in kinds, and the folder in core/CMakeLists.txt.
// A kind made elsewhere (a test's) registers with V2ZoneKinds::add and leaves with remove.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"

#include <nlohmann/json_fwd.hpp>

namespace zorvik {

class SceneNode;
class V2CpuPass;
class V2Zone;
class V2ZoneManifest;
struct V2ZoneInputs;

// How a water-type zone moves its artwork: water ripples it through its flow field, the warps
// move it as a whole (a sway about a pivot, a drift along a sine, a breath about its centre).
enum class V2Warp { none, sway, drift, breath };

class V2ZoneKind {
public:
    explicit V2ZoneKind(std::string mode) : mode_(std::move(mode)) {}
    virtual ~V2ZoneKind() = default;
    V2ZoneKind(const V2ZoneKind&) = delete;
    V2ZoneKind& operator=(const V2ZoneKind&) = delete;

    // The manifest's "mode" of the kind, and its name in diagnostics and CPU-path metrics.
    const std::string& mode() const { return mode_; }

    // ---- Manifest ----
    // Whether a manifest's zone entry may name the kind (the synthesized kinds, made by the layer
    // tree from other sections, may not).
    virtual bool inManifest() const { return false; }
    // Checks one zone entry of the kind whose "id" has passed, throwing the first
    // ManifestV2Error it meets, and stores what the engine reads of it through `manifest`.
    virtual void readManifest(V2ZoneManifest& manifest, const SceneNode& zone) const;

    // ---- Model ----
    // The zone of a manifest entry (inputs.spec) or of the legacy water node; null for no zone.
    // The synthesized kinds are made by their own constructors and answer null here.
    virtual std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs) const;

    // ---- CPU pass ----
    // Whether the kind draws on the CPU; makeCpuPass may still decline a zone (null), which then
    // keeps its GL pass, read back.
    virtual bool hasCpuPass() const { return false; }
    virtual std::unique_ptr<V2CpuPass> makeCpuPass(const V2Zone& zone) const;

    // ---- What callers ask of a zone's kind ----
    // A water surface: the rings ride on it, the local light plays on it, underwater swimmers swim
    // in it, and the "no-water" variant leaves it out.
    virtual bool isWaterSurface() const { return false; }
    // The breathing kind, which the breath tuning turns off.
    virtual bool breathes() const { return false; }
    // A field zone: built from the field request, its opaque composite covers the still.
    virtual bool isField() const { return false; }
    // The warp of a water-type zone (none for water and every other kind).
    virtual V2Warp warp() const { return V2Warp::none; }
    // A bound of the pixels whose value may change from frame to frame of `zone` (zone pixels),
    // or nothing when any may.
    virtual std::optional<PixelRect> varyingRect(const V2Zone& zone) const;
    // Where the layer of a zone that follows its content (a swimmer's patch) stands at a scene
    // time, view points; nothing for a zone whose layer stays where the tree placed it.
    virtual std::optional<Rect> movingFrame(const V2Zone&, double) const { return std::nullopt; }
    // The scene time a frozen zone shows (a field's poster time); 0 for a kind without one.
    virtual double posterTime(const V2Zone&) const { return 0; }

    // ---- What a kind does at a zone's publication ----
    // After a frame of `zone` reached its layer, and after its layer was emptied.
    virtual void published(V2Zone&) const {}
    virtual void cleared(V2Zone&) const {}

    // ---- Diagnostics ----
    // Sets the entries of a zone's diagnostics the kind knows (V2Zone::diagnostics gives every
    // entry first, with the value it has for a zone of no kind).
    virtual void diagnose(const V2Zone&, nlohmann::ordered_json&) const {}

private:
    std::string mode_;
};

using V2ZoneKindRef = std::shared_ptr<const V2ZoneKind>;

// What a kind keeps of one zone beyond the shared record (V2Zone::model): its parameters and the
// resources its GL and CPU passes both read.
class V2ZoneModel {
public:
    virtual ~V2ZoneModel() = default;
};

// What a kind keeps of one zone that changes while it plays (V2Zone::state): never shared between
// zones, unlike the model. The record asks it how the zone's content moves.
class V2ZoneState {
public:
    virtual ~V2ZoneState() = default;

    // How far the zone's content moves between scene times a and b, in backing pixels; nothing
    // when the zone's content speed alone bounds it.
    virtual std::optional<double> contentChange(double, double) const { return std::nullopt; }
    // Sets the entries of the zone's motion sample at t ("angle", "gust", "dx", "dy", "breath")
    // and of its diagnostics that it knows; V2Zone gives every entry first, at rest.
    virtual void sampleMotion(double, nlohmann::ordered_json&) const {}
    virtual void diagnose(nlohmann::ordered_json&) const {}
};

// The one table of zone kinds by mode. The built-in kinds are installed with the table itself
// (a static registration in a library file may be dropped by the linker). Thread-safe.
class V2ZoneKinds {
public:
    // The kind of a mode, or null.
    static V2ZoneKindRef find(std::string_view mode);
    // The kind a zone entry names in its "mode", or null.
    static V2ZoneKindRef of(const SceneNode& zone);
    // Registers a kind (replacing one of its mode), its CPU pass with it.
    static void add(V2ZoneKindRef kind);
    // Removes a mode's kind and its CPU pass.
    static void remove(const std::string& mode);
    static std::vector<V2ZoneKindRef> all();
};

}  // namespace zorvik
