#pragma once

// The GPU drawing of the beads of one rain pane: every bead image the pane can show is painted
// once into an atlas, and each frame writes one 48-byte record per visible bead and draws them
// all with one instanced quad draw into the rain zone's surface. The records go into buffers
// taken from a locked free list; a command buffer's completion hands its buffer back, so a
// buffer the GPU may still read is never written.
//
// Made for one pane at tree build time and shared by the trees of an apply (the rain zone keys
// it); construction and encoding on the main thread, completion handlers wherever the command
// buffer runs them (they only touch the free list).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/geometry.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/zones/v2_pass_gl.h"

namespace zorvik {

namespace gpu {
class Buffer;
class CommandBuffer;
class CounterSampleBuffer;
class Device;
class RenderPipeline;
class Texture;
}  // namespace gpu

class V2RainBeadPass : public V2GlPass, public std::enable_shared_from_this<V2RainBeadPass> {
public:
    static constexpr int atlasWidth = 1024;
    static constexpr std::size_t recordBytes = 48;  // three vec4 of floats
    using Record = std::array<std::array<float, 4>, 3>;

    // The GLSL of "rainBeadVertex" and "rainBeadFragment".
    static const char* const shaderSource;

    // box: the zone's rectangle in target (backing) pixels; bead centres are written relative to
    // its origin. The model is copied: the pass may outlive the tree that asked for it.
    // Throws std::out_of_range for a pane the glass does not have, MotionError exportFailed when
    // the atlas cannot be built (checked before anything is painted: a cell wider than the
    // atlas or an atlas taller than the device allows), and the GPU's error when the shader or
    // the pipeline cannot be built.
    V2RainBeadPass(const V2RainGlass& model, std::int64_t pane, std::shared_ptr<gpu::Device> device,
                   const Rect& artwork, double density, double scale, const Rect& box);

    // Clears the target and draws the pane's beads at the scene time. With a sample buffer the
    // pass is timed into samples firstSample ..< firstSample + 4. False when no bead buffer can
    // be had or no render encoder made (nothing drawn, the target left as it was).
    bool encode(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                const std::shared_ptr<gpu::CounterSampleBuffer>& sampleBuffer, std::size_t firstSample,
                double time);
    // The kind's GL pass behind the zone: the frame above, the zone's motion unused.
    bool encode(const V2Zone&, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const V2ZoneMotionOverrides&, double time, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                std::size_t firstSample) override {
        return encode(commands, target, samples, firstSample, time);
    }

    // Writes the records of the visible beads at a time, packed from the start of `records`
    // (room for one per slot), and answers how many it wrote.
    std::size_t fillInstances(Record* records, double time) const;
    // The same from another copy of the model: a model's read caches serve one thread, so a
    // drawing off the main thread brings its own.
    std::size_t fillInstances(const V2RainGlass& model, Record* records, double time) const;

    const std::shared_ptr<const gpu::RenderPipeline>& pipeline() const { return pipeline_; }
    const std::shared_ptr<gpu::Texture>& atlas() const { return atlas_; }
    // Atlas rectangle (x, y, width, height in atlas pixels) of each drop image key.
    const std::unordered_map<std::int64_t, std::array<float, 4>>& cells() const { return cells_; }
    const std::vector<int>& slots() const { return slots_; }
    const V2RainGlass& model() const { return model_; }
    // Buffers waiting on the free list now.
    std::size_t freeBuffers() const;

    // Where the cells of a pass would lie: the (step, side) pairs of the bead radius range,
    // largest side first, shelf-packed into atlasWidth; height 1 at least. No painting.
    struct Packing {
        struct Cell {
            int step = 0;
            int side = 0;  // n: the drop image's side in pixels
            int direction = 0;
            int glint = 0;
            int x = 0, y = 0;  // the cell's corner, one pixel of border before the image
        };
        std::vector<Cell> cells;
        int widest = 0;  // the widest cell with its border
        int height = 1;
    };
    static Packing pack(const V2RainGlass::Range& beadRadius, double density, double scale);

private:
    std::shared_ptr<gpu::Buffer> takeBuffer(std::size_t length);

    std::shared_ptr<const gpu::RenderPipeline> pipeline_;
    std::shared_ptr<gpu::Texture> atlas_;
    std::unordered_map<std::int64_t, std::array<float, 4>> cells_;
    V2RainGlass model_;
    std::vector<int> slots_;
    Rect artwork_;
    double density_ = 1;
    double scale_ = 1;
    Rect box_;
    std::shared_ptr<gpu::Device> device_;
    mutable std::mutex lock_;  // guards buffers_
    std::vector<std::shared_ptr<gpu::Buffer>> buffers_;
};

}  // namespace zorvik
