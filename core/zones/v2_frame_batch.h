#pragma once

// The frame batch: renders the due zones of a tick, each zone (or each group of zones that share
// a surface pool and a render time, such as one zone on two equal displays) in a command buffer
// of its own, and shows each group's frame on its layers in a disabled-actions transaction of its
// own as soon as the GPU has finished it. A zone therefore runs at its own cadence, a present
// repaints only the zones that changed, and a slow zone holds back nobody but itself: a zone whose
// previous frame is still in flight drops the new one (counted on the zone) while the others go
// on. Each zone's pass is timed by four counter samples.
//
// What it promises beyond the plain round trip:
// - A finished frame is shown when it is newer than what its zone shows and the zone was not
//   invalidated since its submission, so a GPU slower than the tick still shows frames.
// - Requests of an exact submission (a first frame, a still frame, a poster) are never dropped,
//   neither for a frame of their zone in flight nor for a busy pool: they wait until encoded or
//   superseded by a later submission of their zone, which inherits the mark.
// - A zone that cannot encode costs only its own frame (its zones count an error).
// - The layer update of a submission runs at once in its own transaction: the tree's per-tick
//   writers keep their own rates and never wait for a zone's pixels.
//
// On the CPU backend (a zone whose surface pool lives in memory) nothing of a frame runs on the
// main thread but the hand-over and the publication:
// - a zone whose kind has a CPU pass (made once per zone, kept on the zone) is drawn by the
//   batch's render threads (V2ZoneRenderPool: row bands over the cores, a bounded queue) straight
//   into the slot's memory surface, which the CPU compositor shows as it is. A frame that has not
//   started within one frame period of its zone is dropped (counted on the zone as a frame
//   dropped in flight), and so is one the full queue refuses. The zones' frames are handed over
//   oldest first (the zone shown longest ago first), so when the threads cannot keep up the
//   zones take turns at being dropped;
// - any other zone draws its GL pass into the slot's read-back texture, and the device's helper
//   thread copies the pixels into the memory surface after the GPU's fence. The GL device is made
//   on the first such frame, never before. One such frame is in flight at a time (a second one
//   would queue on the software rasteriser and hold the main thread in its commit): a zone due
//   meanwhile drops its frame, and the zone that waited longest since its last frame goes first.
//
// Threads: submit, retries and publication run on the main thread (command buffers complete on
// the main queue; a CPU frame posts its end there, or, paced and drawn before its phase, waits
// for the timer of its phase, so the main thread wakes once for it); the counters sit under the batch's lock and
// diagnostics may be read anywhere. The batch lock and a zone's lock are never held together.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_render_pool.h"
#include "platform/gpu/gpu_types.h"

namespace zorvik {

namespace gpu {
class CommandBuffer;
class CounterSampleBuffer;
class Device;
}  // namespace gpu

class V2FrameBatch : public std::enable_shared_from_this<V2FrameBatch> {
public:
    using ZoneRender = std::pair<V2ZoneRef, double>;

    static constexpr int maxRetries = 60;
    static constexpr double retryDelay = 0.001;     // seconds
    static constexpr double defaultStarvationLimit = 0.25;  // seconds without a free surface

    // Held by a shared_ptr: command buffers in flight keep their batch alive until published.
    static std::shared_ptr<V2FrameBatch> make();

    // Runs the update at once, then renders the zones at their times, each group publishing on
    // its own when its frame is done; true when a frame was committed (or no request was left
    // current), false when every one was deferred, dropped or could not be encoded. Main thread.
    bool submit(const std::vector<ZoneRender>& zones, bool exact, bool allowRetry, std::function<void()> update);

    nlohmann::ordered_json diagnostics() const;
    void resetCounters();
    // Whether GPU passes are timed per zone; makes the GL device when there is none yet.
    bool supportsZoneTiming();
    // Frames committed and not yet published.
    int inFlight() const;
    // Requests waiting for a retry (main thread).
    std::size_t pendingCount() const { return pending_.size(); }

    // Counters, read under the lock.
    struct Counters {
        std::int64_t commits = 0;
        std::int64_t skipped = 0;  // due frames dropped because their zone had one in flight
        std::int64_t transactions = 0;
        std::int64_t forcedTimeouts = 0;
        std::int64_t renderPasses = 0;
        std::int64_t reusedPasses = 0;
        std::int64_t starvedSkips = 0;
        double gpuSeconds = 0;
        std::int64_t cpuPassFrames = 0;     // frames drawn by a CPU pass
        std::int64_t readBackFrames = 0;    // GL frames read back into memory surfaces
        std::int64_t lateCPUFrames = 0;     // CPU frames dropped at their deadline or by the full queue
        double cpuPassSeconds = 0;          // thread CPU time of the CPU passes
        double longestHandOver = 0;         // the main thread's longest hand-over of one frame, seconds
    };
    Counters counters() const;

    // How long a zone may find no free surface before its unforced requests are dropped; hosts
    // and tests that pace retries differently may change it.
    void setStarvationLimit(double seconds) { starvationLimit_ = seconds; }
    // Whether a CPU frame still drawing one period after its submission is dropped, as live
    // playback wants. A headless renderer that waits for every frame turns it off: a frame it
    // dropped would never be published.
    void setDropsLateFrames(bool drops) { dropsLateFrames_ = drops; }
    // Whether a live CPU frame drawn early is held until half its zone's period after the tick
    // that asked for it: drawing takes a few ms or twenty depending on the load, and a frame
    // published when it happens to finish reaches the screen one refresh early or late, while a
    // frame published at a fixed phase of its slot reaches it at even steps. A headless renderer
    // that waits for every frame turns it off.
    void setPacesFrames(bool paces) { pacesFrames_ = paces; }
    // The host clock publications are counted at (reached frame rates) and starvation is timed
    // by; hostTime unless a test drives a simulated clock.
    void setClock(std::function<double()> clock);
    // A test hook standing in for a pass slower than its zone's cadence: a finished frame of a
    // zone for which the gate answers false stays in flight, and is published at the first
    // submission (or gate change) after the gate lets it through. None: every frame publishes
    // when done.
    void setCompletionGate(std::function<bool(const V2Zone&)> gate);
    // How many render threads draw CPU passes (made with the first CPU frame); 0 before that.
    int renderThreads() const;
    // The number of render threads to make (0: the cores but one); threads already made end
    // and are made again at the next CPU frame. Main thread.
    void setRenderThreadCount(int count);
    // Whether the batch has made (or taken) the GL device.
    bool hasDevice() const { return device_ != nullptr; }
    // What draws a zone's frames: "gpu" (its GL pass, surfaces on the GPU), "cpu" (its CPU
    // pass) or "gl-readback" (its GL pass read back into memory surfaces).
    static const char* pathName(const V2Zone& zone);

    V2FrameBatch();  // use make()

private:
    struct Request {
        V2ZoneRef zone;
        double time = 0;
        std::int64_t generation = 0;
        bool retryAllowed = false;
        bool exact = false;  // waits without limit until encoded or superseded
        int attempts = 0;
    };
    // Where a paced CPU frame's render thread and its publication time meet: the one that comes
    // second brings the frame to the main thread, so a frame drawn before its phase wakes the
    // main thread once, at its phase, not once when drawn and again when shown.
    struct Handoff {
        std::mutex mutex;
        bool drawn = false;  // the render threads have ended the frame
        bool due = false;    // its publication time has come
        V2ZoneRenderPool::Outcome outcome = V2ZoneRenderPool::Outcome::drawn;
        double seconds = 0;
    };
    // Requests that render the same pixels into the same pool: one pass, one publication.
    struct Group {
        std::vector<Request> requests;
        V2ZoneSurfacePool::Slot slot;
        bool readBack = false;  // a GL frame read back into a memory surface
        double publishAt = 0;   // hostTime() before which a paced CPU frame is not published
        std::shared_ptr<Handoff> handoff;  // a paced CPU frame's
    };
    struct Finished {
        std::shared_ptr<Group> group;
        bool failed = false;
    };

    void ensureDevice();
    // Whether the group's frame is drawn by a GL pass read back into memory (making the zone's
    // CPU pass, once, when it has none yet).
    static bool readsBack(const Group& group);
    bool encodeBatch(std::vector<Request> requests);
    // Hands one group's frame to the render threads; false when the queue refused it.
    bool commitCpuGroup(Group group);
    void cpuFinished(const std::shared_ptr<Group>& group, V2ZoneRenderPool::Outcome outcome, double seconds);
    // Commits one group into a command buffer of its own; false when it could not be encoded
    // (its zones count an error).
    bool commitGroup(Group group);
    // Busy pool or a zone in flight: keeps the request for a retry when it may wait, else drops it.
    void defer(Request request);
    void flushPending();
    std::shared_ptr<gpu::CounterSampleBuffer> takeSamples();
    void returnSamples(std::shared_ptr<gpu::CounterSampleBuffer> samples);
    void completion(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                    const std::shared_ptr<Group>& group);
    void publish(const Group& group, bool failed);
    void publishReleased();

    std::shared_ptr<gpu::Device> device_;  // made on the first GL frame
    std::unique_ptr<V2ZoneRenderPool> renderPool_;  // made on the first CPU frame (main thread)
    mutable std::mutex lock_;
    int renderThreads_ = 0;
    // GL frames read back and not yet completed (main thread): one at a time, since a second
    // one queued behind it on the software rasteriser makes the main thread wait in its commit.
    int readBacksInFlight_ = 0;
    int renderThreadCount_ = 0;  // asked for; 0: the default
    // Idle sample buffers of one pass each; one more is made whenever all are in flight, so the
    // pool grows to the most frames ever in flight at once and nothing is made per frame after.
    std::vector<std::shared_ptr<gpu::CounterSampleBuffer>> free_;
    int inFlight_ = 0;
    Counters counters_;
    gpu::TimestampPair calibration_;
    bool supportsZoneTiming_ = false;

    // Main thread only.
    std::vector<Request> pending_;  // one per zone, in the order they were deferred
    bool retryScheduled_ = false;
    double starvationLimit_ = defaultStarvationLimit;
    bool dropsLateFrames_ = true;
    bool pacesFrames_ = true;
    std::function<double()> clock_;
    std::function<bool(const V2Zone&)> completionGate_;
    std::vector<Finished> held_;  // finished frames the gate holds, in completion order
};

}  // namespace zorvik
