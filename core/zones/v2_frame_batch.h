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
// Threads: submit, retries and publication run on the main thread (command buffers complete on
// the main queue); the counters sit under the batch's lock and diagnostics may be read anywhere.
// The batch lock and a zone's lock are never held together.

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
    bool supportsZoneTiming() const { return supportsZoneTiming_; }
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
    };
    Counters counters() const;

    // How long a zone may find no free surface before its unforced requests are dropped; hosts
    // and tests that pace retries differently may change it.
    void setStarvationLimit(double seconds) { starvationLimit_ = seconds; }
    // The host clock publications are counted at (reached frame rates) and starvation is timed
    // by; hostTime unless a test drives a simulated clock.
    void setClock(std::function<double()> clock);
    // A test hook standing in for a pass slower than its zone's cadence: a finished frame of a
    // zone for which the gate answers false stays in flight, and is published at the first
    // submission (or gate change) after the gate lets it through. None: every frame publishes
    // when done.
    void setCompletionGate(std::function<bool(const V2Zone&)> gate);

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
    // Requests that render the same pixels into the same pool: one pass, one publication.
    struct Group {
        std::vector<Request> requests;
        V2ZoneSurfacePool::Slot slot;
    };
    struct Finished {
        std::shared_ptr<Group> group;
        bool failed = false;
    };

    bool encodeBatch(std::vector<Request> requests);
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

    std::shared_ptr<gpu::Device> device_;
    mutable std::mutex lock_;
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
    std::function<double()> clock_;
    std::function<bool(const V2Zone&)> completionGate_;
    std::vector<Finished> held_;  // finished frames the gate holds, in completion order
};

}  // namespace zorvik
