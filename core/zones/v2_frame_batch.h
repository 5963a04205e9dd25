#pragma once

// The frame batch: the due zones of one tick become one command buffer (at most two on the GPU),
// and, when the GPU has finished it, one disabled-actions transaction that shows every new frame
// on its zone's layer and runs the tick's layer writes. Zones that share a surface pool and a
// render time are encoded once. Each zone's pass is timed by four counter samples.
//
// What it promises beyond the plain round trip:
// - A finished frame is shown when it is newer than what its zone shows and the zone was not
//   invalidated since its submission, so a GPU slower than the tick still shows frames.
// - Requests of an exact submission (a first frame, a still frame, a poster) are never dropped
//   for a busy GPU or a busy pool: they wait until encoded or superseded by a later submission
//   of their zone, which inherits the mark.
// - A zone that cannot encode costs only its own frame (its zones count an error).
// - A layer update never runs after the update of a later submission.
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

    static constexpr std::size_t samplesPerBuffer = 256;
    static constexpr int maxRetries = 60;
    static constexpr double retryDelay = 0.001;     // seconds
    static constexpr double defaultStarvationLimit = 0.25;  // seconds without a free surface

    // Held by a shared_ptr: command buffers in flight keep their batch alive until published.
    static std::shared_ptr<V2FrameBatch> make();

    // Renders the zones at their times and publishes them with the update; true when committed
    // or done, false when deferred or dropped. Main thread.
    bool submit(const std::vector<ZoneRender>& zones, bool exact, bool allowRetry, std::function<void()> update);

    nlohmann::ordered_json diagnostics() const;
    void resetCounters();
    bool supportsZoneTiming() const { return supportsZoneTiming_; }
    int inFlight() const;
    // Requests waiting for a retry (main thread).
    std::size_t pendingCount() const { return pending_.size(); }

    // Counters, read under the lock.
    struct Counters {
        std::int64_t commits = 0;
        std::int64_t skipped = 0;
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

    V2FrameBatch();  // use make()

private:
    struct LayerUpdate {
        std::function<void()> apply;
        std::uint64_t sequence = 0;  // submission order
    };
    struct Request {
        V2ZoneRef zone;
        double time = 0;
        std::int64_t generation = 0;
        std::shared_ptr<LayerUpdate> update;
        bool retryAllowed = false;
        bool exact = false;  // waits without limit until encoded or superseded
        int attempts = 0;
    };
    struct Group {
        std::vector<Request> requests;
        V2ZoneSurfacePool::Slot slot;
        std::optional<std::size_t> firstSample;  // none: encoded without timing
    };

    bool encodeBatch(std::vector<Request> requests);
    // Busy GPU or pool: keeps the request for a retry when it may wait, else drops it.
    void defer(Request request);
    void flushPending();
    void finishBuffer(std::shared_ptr<gpu::CounterSampleBuffer> samples);
    void completion(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                    std::vector<Group>& groups, std::size_t timedGroups);
    void publish(std::vector<Group>& groups, bool failed);
    void runUpdates(std::vector<std::shared_ptr<LayerUpdate>> updates);

    std::shared_ptr<gpu::Device> device_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<gpu::CounterSampleBuffer>> free_;
    int inFlight_ = 0;
    Counters counters_;
    gpu::TimestampPair calibration_;
    bool supportsZoneTiming_ = false;

    // Main thread only.
    std::vector<Request> pending_;  // one per zone, in the order they were deferred
    bool retryScheduled_ = false;
    double starvationLimit_ = defaultStarvationLimit;
    std::uint64_t nextUpdateSequence_ = 1;
    std::uint64_t lastUpdateRun_ = 0;
};

}  // namespace zorvik
