#pragma once

// The CPU side of a zone kind: on the CPU rendering backend a zone draws its frames into plain
// pixel memory through a V2CpuPass instead of encoding a GL pass. A kind's pass is made by its
// V2ZoneKind, which the registry below finds by mode; a zone whose kind has none keeps its GL pass on
// the offscreen (software) GL device and its frames are read back into the CPU image the
// compositor shows, so every theme plays whether or not its kinds have a CPU pass yet.
//
// Pixels are BGRA8 premultiplied, row 0 the top row, like the zone's surfaces.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/geometry.h"
#include "core/zones/v2_zone.h"
#include "platform/layers/render_tree.h"

namespace zorvik {

// What one frame of a zone depends on beyond the zone's own record (which its pass holds).
struct V2ZoneFrameInputs {
    double time = 0;                     // the scene time of the frame
    V2Zone::MotionOverrides overrides;   // motion imposed instead of the zone's own
    Size pixelSize;                      // the zone's frame, backing pixels
};

class V2CpuPass {
public:
    virtual ~V2CpuPass() = default;
    // Draws the pixels of `rect` (zone pixels, within 0…pixelSize) of the frame at inputs.time
    // into `out`, whose element 0 is the zone's pixel (0, 0) and whose rows are `stride`
    // elements apart; it writes nothing outside `rect`. Calls for disjoint rectangles of the
    // same frame may run at once on different threads (rows split over a worker pool).
    virtual void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride,
                        PixelRect rect) = 0;
    // Runs on the main thread when a frame is handed to the render threads, before any render()
    // of it, while no render() of this pass runs (a zone has one frame in flight at most): the
    // place to copy what the frame reads of main-thread state (the zone's rings, its light).
    virtual void prepareFrame(const V2ZoneFrameInputs& inputs) { (void)inputs; }
};

// How a zone's frames are drawn on the CPU backend; the metrics name it per zone.
enum class V2CpuPath {
    cpuPass,     // the kind's V2CpuPass
    glReadback,  // the GL pass on the software device, read back: the fallback
};
const char* v2CpuPathName(V2CpuPath path);  // "cpu", "gl-readback"

// The registry of CPU passes by zone mode: the kinds' (V2ZoneKinds), and a factory a test adds
// for a mode of its own. Thread-safe.
class V2CpuPasses {
public:
    // Makes the pass for one zone (its record is complete when called); may return null when the
    // zone's configuration is one the kind's CPU pass does not cover, which falls back too.
    using Factory = std::function<std::unique_ptr<V2CpuPass>(const V2Zone& zone)>;

    // Registers (or replaces) the factory of a mode.
    static void add(const std::string& mode, Factory factory);
    // Removes a mode's factory (tests).
    static void remove(const std::string& mode);
    // Whether the mode has a CPU pass.
    static bool has(const std::string& mode);
    // The zone's CPU pass, or null: the zone falls back to glReadback.
    static std::unique_ptr<V2CpuPass> make(const V2Zone& zone);
    // The path a zone of the mode takes.
    static V2CpuPath pathFor(const std::string& mode) { return has(mode) ? V2CpuPath::cpuPass : V2CpuPath::glReadback; }

    // Gives a zone on memory surfaces its kind's CPU pass, asked once per zone (a kind's tables
    // are built here, never per frame): a kind without one, or whose pass declines the zone or
    // throws, leaves it to its GL pass, read back. True when the zone draws through a CPU pass.
    static bool attach(V2Zone& zone);
    // How every zone is built for its backend. For the GL backend (`inMemory` false): `build`.
    // For the CPU backend: `build`, in memory without the GL device, when the kind has a CPU
    // pass (`kindHasCpuPass`) and that pass takes the zone; otherwise `buildOnGL`, for its GL pass
    // apart from the apply's in-memory objects, its frames read back. Null when the builder
    // answers null; the builders' errors pass through.
    static std::shared_ptr<V2Zone> build(bool inMemory, bool kindHasCpuPass,
                                         const std::function<std::shared_ptr<V2Zone>()>& build,
                                         const std::function<std::shared_ptr<V2Zone>()>& buildOnGL);
};

}  // namespace zorvik
