#pragma once

// The render threads of the zones' CPU passes. A few workers (the cores but one, at least one)
// draw each frame in bands of rows, so one zone's frame uses the free cores and frames of
// different zones run side by side; the main thread only hands frames over. A frame is split by
// what it costs, not only by its rows: every band wakes a thread and joins it again, which for
// a frame of a millisecond or two costs more than drawing it on one thread, so a frame known to
// be cheap gets few bands and wakes only the threads that draw them. Frames wait in a
// bounded queue, and a frame that has not started by its deadline is dropped, not drawn late:
// when the passes fall behind, the newest state wins. The workers run a little nicer than the
// thread that made them, so the main thread never waits long for a core while they draw.
//
// Thread-safe. `done` runs on a worker thread (or on the destroying thread for frames still
// queued), once per frame.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/zones/v2_pass_cpu.h"

namespace zorvik {

class V2ZoneRenderPool {
public:
    enum class Outcome {
        drawn,
        late,     // not started by its deadline: dropped
        failed,   // the pass threw
        stopped,  // the pool went away first
    };
    struct Frame {
        std::shared_ptr<V2CpuPass> pass;
        V2ZoneFrameInputs inputs;
        std::span<std::uint32_t> pixels;  // element 0 is the zone's pixel (0, 0)
        int stride = 0;                   // elements
        PixelRect rect;
        // Host time (hostTime()) by which the frame must have started.
        double deadline = std::numeric_limits<double>::infinity();
        // The CPU seconds the whole frame is expected to take (its zone's recent frames); 0 when
        // not known yet, which splits it by its rows alone.
        double expectedSeconds = 0;
        std::shared_ptr<const void> keepAlive;  // what `pixels` lives in
        // The outcome and the CPU seconds the pass took over all its bands.
        std::function<void(Outcome outcome, double seconds)> done;
    };

    // The queue holds at most this many frames not yet fully started.
    static constexpr std::size_t maxQueuedFrames = 8;
    // Bands are at least this many rows high, so small zones stay on one thread.
    static constexpr int minimumBandRows = 16;
    // A frame of known cost gets a band for about this much of its CPU time: drawn in a few
    // milliseconds, well within the half period its zone waits before showing it.
    static constexpr double bandSeconds = 0.003;
    // The bands a frame of `rows` rows expected to cost `expectedSeconds` (0: unknown) is split
    // into on `threads` threads.
    static int bandCount(int rows, double expectedSeconds, int threads);

    // The cores this process may run on but one, at least one.
    static int defaultThreadCount();

    explicit V2ZoneRenderPool(int threads = defaultThreadCount());
    ~V2ZoneRenderPool();  // waits for the bands being drawn; queued frames end as stopped
    V2ZoneRenderPool(const V2ZoneRenderPool&) = delete;
    V2ZoneRenderPool& operator=(const V2ZoneRenderPool&) = delete;

    // Queues the frame; false (and `done` is not called) when the queue is full.
    bool submit(Frame frame);

    int threadCount() const { return static_cast<int>(threads_.size()); }
    std::size_t queuedFrames() const;
    // Frames dropped at their deadline, over the pool's life.
    std::int64_t lateFrames() const;

private:
    struct Job {
        Frame frame;
        int bands = 1;
        int nextBand = 0;
        int unfinished = 1;
        bool started = false;
        bool failed = false;
        bool stopped = false;
        double seconds = 0;
    };
    void run();
    static void finish(Job& job, Outcome outcome);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;  // frames with bands left to start
    std::int64_t late_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zorvik
